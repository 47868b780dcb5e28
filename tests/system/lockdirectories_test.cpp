#include "asnobody.h"
#include "portholder.h"
#include "privatelock.h"
#include "ptyline.h"
#include "qtprinting.h"
#include "system/lockfiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>

namespace {

enum class User { Root, Nobody };

// The lock directories of a root of the probe's own, which it runs chrooted in: anything it
// writes in / stays there, and the test reads it through /proc/PID/root.
struct DirectoryCase {
    const char *name;
    // What the root holds, as shell commands run in it.
    const char *layout;
    // Where the tool's lock is while it holds the line; nowhere when null.
    const char *lockIn = "/run/lock";
    // Where an ordinary user's is, when that differs.
    const char *lockInAsNobody = nullptr;
    // A live holder has its lock in /var/lock.
    bool holderLockInVarLock = false;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DirectoryCase.
void PrintTo(const DirectoryCase &c, std::ostream *out)
{
    *out << c.name;
}

// Builds the root from the host's own directories, bound in, and runs the command chrooted there:
//   sh -c SCRIPT sh ROOT LAYOUT HOLDER_PID LOCK_NAME COMMAND...
constexpr const char *kInARootOfItsOwn = R"sh(
    set -e
    root=$1 layout=$2 holder=$3 lockname=$4
    shift 4
    mount -t tmpfs -o mode=0755 kestrow-test-root "$root"
    for d in usr etc dev proc sys tmp bin sbin lib lib32 lib64 libx32; do
        if [ -L "/$d" ]; then
            ln -s "$(readlink "/$d")" "$root/$d"
        elif [ -d "/$d" ]; then
            mkdir "$root/$d"
            mount --rbind "/$d" "$root/$d"
        fi
    done
    mkdir "$root/run" "$root/var"
    cd "$root"
    eval "$layout"
    if [ "$holder" != 0 ]; then printf '%10d\n' "$holder" > "var/lock/$lockname"; fi
    exec chroot "$root" "$@"
)sh";

class LockDirectories : public testing::TestWithParam<std::tuple<DirectoryCase, User>> {
protected:
    void SetUp() override
    {
        if (!privatelock::isPrivate())
            GTEST_SKIP() << privatelock::whyNot().toStdString();
        if (!privatelock::isRealRoot())
            GTEST_SKIP() << "needs root, outside a user namespace, to chroot";
        if (user() == User::Nobody) {
            if (const QString why = whyNoOtherUser(true); !why.isEmpty())
                GTEST_SKIP() << why.toStdString();
            // Nobody must be able to pass through both directories to reach the slave, and to open
            // the slave for reading and writing.
            const QString root = QFileInfo(m_line.deviceDir()).path();
            for (const QString &path : {root, m_line.deviceDir(), m_line.slaveName()})
                ::chmod(path.toLocal8Bit().constData(), path == m_line.slaveName() ? 0666 : 0755);
        }
        ASSERT_TRUE(m_line.isValid());
        ASSERT_TRUE(m_root.isValid());
    }

    void TearDown() override
    {
        // Closing the input asks a holding probe to end; it gets 10 seconds before it is killed.
        if (m_probe.state() != QProcess::NotRunning) {
            m_probe.closeWriteChannel();
            if (!m_probe.waitForFinished(10000))
                m_probe.kill();
        }
    }

    const DirectoryCase &row() const { return std::get<0>(GetParam()); }
    User user() const { return std::get<1>(GetParam()); }
    const char *lockIn() const
    {
        // For runLockOnlyRoots this gives /run/lock as root and /var/lock as nobody. A null
        // lockInAsNobody falls back to lockIn, which may itself be null.
        return user() == User::Nobody && row().lockInAsNobody ? row().lockInAsNobody : row().lockIn;
    }

    // What the probe printed until it held the line, or was refused and waits.
    QStringList startProbe(qint64 holder)
    {
        QStringList probe{m_bin.copy(OPEN_PROBE_PATH, "openprobe"), m_line.deviceDir(), m_line.sysfsDir(),
                          "hold"};
        // Only the probe's own command is wrapped, so the mounts and the chroot before it are
        // still done as root.
        if (user() == User::Nobody)
            probe = asNobody(probe);
        // The "sh" after the script becomes $0, so the root is $1 and the lock name $4; after the
        // shift, "$@" is the probe's command. The mounts are made in the mount namespace that
        // unshare -m creates. unshare, the shell and chroot each replace themselves with the next
        // program instead of forking, which keeps processId() valid for the /proc paths and for
        // the pid expected in the lock.
        m_probe.start("unshare", QStringList{"-m", "sh", "-c", kInARootOfItsOwn, "sh", m_root.path(),
                                             QString::fromLatin1(row().layout), QString::number(holder),
                                             lockfiles::nameFor(m_line.devicePath())} +
                                     probe);
        QStringList lines;
        const QDeadlineTimer deadline(20000);
        // The 20 seconds cover the whole wait, not each line. On a timeout or an early exit the
        // lines read so far are returned, and the caller sees that the last one isn't "held".
        while (lines.isEmpty() || lines.last() != u"held") {
            if (m_probe.canReadLine())
                lines.append(QString::fromLocal8Bit(m_probe.readLine()).trimmed());
            else if (!m_probe.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
                break;
        }
        return lines;
    }

    // The files of the tool's lock and its draft in a directory of the probe's root.
    QStringList lockFilesIn(const QString &directory) const
    {
        const QString name = lockfiles::nameFor(m_line.devicePath());
        // A directory that doesn't exist in the root gives an empty list, the same as one without
        // a lock.
        return QDir(QStringLiteral("/proc/%1/root%2").arg(m_probe.processId()).arg(directory))
            .entryList({name, name + QStringLiteral(".draft.*")}, QDir::AllEntries | QDir::System);
    }

    // Members are destroyed in reverse order, so the probe goes first, while the line, the root
    // directory and the program copies it uses still exist.
    PtyLine m_line;
    QTemporaryDir m_root;
    ProgramCopies m_bin;
    QProcess m_probe;
};

TEST_P(LockDirectories, theToolsLockIsInTheFirstThatCanBeWritten_neverInTmpOrTheRoot)
{
    std::unique_ptr<PortHolder> holder;
    // The holder has to run before the probe starts, because the script writes its pid into
    // var/lock. A pid of 0 makes the script write no lock.
    if (row().holderLockInVarLock) {
        holder = std::make_unique<PortHolder>(
            QStringList{m_bin.copy(PORT_HOLDER_PATH, "minicom"), "open", m_line.devicePath()});
        ASSERT_TRUE(holder->holds());
    }
    const QStringList output = startProbe(holder ? holder->pid() : 0);
    ASSERT_FALSE(output.isEmpty()) << m_probe.readAllStandardError().toStdString();
    ASSERT_EQ(output.last(), "held") << output.join(" / ").toStdString()
                                     << m_probe.readAllStandardError().toStdString();
    if (holder) {
        EXPECT_EQ(output,
                  QStringList({"closed", "Open Com Err",
                               m_line.devicePath() +
                                   QStringLiteral(" is in use by minicom (pid %1)").arg(holder->pid()),
                               "held"}));
        return;
    }
    EXPECT_EQ(output.first(), "open") << output.join(" / ").toStdString();
    const QString name = lockfiles::nameFor(m_line.devicePath());
    for (const char *directory : {"/", "/run/lock", "/var/lock", "/tmp", "/var/tmp"}) {
        // An exact list is compared, so a draft left beside the lock fails too. In
        // varLockALinkToRunLock the absolute link is resolved against the test's own root, not the
        // probe's, so /var/lock is expected to be empty there.
        const bool expected = lockIn() && QByteArray(directory) == lockIn();
        EXPECT_EQ(lockFilesIn(QString::fromLatin1(directory)), expected ? QStringList{name} : QStringList())
            << "in " << directory;
    }
    if (lockIn()) {
        QFile lock(
            QStringLiteral("/proc/%1/root%2/").arg(m_probe.processId()).arg(QLatin1StringView(lockIn())) +
            name);
        ASSERT_TRUE(lock.open(QIODevice::ReadOnly));
        EXPECT_EQ(lock.readAll().trimmed().toLongLong(), m_probe.processId());
    }
}

const DirectoryCase kDirectories[] = {
    {.name = "bothThere", .layout = "mkdir -m 1777 run/lock var/lock"},
    {.name = "varLockADanglingLink", .layout = "mkdir -m 1777 run/lock; ln -s /gone var/lock"},
    {.name = "varLockALinkToRunLock", .layout = "mkdir -m 1777 run/lock; ln -s /run/lock var/lock"},
    {.name = "runLockMissing", .layout = "mkdir -m 1777 var/lock", .lockIn = "/var/lock"},
    {.name = "runLockReadOnly",
     .layout = "mkdir run/lock var/lock; chmod 1777 var/lock; mount -t tmpfs -o ro,mode=1777 lock run/lock",
     .lockIn = "/var/lock"},
    {.name = "runLockOnlyRoots",
     .layout = "mkdir -m 0755 run/lock; mkdir -m 1777 var/lock",
     .lockInAsNobody = "/var/lock"},
    // Exclusive mode and flock alone, and nothing written anywhere.
    {.name = "neitherThere", .layout = ":", .lockIn = nullptr},
    {.name = "neitherWritable",
     .layout =
         "mkdir run/lock var/lock; mount -t tmpfs -o ro lock run/lock; mount -t tmpfs -o ro lock var/lock",
     .lockIn = nullptr},
    // Every directory is read, whichever the tool writes in.
    {.name = "aHoldersLockInVarLock",
     .layout = "mkdir -m 1777 run/lock var/lock",
     .holderLockInVarLock = true},
    // A directory that may be searched but not listed: the lock is found under its name.
    {.name = "aHoldersLockInADirectoryThatCannotBeListed",
     .layout = "mkdir -m 1777 run/lock; mkdir -m 0711 var/lock",
     .holderLockInVarLock = true},
};

INSTANTIATE_TEST_SUITE_P(Layouts, LockDirectories,
                         testing::Combine(testing::ValuesIn(kDirectories),
                                          testing::Values(User::Root, User::Nobody)),
                         [](const testing::TestParamInfo<std::tuple<DirectoryCase, User>> &info) {
                             // Test names may hold only letters, digits and underscores and must
                             // be unique, which binds the row names as well; one result is
                             // runLockMissing_asNobody.
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == User::Root ? "_asRoot" : "_asNobody");
                         });

} // namespace
