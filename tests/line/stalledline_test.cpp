#include "line/openlines.h"
#include "line/ownhold.h"
#include "mscomm_fixture.h"
#include "qtprinting.h"

#include <QProcess>
#include <QStandardPaths>

#include <future>

namespace {

// A line that takes nothing: the pty is full, and nobody reads its far end until the test says.
class StalledLine : public MSCommOnPty {
protected:
    void SetUp() override
    {
        MSCommOnPty::SetUp();
        if (IsSkipped())
            return;
        m_port = makePort();
        ASSERT_TRUE(openWith(*m_port, 1, "115200,n,8,1"));
        m_filled = m_filler.fill();
        ASSERT_FALSE(m_filled.isEmpty());
        // The pty takes a little more after the filler gave up; clicks go on until it holds some.
        constexpr int kMostClicks = 2000;
        while (m_port->bytesToWrite() == 0 && m_sent.size() < kMostClicks * kCommand.size()) {
            ASSERT_TRUE(m_port->setOutput(kCommand)) << m_port->lastError().toStdString();
            m_sent += kCommand;
        }
        ASSERT_GT(m_port->bytesToWrite(), 0);
    }

    // What reaches the far end once it reads, while the event loop runs.
    QByteArray readWhileRunning(qsizetype count)
    {
        auto received = std::async(std::launch::async, [&] { return m_line.read(count); });
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return received.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000));
        return received.get();
    }

    // The exit code of flock(1) taking the line's lock: 3 while another holds it.
    int flockExitCode() const
    {
        QProcess flock;
        flock.start("flock", {"--nonblock", "--conflict-exit-code", "3", m_line.slaveName(), "true"});
        return flock.waitForFinished(10000) ? flock.exitCode() : -1;
    }

    // Opened before the port, whose exclusive hold would refuse it afterwards.
    const LineFiller m_filler{m_line.slaveName()};
    std::unique_ptr<MSComm> m_port;
    QByteArray m_filled;
    QByteArray m_sent;
};

TEST_F(StalledLine, clicks_areQueuedInOrderAndGoOutAsTheLineDrains_whileThePortStaysOpen)
{
    for (int click = 0; click < 3; ++click)
        EXPECT_TRUE(m_port->setOutput(kCommand)) << m_port->lastError().toStdString();
    const QByteArray expected = m_filled + m_sent + kCommand.repeated(3);
    EXPECT_TRUE(readWhileRunning(expected.size()) == expected) << "every byte, in order";
    EXPECT_EQ(m_port->portOpen(), true);
}

TEST_F(StalledLine, close_returnsAtOnceHoldsTheDeviceUntilTheQueueIsOutAndRefusesItsReopenMeanwhile)
{
    if (QStandardPaths::findExecutable("flock").isEmpty())
        GTEST_SKIP() << "flock is not installed";
    ASSERT_TRUE(m_port->setPortOpen(false));
    EXPECT_EQ(m_port->portOpen(), false);
    EXPECT_TRUE(openlines::isSending(m_line.devicePath()));
    EXPECT_EQ(flockExitCode(), 3) << "the device is still held";
    const auto other = makePort();
    EXPECT_FALSE(openWith(*other, 1, "115200,n,8,1"));
    EXPECT_EQ(other->lastError(), "still sending to " + m_line.devicePath() +
                                      " what was written before it was closed; try again once it is out");
    EXPECT_FALSE(openWith(*m_port, 1, "115200,n,8,1")) << "not even by the port that sends";

    const QByteArray expected = m_filled + m_sent;
    EXPECT_TRUE(readWhileRunning(expected.size()) == expected) << "every byte, in order";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !openlines::isSending(m_line.devicePath()); }, 10000));
    EXPECT_EQ(flockExitCode(), 0) << "the device is free once the queue is out";
    EXPECT_TRUE(openWith(*other, 1, "115200,n,8,1")) << other->lastError().toStdString();
}

// What the kernel still holds at the bound is dropped before the old settings come back: no part
// of a command reaches the device afterwards. A pty's flush spares what its reader's side has
// taken in already, as a UART's spares its FIFO: here the filler's first bytes.
TEST_F(StalledLine, closeOnALineThatNeverDrains_givesUpAtItsBoundDropsWhatTheKernelHoldsAndFreesTheDevice)
{
    ASSERT_TRUE(m_port->setPortOpen(false));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !openlines::isSending(m_line.devicePath()); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !OwnHold::isClosing(m_line.devicePath()); }, 10000));
    const QByteArray all = m_filled + m_sent;
    const QByteArray received = m_line.read(all.size(), std::chrono::milliseconds(500));
    EXPECT_TRUE(all.startsWith(received));
    EXPECT_LE(received.size(), m_filled.size()) << "a command the kernel held came out after the close";
    EXPECT_TRUE(openWith(*m_port, 1, "115200,n,8,1")) << m_port->lastError().toStdString();
}

} // namespace
