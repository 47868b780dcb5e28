#include "handlers/restorecommand.h"
#include "mscomm_fixture.h"
#include "portholder.h"
#include "qtprinting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

using std::chrono::milliseconds;

// Another program opens the line after the tool, as a root program may whatever the tool's hold,
// and takes no lock and no flock, as ModemManager does.
class SharedLine : public MSCommOnPty {
protected:
    void SetUp() override
    {
        MSCommOnPty::SetUp();
        if (!IsSkipped() && !privatelock::isRealRoot())
            GTEST_SKIP() << "only real root opens a line in another program's exclusive mode";
    }

    std::unique_ptr<PortHolder> openAsAnotherProgram(const QString &node, const QString &mode = "open") const
    {
        auto other = std::make_unique<PortHolder>(QStringList{PORT_HOLDER_PATH, mode, node});
        EXPECT_TRUE(other->holds()) << "the suite's root opens a line in exclusive mode";
        return other;
    }

    static bool waitForSharing(const MSComm &port, bool shared)
    {
        return QTest::qWaitFor([&] { return port.sharing().has_value() == shared; }, openwait::kDeadlineMs);
    }

    QString sharedText() const
    {
        return "another program has " + m_line.devicePath() +
               " open too; the port sends nothing until it closes it";
    }

    QString heldByText(const PortHolder &holder) const
    {
        return QStringLiteral("%1 is in use by portholder (pid %2); the port sends nothing until it is free")
            .arg(m_line.devicePath())
            .arg(holder.pid());
    }

    bool waitForSharingText(const MSComm &port, const QString &text) const
    {
        return QTest::qWaitFor([&] { return port.sharing() == text; }, openwait::kDeadlineMs);
    }

    speed_t lineSpeed() const
    {
        const termios line = m_line.lineTermios();
        return cfgetospeed(&line);
    }

    // Nothing reached the line, the clicks before included.
    void expectNothingSent() const { EXPECT_EQ(m_line.read(1, milliseconds(200)), QByteArray()); }

    // Once the line is free again, the click after the search sends, at the frame typed.
    void expectTheNextClickSendsAt115200(MSComm &port) const
    {
        ASSERT_TRUE(waitForSharing(port, false)) << port.sharing().value_or(QString()).toStdString();
        EXPECT_TRUE(port.setOutput(kCommand)) << port.lastError().toStdString();
        EXPECT_EQ(lineSpeed(), speed_t(B115200));
        EXPECT_EQ(m_line.read(kCommand.size() + 1, milliseconds(500)), kCommand);
    }
};

TEST_F(SharedLine, anotherProgramOpensTheLineAfterTheTool_theClickSendsNothingUntilItCloses)
{
    const auto port = makePort();
    ASSERT_TRUE(openWith(*port, 1, "115200,n,8,1"));
    EXPECT_EQ(port->sharing(), std::nullopt);

    auto other = openAsAnotherProgram(m_line.slaveName());
    ASSERT_TRUE(other->holds());
    ASSERT_TRUE(waitForSharing(*port, true));
    EXPECT_EQ(port->sharing(), sharedText());
    EXPECT_FALSE(port->setOutput(kCommand));
    EXPECT_EQ(port->lastError(),
              "another program has " + m_line.devicePath() + " open too; nothing was sent");
    sendRestoreCommand(*port);
    EXPECT_EQ(port->bytesToWrite(), 0) << "nothing waits to go out later either";
    EXPECT_EQ(port->portOpen(), true) << "the port stays open";

    other.reset();
    ASSERT_TRUE(waitForSharing(*port, false));
    sendRestoreCommand(*port);
    EXPECT_EQ(m_line.read(kCommand.size() + 1, milliseconds(500)), kCommand)
        << "the command of the click after the close, and nothing of the clicks before it";
}

// Each write reads the watch itself: an open the event loop has not told of yet counts.
TEST_F(SharedLine, anotherProgramOpensJustBeforeTheClick_theClickSendsNothing)
{
    const auto port = makePort();
    ASSERT_TRUE(openWith(*port, 1, "115200,n,8,1"));
    const auto other = openAsAnotherProgram(m_line.devicePath());
    ASSERT_TRUE(other->holds());
    EXPECT_FALSE(port->setOutput(kCommand));
}

TEST_F(SharedLine, twoOtherPrograms_theLineIsFreeOnlyOnceBothHaveClosed)
{
    const auto port = makePort();
    ASSERT_TRUE(openWith(*port, 1, "115200,n,8,1"));
    auto first = openAsAnotherProgram(m_line.slaveName());
    ASSERT_TRUE(waitForSharing(*port, true));
    auto second = openAsAnotherProgram(m_line.slaveName());
    first.reset();
    EXPECT_FALSE(port->setOutput(kCommand)) << "the second has it still";
    second.reset();
    ASSERT_TRUE(waitForSharing(*port, false));
    EXPECT_TRUE(port->setOutput(kCommand));
    EXPECT_EQ(m_line.read(kCommand.size()), kCommand);
}

// The kernel merges the second open into the first, unread: the count says 1, and 0 after the
// first close. A search finds the program that still has the line.
TEST_F(SharedLine, twoOpensReadAsOne_nothingIsSentWhileTheOtherStillHasTheLine)
{
    const auto port = makePort();
    ASSERT_TRUE(openWith(*port, 1, "115200,n,8,1"));
    auto first = openAsAnotherProgram(m_line.slaveName());
    const auto second = openAsAnotherProgram(m_line.slaveName());
    first.reset();

    EXPECT_FALSE(port->setOutput(kCommand));
    EXPECT_TRUE(waitForSharingText(*port, heldByText(*second))) << port->sharing().value_or("").toStdString();
    EXPECT_FALSE(port->setOutput(kCommand));
    EXPECT_EQ(port->lastError(), heldByText(*second));
    expectNothingSent();
}

TEST_F(SharedLine, twoOpensReadAsOne_afterTheOtherClosesTheNextClickSends)
{
    const auto port = makePort();
    ASSERT_TRUE(openWith(*port, 1, "115200,n,8,1"));
    auto first = openAsAnotherProgram(m_line.slaveName());
    auto second = openAsAnotherProgram(m_line.slaveName());
    first.reset();
    sendRestoreCommand(*port);
    second.reset();
    expectTheNextClickSendsAt115200(*port);
}

// More opens and closes than the kernel's queue holds, with nobody reading: the queue drops the
// rest, the last open of another program among them, and says only that it overflowed.
TEST_F(SharedLine, eventsLostToAFullQueue_nothingIsSentUntilASearchFindsTheLineFree)
{
    const auto port = makePort();
    ASSERT_TRUE(openWith(*port, 1, "115200,n,8,1"));
    QFile limit("/proc/sys/fs/inotify/max_queued_events");
    ASSERT_TRUE(limit.open(QIODevice::ReadOnly));
    const int queued = limit.readAll().trimmed().toInt();
    ASSERT_GT(queued, 0);
    const QByteArray slave = m_line.slaveName().toLocal8Bit();
    for (int opened = 0; opened < queued; ++opened)
        ::close(::open(slave.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK));
    auto unseen = openAsAnotherProgram(m_line.slaveName());

    EXPECT_FALSE(port->setOutput(kCommand));
    EXPECT_TRUE(waitForSharingText(*port, heldByText(*unseen))) << port->sharing().value_or("").toStdString();
    EXPECT_FALSE(port->setOutput(kCommand));
    expectNothingSent();

    unseen.reset();
    expectTheNextClickSendsAt115200(*port);
}

// ModemManager's probe leaves 57600 baud behind; a pty keeps the rate its last opener set.
TEST_F(SharedLine, anotherProgramLeftItsFrame_theToolSetsTheTypedFrameAgainBeforeTheNextClick)
{
    const auto port = makePort();
    ASSERT_TRUE(openWith(*port, 1, "115200,n,8,1"));
    auto other = openAsAnotherProgram(m_line.slaveName(), "modem-frame");
    ASSERT_TRUE(waitForSharing(*port, true));
    ASSERT_EQ(lineSpeed(), speed_t(B57600));
    other.reset();
    expectTheNextClickSendsAt115200(*port);
}

// The tool's own opens and closes of the line are not another program's: the open, the close,
// a refused open of a second port object and the open again.
TEST_F(SharedLine, theToolsOwnOpensClosesAndReopens_countNothing)
{
    const auto port = makePort();
    ASSERT_TRUE(openWith(*port, 1, "115200,n,8,1"));
    ASSERT_TRUE(port->setPortOpen(false));
    ASSERT_TRUE(openWith(*port, 1, "115200,n,8,1"));
    const auto second = makePort();
    EXPECT_FALSE(openWith(*second, 1, "115200,n,8,1"));
    EXPECT_EQ(port->sharing(), std::nullopt);
    EXPECT_TRUE(port->setOutput(kCommand)) << port->lastError().toStdString();
    EXPECT_EQ(m_line.read(kCommand.size()), kCommand);
}

} // namespace
