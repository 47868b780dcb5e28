#include "blockingclose.h"
#include "line/openlines.h"
#include "line/ownhold.h"
#include "line/ownholds.h"
#include "mscomm_fixture.h"
#include "qtprinting.h"
#include "system/lockfiles.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <thread>

#include <sys/mount.h>

namespace {

using std::chrono::seconds;

// A port whose line's close blocks in the kernel, as on a real line whose device stopped taking
// bytes: a pty's close never blocks, so the close waits in a gate of the test's own.
class BlockingClose : public MSCommOnPty {
protected:
    void SetUp() override
    {
        MSCommOnPty::SetUp();
        if (IsSkipped())
            return;
        m_port = makePort();
        ASSERT_TRUE(openWith(*m_port, 1, "115200,n,8,1")) << m_port->lastError().toStdString();
        ASSERT_TRUE(m_port->setOutput(kCommand));
        ASSERT_EQ(m_line.read(kCommand.size()), kCommand);
        blockingclose::arm();
        ASSERT_TRUE(m_port->setPortOpen(false));
        ASSERT_TRUE(blockingclose::waitUntilHeld(seconds(10))) << "the line's close never began";
    }

    void TearDown() override
    {
        blockingclose::letThrough();
        m_port.reset();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !lockExists(); }, 10000));
    }

    bool lockExists() const
    {
        return QFile::exists(QStringLiteral("/run/lock/") + lockfiles::nameFor(m_line.devicePath()));
    }

    std::unique_ptr<MSComm> m_port;
};

TEST_F(BlockingClose, runsOffTheWindowsThread_andTheLockGoesOnlyOnceItHasReturned)
{
    EXPECT_NE(blockingclose::heldThread(), std::this_thread::get_id());
    EXPECT_EQ(m_port->portOpen(), false) << "the port is closed while its line still closes";
    EXPECT_FALSE(openlines::isSending(m_line.devicePath()));
    EXPECT_TRUE(OwnHold::isClosing(m_line.devicePath()));
    QCoreApplication::processEvents();
    EXPECT_TRUE(lockExists()) << "the lock went before the line's close returned";

    blockingclose::letThrough();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !lockExists(); }, 10000));
    EXPECT_FALSE(OwnHold::isClosing(m_line.devicePath()));
    EXPECT_EQ(exclusiveMode(m_line.slaveName()), false);
}

TEST_F(BlockingClose, anOpenOfTheSameLineMeanwhile_waitsForTheCloseThenOpens)
{
    ASSERT_TRUE(m_port->setPortOpen(true)) << m_port->lastError().toStdString();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_port->state(), MSComm::State::Opening) << "the open waits for the close";
    EXPECT_TRUE(lockExists());

    blockingclose::letThrough();
    ASSERT_TRUE(openwait::untilEnded(*m_port));
    EXPECT_EQ(m_port->state(), MSComm::State::Open) << m_port->lastError().toStdString();
    EXPECT_TRUE(m_port->setOutput(kCommand));
    EXPECT_EQ(m_line.read(kCommand.size()), kCommand);
}

// A device back under the old one's name before the old line's close has returned: the lock
// still there is the old line's, so the open waits for that close rather than blame the tool.
TEST_F(BlockingClose, anotherLineUnderTheSameNameMeanwhile_waitsForTheCloseThenOpens)
{
    const PtyLine replugged;
    ASSERT_TRUE(QFile::remove(m_line.devicePath()));
    ASSERT_TRUE(QFile::link(replugged.slaveName(), m_line.devicePath()));

    ASSERT_TRUE(m_port->setPortOpen(true)) << m_port->lastError().toStdString();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_port->state(), MSComm::State::Opening) << m_port->lastError().toStdString();

    blockingclose::letThrough();
    ASSERT_TRUE(openwait::untilEnded(*m_port));
    EXPECT_EQ(m_port->state(), MSComm::State::Open) << m_port->lastError().toStdString();
    EXPECT_TRUE(m_port->setOutput(kCommand));
    EXPECT_EQ(replugged.read(kCommand.size()), kCommand);
}

// The end of the program waits for a close under way within its bound, and leaves its lock to
// it: the lock names a process that has gone by the time anyone looks.
TEST_F(BlockingClose, theEndOfTheProgram_waitsForACloseWithinItsBoundAndKeepsItsLock)
{
    OwnHolds::instance().releaseEveryHold();
    EXPECT_TRUE(lockExists());
    EXPECT_TRUE(blockingclose::waitUntilHeld(seconds(0))) << "the close is still in the gate";
}

// With no lock directory that can be written, the tool takes no lock file, and only the line's
// device tells that the close under way is this line's. Read-only mounts cover each directory
// the tool would write its lock in, for the test's length.
class BlockingCloseWithoutALock : public BlockingClose {
protected:
    void SetUp() override
    {
        if (!privatelock::isPrivate())
            GTEST_SKIP() << privatelock::whyNot().toStdString();
        for (const char *directory : {"/run/lock", "/var/lock"}) {
            const QByteArray real =
                QFile::encodeName(QFileInfo(QString::fromLatin1(directory)).canonicalFilePath());
            if (real.isEmpty() || m_covered.contains(real))
                continue;
            ASSERT_EQ(::mount("kestrow-test-lock", real.constData(), "tmpfs", MS_RDONLY, nullptr), 0)
                << std::strerror(errno);
            m_covered.append(real);
        }
        ASSERT_EQ(lockfiles::writableDirectory(), std::nullopt);
        BlockingClose::SetUp();
    }

    void TearDown() override
    {
        BlockingClose::TearDown();
        for (const QByteArray &directory : m_covered)
            ::umount2(directory.constData(), MNT_DETACH);
    }

    QList<QByteArray> m_covered;
};

TEST_F(BlockingCloseWithoutALock, anOpenOfTheSameLineMeanwhile_waitsForTheCloseOffTheWindowsThread)
{
    EXPECT_FALSE(lockExists());
    ASSERT_TRUE(m_port->setPortOpen(true)) << m_port->lastError().toStdString();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_port->state(), MSComm::State::Opening) << "the open waits for the close";
    EXPECT_TRUE(blockingclose::waitUntilHeld(seconds(0))) << "the close is still in the gate";

    blockingclose::letThrough();
    ASSERT_TRUE(openwait::untilEnded(*m_port));
    EXPECT_EQ(m_port->state(), MSComm::State::Open) << m_port->lastError().toStdString();
    EXPECT_TRUE(m_port->setOutput(kCommand));
    EXPECT_EQ(m_line.read(kCommand.size()), kCommand);
}

} // namespace
