#include "mscomm_fixture.h"
#include "portholder.h"
#include "system/lockfiles.h"

#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

#include <unistd.h>

namespace {

struct Crash {
    const char *name;
    int signal;
    // Another program writes its own pid into the tool's lock file, keeping the file.
    bool lockRewritten = false;
};

class CrashWithTheLineOpen : public MSCommOnPty, public testing::WithParamInterface<Crash> {
protected:
    QString lockPath() const
    {
        return QStringLiteral("/run/lock/") + lockfiles::nameFor(m_line.devicePath());
    }
};

// The probe holds the line with its frame set, then a fatal signal ends it: its handler puts the
// line's old settings back, and removes the lock file only while it still names the probe. A
// sanitizer's own handler would end the probe before the tool's could run.
TEST_P(CrashWithTheLineOpen, putsTheOldSettingsBackAndRemovesOnlyItsOwnLock)
{
    const termios before = m_line.lineTermios();
    PortHolder probe(QStringList{"env", "ASAN_OPTIONS=detect_leaks=0:handle_segv=0:handle_abort=0",
                                 OPEN_PROBE_PATH, m_line.deviceDir(), m_line.sysfsDir(), "hold"});
    ASSERT_TRUE(probe.holds()) << probe.process().readAllStandardError().toStdString();
    ASSERT_FALSE(sameTermios(before, m_line.lineTermios())) << "the open sets the line's frame";
    ASSERT_TRUE(QFile::exists(lockPath()));
    if (GetParam().lockRewritten) {
        QFile lock(lockPath());
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
        lock.write(QString::asprintf("%10d\n", static_cast<int>(::getpid())).toLatin1());
        lock.close();
    }

    ASSERT_EQ(::kill(static_cast<pid_t>(probe.pid()), GetParam().signal), 0);
    ASSERT_TRUE(probe.process().waitForFinished(10000));
    EXPECT_EQ(probe.process().exitStatus(), QProcess::CrashExit);
    EXPECT_TRUE(sameTermios(before, m_line.lineTermios())) << "the line has its old settings again";
    EXPECT_EQ(QFile::exists(lockPath()), GetParam().lockRewritten);
    QFile::remove(lockPath());
}

INSTANTIATE_TEST_SUITE_P(Signals, CrashWithTheLineOpen,
                         testing::Values(Crash{"abort", SIGABRT}, Crash{"segv", SIGSEGV},
                                         Crash{"abortAfterAnotherProgramTookTheLock", SIGABRT, true},
                                         Crash{"segvAfterAnotherProgramTookTheLock", SIGSEGV, true}),
                         [](const testing::TestParamInfo<Crash> &info) { return info.param.name; });

} // namespace
