#include "endprocess.h"
#include "portholder.h"
#include "privatelock.h"
#include "ptyline.h"
#include "qtprinting.h"
#include "system/otherholders.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <variant>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// The next line a process prints, or nothing once the deadline has passed.
QByteArray nextLine(QProcess &process, int deadlineMs = 10000)
{
    const QDeadlineTimer deadline(deadlineMs);
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            return {};
    }
    return process.readLine().trimmed();
}

// Another program holds a file on a FUSE mount whose server has stopped answering, as a hung
// network or archive mount does; the line itself is free. Each process that asks the mount
// anything waits until the connection is aborted.
class StalledMount : public testing::Test {
protected:
    void SetUp() override
    {
        if (!privatelock::isPrivate())
            GTEST_SKIP() << privatelock::whyNot().toStdString();
        if (!privatelock::isRealRoot())
            GTEST_SKIP() << "needs root, outside a user namespace, to mount a FUSE file system";
        if (!QFile::exists(QStringLiteral("/dev/fuse")))
            GTEST_SKIP() << "there is no /dev/fuse";
        ASSERT_TRUE(m_line.isValid());
        ASSERT_TRUE(m_mountPoint.isValid());

        m_server.start(STALLED_FUSE_PATH, {m_mountPoint.path()});
        const QByteArray answer = nextLine(m_server);
        if (answer.startsWith("failed"))
            GTEST_SKIP() << "a FUSE file system cannot be mounted here: " << answer.mid(7).toStdString();
        m_mounted = true;
        ASSERT_EQ(answer, "ready") << m_server.readAllStandardError().toStdString();
        // The connection's number is the mount's device minor; asked now, while the server answers.
        struct stat mount{};
        ASSERT_EQ(::stat(mountPath().constData(), &mount), 0) << std::strerror(errno);
        m_connection = minor(mount.st_dev);

        m_holder = std::make_unique<PortHolder>(
            QStringList{"sh", "-c", R"(exec 3<"$0" && echo held && read x)", m_mountPoint.filePath("file")});
        ASSERT_TRUE(m_holder->holds()) << m_holder->process().readAllStandardError().toStdString();
        // readlink names the file without asking its file system.
        char target[4096] = {};
        ASSERT_GT(::readlink(heldDescriptor().constData(), target, sizeof target - 1), 0);
        ASSERT_EQ(QString::fromLocal8Bit(target), m_mountPoint.filePath("file"));

        m_server.write("stall\n");
        ASSERT_EQ(nextLine(m_server), "stalled");
    }

    void TearDown() override
    {
        if (m_mounted)
            abortConnection();
        m_holder.reset();
        endProcess(m_server, AskToEnd::CloseInput);
        if (m_mounted)
            ::umount2(mountPath().constData(), MNT_DETACH);
        if (m_mountedControl)
            ::umount2(kControl, MNT_DETACH);
    }

    QByteArray mountPath() const { return QFile::encodeName(m_mountPoint.path()); }
    QByteArray heldDescriptor() const { return "/proc/" + QByteArray::number(m_holder->pid()) + "/fd/3"; }

    // Every request waiting on the mount fails at once, so that no process stays stuck on it:
    // through the connection's control file, and by ending the server, whose closed /dev/fuse
    // aborts the connection too.
    void abortConnection()
    {
        if (m_connection) {
            const QString abort =
                QStringLiteral("%1/%2/abort").arg(QLatin1StringView(kControl)).arg(*m_connection);
            if (!QFile::exists(abort) && ::mount("fusectl", kControl, "fusectl", 0, nullptr) == 0)
                m_mountedControl = true;
            QFile control(abort);
            if (control.open(QIODevice::WriteOnly))
                control.write("1");
        }
        endProcess(m_server, AskToEnd::CloseInput);
    }

    // Ends a process that waits on the mount. SIGKILL ends a wait for a request the server never
    // read; a wait for one it had read but not answered ends only when the connection is aborted.
    void endStuck(QProcess &process)
    {
        process.kill();
        if (!process.waitForFinished(5000)) {
            abortConnection();
            process.waitForFinished(10000);
        }
    }

    static constexpr const char *kControl = "/sys/fs/fuse/connections";

    PtyLine m_line;
    const QTemporaryDir m_mountPoint;
    QProcess m_server;
    bool m_mounted = false;
    std::optional<unsigned> m_connection;
    bool m_mountedControl = false;
    std::unique_ptr<PortHolder> m_holder;
};

TEST_F(StalledMount, aPlainStatOfTheHeldFileThroughProc_waitsForTheServer)
{
    QProcess stat;
    stat.start("stat", {"--dereference", "--format=%i", QFile::decodeName(heldDescriptor())});
    const bool returned = stat.waitForFinished(2000);
    if (!returned)
        endStuck(stat);
    EXPECT_FALSE(returned) << "stat returned: " << stat.readAll().toStdString();
}

TEST_F(StalledMount, openingTheLine_decidesWithoutWaitingForTheMountAndOpens)
{
    QProcess probe;
    probe.start(OPEN_PROBE_PATH, {m_line.deviceDir(), m_line.sysfsDir()});
    const bool decided = probe.waitForFinished(10000);
    if (!decided)
        endStuck(probe);
    ASSERT_TRUE(decided) << "the open waited on the stalled mount";
    const QStringList output =
        QString::fromLocal8Bit(probe.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(output.isEmpty());
    EXPECT_EQ(output.first(), "open") << output.join(" / ").toStdString();
}

TEST_F(StalledMount, theLookForOtherHolders_passesOverTheHeldFileAndFindsNone)
{
    auto look = std::async(std::launch::async,
                           [&] { return otherholders::otherHolder(m_line.devicePath(), std::nullopt); });
    const bool decided = look.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // The look's thread cannot be killed: it ends once the connection is aborted.
    if (!decided)
        abortConnection();
    ASSERT_TRUE(decided) << "the look waited on the stalled mount";
    EXPECT_TRUE(std::holds_alternative<otherholders::Nobody>(look.get()));
}

} // namespace
