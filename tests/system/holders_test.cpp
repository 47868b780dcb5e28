#include "asnobody.h"
#include "line/reasons.h"
#include "portholder.h"
#include "privatelock.h"
#include "ptyline.h"
#include "qtprinting.h"
#include "system/lockfiles.h"
#include "system/lockrules.h"
#include "system/otherholders.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <variant>
#include <vector>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The bound the rows are read under, as /proc/sys/kernel/pid_max gives it: the kernel's default,
// and what systemd sets on most desktops.
constexpr qint64 kPidMax = 32768;
constexpr qint64 kSystemdPidMax = 4194304;

struct LockContent {
    const char *name;
    QByteArray content;
    std::optional<qint64> owner;
    qint64 pidMax = kPidMax;
};

QByteArray binaryPid(qint32 pid)
{
    return {reinterpret_cast<const char *>(&pid), sizeof pid};
}

class LockOwner : public testing::TestWithParam<LockContent> {};

TEST_P(LockOwner, readsThePidInEveryFormFoundInTheWild)
{
    EXPECT_EQ(lockfiles::owner(GetParam().content, GetParam().pidMax), GetParam().owner);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, LockOwner,
    testing::Values(LockContent{"asciiPadded", "      1234\n", 1234}, LockContent{"asciiBare", "1234", 1234},
                    LockContent{"asciiWithNewline", "1234\n", 1234},
                    LockContent{"qtFormat", "1234\nminicom\nhost\nuuid\n", 1234},
                    LockContent{"binary", binaryPid(1234), 1234},
                    LockContent{"fourDigitsReadAsText", "4321", 4321}, LockContent{"empty", "", std::nullopt},
                    LockContent{"blank", "     \n", std::nullopt},
                    LockContent{"words", "minicom\n", std::nullopt}, LockContent{"zero", "0\n", std::nullopt},
                    LockContent{"negative", "-5\n", std::nullopt},
                    LockContent{"binaryNegative", binaryPid(-5), std::nullopt},
                    LockContent{"digitsThenJunk", "12ab\n", std::nullopt},
                    LockContent{"theHighestPid", "     32768\n", 32768},
                    LockContent{"pastTheHighestPid", "32769\n", std::nullopt},
                    LockContent{"sixDigits", "    123456\n", 123456, kSystemdPidMax},
                    LockContent{"sevenDigitsTheHighest", "   4194304\n", 4194304, kSystemdPidMax},
                    LockContent{"sevenDigitsBinary", binaryPid(4194303), 4194303, kSystemdPidMax},
                    LockContent{"pastTheHighestOfSeven", "4194305\n", std::nullopt, kSystemdPidMax},
                    LockContent{"huge", "99999999999999\n", std::nullopt},
                    // 2^32 + 1234: read as 32 bits, it would be pid 1234.
                    LockContent{"wrappedPast32Bits", "4294968530\n", std::nullopt}),
    [](const testing::TestParamInfo<LockContent> &info) { return info.param.name; });

TEST(LockFileName, isThePathWithoutDevAndWithSlashesAsUnderscores)
{
    EXPECT_EQ(lockfiles::nameFor("/dev/ttyUSB0"), "LCK..ttyUSB0");
    EXPECT_EQ(lockfiles::nameFor("/dev/serial/by-id/usb-x"), "LCK..serial_by-id_usb-x");
    EXPECT_EQ(lockfiles::nameFor("/tmp/t/dev/ttyUSB0"), "LCK.._tmp_t_dev_ttyUSB0");
}

TEST(LockingProcesses, findsHoldersOfTheNodeAndSkipsWaitersAndOtherNodes)
{
    const systemlookups::Node node{0x00, 0x1d, 3, 0, true};
    const QByteArray procLocks = "1: FLOCK  ADVISORY  WRITE 100 00:1d:3 0 EOF\n"
                                 "1: -> FLOCK  ADVISORY  WRITE 101 00:1d:3 0 EOF\n"
                                 "2: POSIX  ADVISORY  WRITE 102 00:1d:3 0 EOF\n"
                                 "3: FLOCK  ADVISORY  WRITE 103 00:1d:30 0 EOF\n"
                                 "4: FLOCK  ADVISORY  WRITE 104 08:1d:3 0 EOF\n"
                                 "5: OFDLCK ADVISORY  READ  -1 00:1d:3 0 EOF\n";
    EXPECT_EQ(lockrules::lockingProcesses(procLocks, node), QList<qint64>({100, 102}));
}

struct LockedNode {
    const char *name;
    systemlookups::Node node;
    // The node as /proc/locks writes it: major and minor in hex, two digits at least.
    const char *inProcLocks;
};

class LockedNodeId : public testing::TestWithParam<LockedNode> {};

TEST_P(LockedNodeId, isMatchedAsProcLocksWritesIt)
{
    const QByteArray procLocks =
        QByteArray("1: FLOCK  ADVISORY  WRITE 4242 ") + GetParam().inProcLocks + " 0 EOF\n";
    EXPECT_EQ(lockrules::lockingProcesses(procLocks, GetParam().node), QList<qint64>{4242});
}

INSTANTIATE_TEST_SUITE_P(FileSystems, LockedNodeId,
                         testing::Values(LockedNode{"devtmpfs", {0, 5, 1104, 0, true}, "00:05:1104"},
                                         LockedNode{"devpts", {0, 27, 3, 0, true}, "00:1b:3"},
                                         LockedNode{
                                             "deviceMapperDisk", {254, 1, 917523, 0, true}, "fe:01:917523"},
                                         LockedNode{"minorAbove255", {0, 300, 12, 0, true}, "00:12c:12"}),
                         [](const testing::TestParamInfo<LockedNode> &info) { return info.param.name; });

// Every devpts mount, a container's or a chroot's, numbers its pseudo-terminals from 0.
// A process at its limit of processes and threads (RLIMIT_NPROC) is refused every thread: the
// look goes on without its own, on the calling thread, and finds what it would have. It runs in
// a child of its own, as a user whose limit counts, root's never does.
TEST(OtherHolder, aProcessRefusedEveryThread_looksOnTheCallingThread)
{
    if (!privatelock::isPrivate())
        GTEST_SKIP() << privatelock::whyNot().toStdString();
    const PtyLine line;
    ASSERT_TRUE(line.isValid());
    enum Outcome { kNobody = 0, kHolder = 1, kFailure = 2, kNotLimited = 3, kThrew = 4 };
    const pid_t child = ::fork();
    ASSERT_GE(child, 0) << std::strerror(errno);
    if (child == 0) {
        constexpr uid_t kNobodyId = 65534;
        const rlimit none{0, 0};
        // The line's folder is the test's own; nobody must reach its node.
        const QByteArray folder = QFile::encodeName(QFileInfo(line.deviceDir()).path());
        ::chmod(folder.constData(), 0755);
        if ((privatelock::isRealRoot() && (::setgid(kNobodyId) != 0 || ::setuid(kNobodyId) != 0)) ||
            ::setrlimit(RLIMIT_NPROC, &none) != 0)
            ::_exit(kNotLimited);
        // The child never returns into the test program, whatever the look does.
        try {
            const otherholders::Look look = otherholders::otherHolder(line.devicePath(), std::nullopt);
            ::_exit(std::holds_alternative<otherholders::Nobody>(look)   ? kNobody
                    : std::holds_alternative<otherholders::Holder>(look) ? kHolder
                                                                         : kFailure);
        } catch (...) {
            ::_exit(kThrew);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kNobody) << "the free line is found free";
}

TEST(OtherHolder, takesAPtyOfTheSameNumberInAnotherDevptsMountForAnotherLine)
{
    if (!privatelock::isPrivate())
        GTEST_SKIP() << privatelock::whyNot().toStdString();
    PtyLine line;
    ASSERT_TRUE(line.isValid());
    const int number = line.slaveName().section(u'/', -1).toInt();
    const QTemporaryDir dir;
    const QByteArray pts = QFile::encodeName(dir.path());
    if (::mount("kestrow-test-pts", pts.constData(), "devpts", 0, "newinstance,ptmxmode=0666") != 0)
        GTEST_SKIP() << "a devpts of the test's own cannot be mounted: " << std::strerror(errno);
    std::vector<int> masters;
    int opened = -1;
    while (opened != number && masters.size() <= 1000) {
        masters.push_back(::open((pts + "/ptmx").constData(), O_RDWR | O_NOCTTY));
        int unlock = 0;
        ASSERT_EQ(::ioctl(masters.back(), TIOCSPTLCK, &unlock), 0);
        ASSERT_EQ(::ioctl(masters.back(), TIOCGPTN, &opened), 0);
    }
    {
        const PortHolder sameNumber({PORT_HOLDER_PATH, "open", dir.path() + "/" + QString::number(number)});
        ASSERT_TRUE(sameNumber.holds());
        EXPECT_TRUE(std::holds_alternative<otherholders::Nobody>(
            otherholders::otherHolder(line.devicePath(), std::nullopt)));
        const PortHolder theLine({PORT_HOLDER_PATH, "open", line.devicePath()});
        ASSERT_TRUE(theLine.holds());
        EXPECT_TRUE(std::holds_alternative<otherholders::Holder>(
            otherholders::otherHolder(line.devicePath(), std::nullopt)))
            << "while the line itself is";
    }
    for (const int master : masters)
        ::close(master);
    ::umount2(pts.constData(), MNT_DETACH);
}

// A container mounts a devpts of its own at /dev/pts, whose numbers are its own: a process there
// whose controlling terminal has the line's number does not hold the line.
TEST(OtherHolder, takesTheTerminalOfTheSameNumberInAContainerForAnotherLine)
{
    if (!privatelock::isPrivate())
        GTEST_SKIP() << privatelock::whyNot().toStdString();
    PtyLine line;
    ASSERT_TRUE(line.isValid());
    const QString number = line.slaveName().section(u'/', -1);
    const char *container = R"sh(
        mount -t devpts -o newinstance,ptmxmode=0666 kestrow-test-pts /dev/pts || exit 1
        mount --bind /dev/pts/ptmx /dev/ptmx || exit 1
        exec "$0" ctty-number "$1"
    )sh";
    const PortHolder inContainer({"unshare", "-m", "sh", "-c", container, PORT_HOLDER_PATH, number});
    if (!inContainer.holds())
        GTEST_SKIP() << "a devpts of a container's own cannot be mounted here";
    EXPECT_TRUE(std::holds_alternative<otherholders::Nobody>(
        otherholders::otherHolder(line.devicePath(), std::nullopt)));
    const PortHolder here({PORT_HOLDER_PATH, "ctty", line.devicePath()});
    ASSERT_TRUE(here.holds());
    EXPECT_TRUE(std::holds_alternative<otherholders::Holder>(
        otherholders::otherHolder(line.devicePath(), std::nullopt)))
        << "while the line is a terminal here";
}

enum class Lock {
    None,
    AsciiPadded,
    Binary,
    QtOlderThan30s,
    Empty,
    // What anyone may leave under a lock's name.
    NamedPipe,
    LinkToAnotherFile,
    DanglingLink,
    Directory,
    HugePid,
    // 2^32 and the owner's pid: read as 32 bits, it would name the owner.
    WrappedPid,
};
enum class User { Root, Nobody };

// The name a holder's lock is under: the path the tool opens, or another name of the same line,
// by nameFor or by base name as programs that lock by base name write it.
enum class LockName { OfThePath, OfTheNode, ByIdBaseName, ByPathWhole, OtherLinkBaseName };
constexpr const char *kByIdLink = "serial/by-id/usb-Kestrow_Adapter_A1-if00-port0";
constexpr const char *kByPathLink = "serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0";

// Which process runs in a PID namespace of its own, as in a container.
enum class PidNamespace { Shared, Holders, Tools };

// What keeps the tool from seeing the processes: a mount namespace of its own in which /proc is
// covered by an empty tmpfs, or is not mounted at all.
enum class Blindness { None, ProcCovered, ProcUnmounted };

// A row states how another program holds the line and what the open then does. The holder is
// the holder program in the given mode under the given name; "probe" is a second copy of the
// serial logic holding the line open.
struct HolderCase {
    const char *name;
    const char *mode = "open";
    const char *holderName = "minicom";
    Lock lock = Lock::None;
    LockName lockName = LockName::OfThePath;
    // The lock is the holder's, and so its user's.
    mode_t lockMode = 0644;
    PidNamespace pidNamespace = PidNamespace::Shared;
    bool ownerGone = false;
    // The tool runs where renameat2() cannot swap two files.
    bool noExchange = false;
    // A holder of another user, whose descriptors an ordinary user cannot see.
    bool holderIsRoot = false;
    // A capability the holder keeps: a user without it may list its descriptors, not follow them.
    const char *holderCapability = nullptr;
    Blindness blindness = Blindness::None;
    bool opens = false;
    // Where an ordinary user cannot see the holder, and the manual page says the open then goes ahead.
    bool opensAsNobody = false;
    // What the reason says; %1 is the holder's pid, %2 the lock file.
    const char *reason = "is in use by minicom (pid %1)";
    // What an ordinary user's tool says instead, where it cannot see what root's can, or may not
    // do what root's may: a row that opens as root is refused as nobody then.
    const char *reasonAsNobody = nullptr;
};

QByteArray lockContent(Lock lock, qint64 pid)
{
    switch (lock) {
    case Lock::None:
    case Lock::Empty: return {};
    case Lock::AsciiPadded: return QByteArray::number(pid).rightJustified(10, ' ') + '\n';
    case Lock::Binary: return binaryPid(static_cast<qint32>(pid));
    case Lock::QtOlderThan30s: return QByteArray::number(pid) + "\nserialapp\nhost\n";
    case Lock::HugePid: return "99999999999999\n";
    case Lock::WrappedPid: return QByteArray::number((qint64(1) << 32) + pid) + '\n';
    case Lock::NamedPipe:
    case Lock::LinkToAnotherFile:
    case Lock::DanglingLink:
    case Lock::Directory: break;
    }
    return {};
}

// The holder itself, where it runs below the command that made its PID namespace.
qint64 innermost(qint64 pid)
{
    for (;;) {
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
        if (!children.open(QIODevice::ReadOnly))
            return pid;
        const QList<QByteArray> pids = children.readAll().simplified().split(' ');
        if (pids.size() != 1 || pids.first().isEmpty())
            return pid;
        pid = pids.first().toLongLong();
    }
}

class HeldLine : public testing::TestWithParam<std::tuple<HolderCase, User>> {
protected:
    void SetUp() override
    {
        if (!privatelock::isPrivate())
            GTEST_SKIP() << privatelock::whyNot().toStdString();
        if (user() == User::Nobody) {
            if (const QString why = whyNoOtherUser(privatelock::isRealRoot()); !why.isEmpty())
                GTEST_SKIP() << why.toStdString();
            // The holders and the probe run as nobody, who must reach the line.
            const QString root = QFileInfo(m_line.deviceDir()).path();
            for (const QString &path : {root, m_line.deviceDir(), m_line.slaveName()})
                ::chmod(path.toLocal8Bit().constData(), path == m_line.slaveName() ? 0666 : 0755);
        }
        ASSERT_TRUE(m_line.isValid());
        // Other names of the line, as udev makes them.
        const QDir devices(m_line.deviceDir());
        for (const char *link : {kByIdLink, kByPathLink}) {
            ASSERT_TRUE(devices.mkpath(QFileInfo(devices.filePath(link)).path()));
            ASSERT_TRUE(QFile::link("../../ttyUSB0", devices.filePath(link)));
        }
        ASSERT_TRUE(QFile::link("ttyUSB0", devices.filePath("modem")));
    }

    const HolderCase &row() const { return std::get<0>(GetParam()); }
    // A row that opens as root is refused as nobody where it names a reason for nobody; one that
    // root's tool refuses opens as nobody where the manual page says so.
    bool opens() const
    {
        if (user() == User::Nobody)
            return row().opensAsNobody || (row().opens && !row().reasonAsNobody);
        return row().opens;
    }

    QString lockPath() const
    {
        const QDir devices(m_line.deviceDir());
        QString name;
        switch (row().lockName) {
        case LockName::OfThePath: name = lockfiles::nameFor(m_line.devicePath()); break;
        case LockName::OfTheNode: name = lockfiles::nameFor(m_line.slaveName()); break;
        case LockName::ByIdBaseName: name = "LCK.." + QFileInfo(kByIdLink).fileName(); break;
        case LockName::ByPathWhole: name = lockfiles::nameFor(devices.filePath(kByPathLink)); break;
        case LockName::OtherLinkBaseName: name = QStringLiteral("LCK..modem"); break;
        }
        return QStringLiteral("/run/lock/") + name;
    }
    User user() const { return std::get<1>(GetParam()); }

    QStringList asTheUser(const QStringList &command) const
    {
        return user() == User::Nobody ? asNobody(command) : command;
    }
    QStringList asTheHoldersUser(const QStringList &command) const
    {
        return inPidNamespace(PidNamespace::Holders,
                              withCapability(row().holderIsRoot ? command : asTheUser(command)));
    }
    // One setpriv must both change the user and keep the capability: a change of user drops it.
    QStringList withCapability(QStringList command) const
    {
        if (!row().holderCapability)
            return command;
        const QString capability = QStringLiteral("+") + QString::fromLatin1(row().holderCapability);
        const QStringList keep{"--inh-caps=" + capability, "--ambient-caps=" + capability};
        if (command.first() != u"setpriv")
            command.prepend(QStringLiteral("setpriv"));
        return command.mid(0, 1) + keep + command.mid(1);
    }
    QStringList blinded(const QStringList &command) const
    {
        const char *script = nullptr;
        switch (row().blindness) {
        case Blindness::None: return command;
        case Blindness::ProcCovered: script = "mount -t tmpfs kestrow-no-proc /proc"; break;
        case Blindness::ProcUnmounted: script = "umount -l /proc"; break;
        }
        return QStringList{"unshare",
                           "-m",
                           "sh",
                           "-c",
                           QString::fromLatin1(script) + " || { echo cannot-blind; exit 1; }; exec \"$@\"",
                           "sh"} +
               command;
    }
    QStringList inPidNamespace(PidNamespace which, const QStringList &command) const
    {
        if (row().pidNamespace != which)
            return command;
        return QStringList{"unshare", "--pid", "--fork", "--kill-child", "--mount-proc"} + command;
    }
    QString reason() const
    {
        return QString::fromLatin1(user() == User::Nobody && row().reasonAsNobody ? row().reasonAsNobody
                                                                                  : row().reason);
    }

    std::unique_ptr<PortHolder> startHolder()
    {
        const QString mode = QString::fromLatin1(row().mode);
        if (mode == u"probe")
            return std::make_unique<PortHolder>(asTheUser({m_bin.copy(OPEN_PROBE_PATH, row().holderName),
                                                           m_line.deviceDir(), m_line.sysfsDir(), "hold"}));
        const QString program = m_bin.copy(PORT_HOLDER_PATH, row().holderName);
        if (mode == u"idle")
            return std::make_unique<PortHolder>(asTheHoldersUser({program, "idle"}));
        return std::make_unique<PortHolder>(asTheHoldersUser({program, mode, m_line.devicePath()}));
    }

    // The pid of a process that has been and gone.
    static qint64 goneProcess()
    {
        QProcess process;
        process.start("sh", {"-c", "echo $$"});
        process.waitForFinished();
        return process.readAllStandardOutput().trimmed().toLongLong();
    }

    // What the probe printed, its open click followed by a restore click.
    QStringList probeOpen(const QStringList &options = {}) const
    {
        QStringList tool{m_bin.copy(OPEN_PROBE_PATH, "openprobe"), m_line.deviceDir(), m_line.sysfsDir(),
                         "destroy"};
        if (row().noExchange)
            tool.prepend(m_bin.copy(NO_EXCHANGE_PATH, "noexchange"));
        const QStringList command = inPidNamespace(PidNamespace::Tools, blinded(asTheUser(tool + options)));
        QProcess probe;
        probe.start(command.first(), command.mid(1));
        if (!probe.waitForFinished(20000))
            return {};
        return QString::fromLocal8Bit(probe.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    }

    void plantLock(const QString &path, qint64 owner) const
    {
        const QByteArray name = path.toLocal8Bit();
        switch (row().lock) {
        case Lock::NamedPipe: ASSERT_EQ(::mkfifo(name.constData(), 0644), 0); break;
        case Lock::LinkToAnotherFile: ASSERT_TRUE(QFile::link("/etc/passwd", path)); break;
        case Lock::DanglingLink: ASSERT_TRUE(QFile::link("/nonexistent/LCK", path)); break;
        case Lock::Directory: ASSERT_TRUE(QDir().mkdir(path)); break;
        default: {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(lockContent(row().lock, owner));
            file.flush();
            if (row().lock == Lock::QtOlderThan30s) {
                ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-60),
                                             QFileDevice::FileModificationTime));
            }
            file.close();
            ::chmod(name.constData(), row().lockMode);
        }
        }
        if (user() == User::Nobody && !row().holderIsRoot) {
            ASSERT_EQ(::lchown(name.constData(), 65534, 65534), 0);
        }
    }

    // What stands under the lock's name, read without opening it: a pipe would block.
    static QString describeLock(const QString &path)
    {
        struct stat info{};
        if (::lstat(path.toLocal8Bit().constData(), &info) != 0)
            return QStringLiteral("nothing");
        if (S_ISLNK(info.st_mode))
            return QStringLiteral("link to ") + QFile::symLinkTarget(path);
        if (!S_ISREG(info.st_mode))
            return QStringLiteral("mode %1").arg(info.st_mode, 0, 8);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("unreadable");
        return QString::fromLatin1(file.readAll().toHex());
    }

    // Starts the row's holder, or finds a pid that has gone, and writes the row's lock for it.
    void startHolderAndPlantItsLock()
    {
        if (row().ownerGone) {
            m_owner = goneProcess();
        } else if (row().mode != std::string("none")) {
            m_holder = startHolder();
            ASSERT_TRUE(m_holder->holds()) << m_holder->process().readAll().toStdString();
            m_owner = innermost(m_holder->pid());
        }
        if (row().lock != Lock::None) {
            ASSERT_NO_FATAL_FAILURE(plantLock(lockPath(), m_owner));
        }
        m_lockBefore = describeLock(lockPath());
        m_settingsBefore = m_line.lineTermios();
    }

    // Nothing reached the line, and the holder still has it as it was: its lock, its settings,
    // its exclusive mode, its life.
    void expectTheHoldersLineUntouched()
    {
        EXPECT_EQ(m_line.read(1, std::chrono::milliseconds(100)), QByteArray())
            << "a byte reached a held line";
        EXPECT_EQ(describeLock(lockPath()), m_lockBefore) << "the holder's lock changed";
        EXPECT_TRUE(sameTermios(m_settingsBefore, m_line.lineTermios()))
            << "the holder's line settings changed";
        if (row().mode == std::string("exclusive") && user() == User::Root) {
            EXPECT_EQ(exclusiveMode(m_line.slaveName()), true) << "the holder's exclusive mode was cleared";
        }
        if (m_holder) {
            EXPECT_EQ(m_holder->process().state(), QProcess::Running);
        }
    }

    PtyLine m_line;
    mutable ProgramCopies m_bin;
    std::unique_ptr<PortHolder> m_holder;
    qint64 m_owner = 0;
    QString m_lockBefore;
    termios m_settingsBefore{};
};

TEST_P(HeldLine, isRefusedWithTheHoldersNameAndItsLockUntouched_orOpensWhenStale)
{
    ASSERT_NO_FATAL_FAILURE(startHolderAndPlantItsLock());
    const QStringList output = probeOpen();
    ASSERT_FALSE(output.isEmpty());
    if (output.first() == u"cannot-blind")
        GTEST_SKIP() << "/proc cannot be taken away in a mount namespace here";
    if (opens()) {
        EXPECT_EQ(output.first(), "open") << output.join(" / ").toStdString();
        EXPECT_EQ(m_line.read(13), QByteArray("kestrow:RSTOR"));
        return;
    }
    ASSERT_EQ(output.size(), 3) << output.join(" / ").toStdString();
    EXPECT_EQ(output[0], "closed");
    EXPECT_EQ(output[1], "Open Com Err");
    if (row().blindness != Blindness::None) {
        // What shows through where /proc was depends on the machine (a guest may see its host's
        // through a shared root): the look names whatever under /proc it could not read first.
        const QRegularExpression blind(
            QStringLiteral("^%1 was not opened: /proc\\S* could not be read \\(.+\\), so "
                           "whether another program uses the line is not known$")
                .arg(QRegularExpression::escape(m_line.devicePath())));
        EXPECT_TRUE(blind.match(output[2]).hasMatch()) << output[2].toStdString();
    } else {
        EXPECT_EQ(output[2], m_line.devicePath() + u' ' +
                                 reason()
                                     .replace(QStringLiteral("%1"), QString::number(m_owner))
                                     .replace(QStringLiteral("%2"), lockPath()));
    }
    expectTheHoldersLineUntouched();
}
const HolderCase kHolders[] = {
    {.name = "uucpLockOfALiveOwner", .lock = Lock::AsciiPadded},
    // Its descriptors are hidden from an ordinary user, but the lock names a live process.
    {.name = "uucpLockOfAnotherUsersLiveOwner", .lock = Lock::AsciiPadded, .holderIsRoot = true},
    {.name = "unreadableLockOfAnotherUser",
     .lock = Lock::AsciiPadded,
     .lockMode = 0600,
     .holderIsRoot = true,
     // Another user's file, which this user cannot judge: no advice to remove it.
     .reasonAsNobody = "is locked by %2, which this user cannot read"},
    {.name = "uucpLockOfAGoneOwner",
     .mode = "none",
     .lock = Lock::AsciiPadded,
     .ownerGone = true,
     .opens = true},
    // Where a stale lock cannot be swapped for the tool's, it is never removed by name instead.
    {.name = "staleLockWhereTheFileSystemCannotSwap",
     .mode = "none",
     .lock = Lock::AsciiPadded,
     .ownerGone = true,
     .noExchange = true,
     .reason = "is locked by %2, whose process %1 has gone, and which could not be replaced here (Invalid "
               "argument); remove that file if no program uses the line"},
    // A sticky lock directory lets only root and the lock's owner replace it.
    {.name = "staleLockOfAnotherUser",
     .mode = "none",
     .lock = Lock::AsciiPadded,
     .ownerGone = true,
     .holderIsRoot = true,
     .opens = true,
     .reasonAsNobody = "is locked by %2, whose process %1 has gone, and which this user may not replace"},
    // Programs lock a line under the name they opened it by; an ordinary user sees only the lock.
    {.name = "lockUnderTheByIdLinksBaseName",
     .lock = Lock::AsciiPadded,
     .lockName = LockName::ByIdBaseName,
     .holderIsRoot = true},
    {.name = "lockUnderTheByPathLinksWholeName",
     .lock = Lock::AsciiPadded,
     .lockName = LockName::ByPathWhole,
     .holderIsRoot = true},
    {.name = "lockUnderTheNodesName",
     .lock = Lock::AsciiPadded,
     .lockName = LockName::OfTheNode,
     .holderIsRoot = true},
    {.name = "lockUnderAnotherLinkInTheDeviceDirectory",
     .lock = Lock::AsciiPadded,
     .lockName = LockName::OtherLinkBaseName,
     .holderIsRoot = true},
    {.name = "binaryPidLock",
     .holderName = "oldterm",
     .lock = Lock::Binary,
     .reason = "is in use by oldterm (pid %1)"},
    {.name = "qtLockOlderThan30sWithoutFlock",
     .holderName = "serialapp",
     .lock = Lock::QtOlderThan30s,
     .reason = "is in use by serialapp (pid %1)"},
    {.name = "flockOnTheDevice",
     .mode = "flock",
     .holderName = "picocom",
     .reason = "is in use by picocom (pid %1)"},
    {.name = "flockOfAnotherUser",
     .mode = "flock",
     .holderName = "picocom",
     .holderIsRoot = true,
     .reason = "is in use by picocom (pid %1)"},
    {.name = "flockInAContainer",
     .mode = "flock",
     .holderName = "picocom",
     .pidNamespace = PidNamespace::Holders,
     .reason = "is in use by picocom (pid %1)"},
    // The holder outside the tool's container shows nowhere the tool can look; the tool's own
    // flock, taken once the line is open, still meets the holder's.
    {.name = "flockOutsideTheToolsContainer",
     .mode = "flock",
     .holderName = "picocom",
     .pidNamespace = PidNamespace::Tools,
     .reason = "is in use by another program"},
    // The tool's flock is exclusive: a shared one stops it as well.
    {.name = "sharedFlockOutsideTheToolsContainer",
     .mode = "flock-shared",
     .holderName = "picocom",
     .pidNamespace = PidNamespace::Tools,
     .reason = "is in use by another program"},
    // Exclusive mode stops every open but root's, and leaves no lock file.
    {.name = "exclusiveHoldOfAnotherUser",
     .mode = "exclusive",
     .holderIsRoot = true,
     .reasonAsNobody = "is in use by another program"},
    {.name = "plainOpen", .holderName = "gtkterm", .reason = "is in use by gtkterm (pid %1)"},
    {.name = "secondCopyOfTheTool",
     .mode = "probe",
     .holderName = "kestrow-restore",
     .reason = "is in use by kestrow-restore (pid %1)"},
    {.name = "modemManager",
     .holderName = "ModemManager",
     .reason =
         "is in use by ModemManager (pid %1), which probes a new device for about 20 s: wait and try again, "
         "or keep it away from this device with a udev rule that sets `ENV{ID_MM_DEVICE_IGNORE}=\"1\"` (the "
         "manual page shows one)"},
    {.name = "lockOfAnUnrelatedProgram",
     .mode = "idle",
     .holderName = "editor",
     .lock = Lock::AsciiPadded,
     .reason = "is locked by %2, whose process %1 (editor) does not use it; remove that file if no program "
               "uses the "
               "line"},
    {.name = "threadWithATableOfItsOwn", .mode = "thread-table"},
    {.name = "mainThreadGone", .mode = "main-gone"},
    {.name = "controllingTerminal", .mode = "ctty"},
    // Not lock files: the reason names the file and what it is, and advises nothing.
    {.name = "namedPipeAsLock",
     .mode = "none",
     .lock = Lock::NamedPipe,
     .reason = "is locked by %2, which is a named pipe, not a lock file"},
    {.name = "linkToAnotherFileAsLock",
     .mode = "none",
     .lock = Lock::LinkToAnotherFile,
     .reason = "is locked by %2, which is a symbolic link, not a lock file"},
    {.name = "danglingLinkAsLock",
     .mode = "none",
     .lock = Lock::DanglingLink,
     .reason = "is locked by %2, which is a symbolic link, not a lock file"},
    {.name = "directoryAsLock",
     .mode = "none",
     .lock = Lock::Directory,
     .reason = "is locked by %2, which is a directory, not a lock file"},
    // No pid the system can have: never taken over, never cut down to another pid.
    {.name = "hugePid",
     .mode = "none",
     .lock = Lock::HugePid,
     .reason = "is locked by %2, which names no process; remove that file if no program uses the line"},
    {.name = "pidWrappedPast32Bits",
     .mode = "idle",
     .holderName = "editor",
     .lock = Lock::WrappedPid,
     .reason = "is locked by %2, which names no process; remove that file if no program uses the line"},
    {.name = "emptyLock",
     .mode = "none",
     .lock = Lock::Empty,
     .reason = "is locked by %2, which names no process; remove that file if no program uses the line"},
    // A holder of the user's own that keeps a capability the user lacks: its descriptors can be
    // listed but not followed. Its lock still names it; without one it is not seen, as the
    // manual page says of a holder that the kernel does not let the user look into.
    {.name = "descriptorsListedButNotFollowed_withItsLock",
     .lock = Lock::AsciiPadded,
     .holderCapability = "net_raw"},
    {.name = "descriptorsListedButNotFollowed",
     .holderName = "gtkterm",
     .holderCapability = "net_raw",
     .opensAsNobody = true,
     .reason = "is in use by gtkterm (pid %1)"},
    // A look that cannot see is no sign that nobody holds the line.
    {.name = "procCoveredByAnEmptyTmpfs", .holderName = "gtkterm", .blindness = Blindness::ProcCovered},
    {.name = "procNotMounted", .holderName = "gtkterm", .blindness = Blindness::ProcUnmounted},
};

INSTANTIATE_TEST_SUITE_P(Holders, HeldLine,
                         testing::Combine(testing::ValuesIn(kHolders),
                                          testing::Values(User::Root, User::Nobody)),
                         [](const testing::TestParamInfo<std::tuple<HolderCase, User>> &info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == User::Root ? "_asRoot" : "_asNobody");
                         });

// The tool near its RLIMIT_NOFILE, tried with every count of descriptors left from none up:
// below what its own hold needs, the open fails before the look; above, the look itself runs
// out of descriptors, and says so, until there are enough for it to name the holder. No count
// lets the tool open the line.
class HeldLineNearTheDescriptorLimit : public HeldLine {};

TEST_P(HeldLineNearTheDescriptorLimit, isNeverOpened_andALookOutOfDescriptorsSaysSo)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizers open files of their own, as for the leak check as the probe ends, "
                    "so a probe near the limit dies of them";
#endif
    ASSERT_NO_FATAL_FAILURE(startHolderAndPlantItsLock());
    const QString holderNamed =
        m_line.devicePath() + u' ' + reason().replace(QStringLiteral("%1"), QString::number(m_owner));
    const QRegularExpression lookFailed(
        QStringLiteral(
            "^%1 was not opened: /\\S+ could not be read \\(%2\\), so whether another program uses the "
            "line is not known$")
            .arg(QRegularExpression::escape(m_line.devicePath()),
                 QRegularExpression::escape(QString::fromLocal8Bit(std::strerror(EMFILE)))));
    constexpr int kMostLeft = 64;
    constexpr int kNamedInARow = 3;
    int namedInARow = 0;
    bool lookFailedSeen = false;
    for (int left = 0; left <= kMostLeft && namedInARow < kNamedInARow; ++left) {
        SCOPED_TRACE(testing::Message() << left << " descriptors left");
        const QStringList output = probeOpen({QStringLiteral("--spare-descriptors=%1").arg(left)});
        ASSERT_EQ(output.size(), 3) << output.join(" / ").toStdString();
        EXPECT_EQ(output[0], "closed");
        EXPECT_EQ(output[1], "Open Com Err");
        ASSERT_NO_FATAL_FAILURE(expectTheHoldersLineUntouched());
        // The row has no lock file: a lock the tool could not read is the look's own failure.
        EXPECT_FALSE(output[2].contains(u"is locked by")) << output[2].toStdString();
        const bool failed = lookFailed.match(output[2]).hasMatch();
        if (lookFailedSeen || namedInARow > 0) {
            EXPECT_TRUE(failed || output[2] == holderNamed) << output[2].toStdString();
        }
        lookFailedSeen = lookFailedSeen || failed;
        namedInARow = output[2] == holderNamed ? namedInARow + 1 : 0;
    }
    EXPECT_TRUE(lookFailedSeen) << "no count of descriptors left made the look fail";
    EXPECT_EQ(namedInARow, kNamedInARow)
        << "the holder was not named with " << kMostLeft << " descriptors left";
}

const HolderCase kNearTheLimit[] = {
    {.name = "plainOpen", .holderName = "gtkterm", .reason = "is in use by gtkterm (pid %1)"},
    {.name = "controllingTerminal",
     .mode = "ctty",
     .holderName = "gtkterm",
     .reason = "is in use by gtkterm (pid %1)"},
};

INSTANTIATE_TEST_SUITE_P(Holders, HeldLineNearTheDescriptorLimit,
                         testing::Combine(testing::ValuesIn(kNearTheLimit),
                                          testing::Values(User::Root, User::Nobody)),
                         [](const testing::TestParamInfo<std::tuple<HolderCase, User>> &info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == User::Root ? "_asRoot" : "_asNobody");
                         });

// Another program acts the moment the tool's own lock appears: it opens the line, or first
// writes its own lock over the tool's, as a program that does not make its lock atomically
// would. Whichever comes first, the two never both hold the line, and a lock the tool did
// not write stays as its writer left it.
class RaceWithTheToolsLock : public testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        if (!privatelock::isPrivate())
            GTEST_SKIP() << privatelock::whyNot().toStdString();
        if (const QString why = whyNoOtherUser(privatelock::isRealRoot()); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(m_line.isValid());
        const QString root = QFileInfo(m_line.deviceDir()).path();
        for (const QString &path : {root, m_line.deviceDir(), m_line.slaveName()})
            ::chmod(path.toLocal8Bit().constData(), path == m_line.slaveName() ? 0666 : 0755);
    }

    PtyLine m_line;
    ProgramCopies m_bin;
};

TEST_P(RaceWithTheToolsLock, neverBothHoldTheLine_andAForeignLockIsLeftAlone)
{
    const QString lockPath = QStringLiteral("/run/lock/") + lockfiles::nameFor(m_line.devicePath());
    // The one that opens runs as nobody, whom the line's exclusive mode stops; the one that
    // writes its lock runs as the tool's user, who may write over the tool's lock.
    const QStringList command{m_bin.copy(PORT_HOLDER_PATH, "racer"), GetParam(), m_line.devicePath(),
                              lockPath};
    PortHolder racer(GetParam() == std::string("race-open") ? asNobody(command) : command);
    ASSERT_TRUE(racer.holds()) << racer.process().readAll().toStdString();

    QProcess probe;
    probe.start(m_bin.copy(OPEN_PROBE_PATH, "openprobe"), {m_line.deviceDir(), m_line.sysfsDir(), "close"});
    ASSERT_TRUE(probe.waitForFinished(20000));
    const bool toolOpened = probe.readAllStandardOutput().startsWith("open\n");
    ASSERT_TRUE(racer.process().canReadLine() || racer.process().waitForReadyRead(10000))
        << "the racer never saw the tool's lock";
    const bool racerOpened = racer.process().readLine().trimmed() == "opened";

    EXPECT_FALSE(toolOpened && racerOpened) << "both held the line";
    EXPECT_TRUE(toolOpened || racerOpened || GetParam() == std::string("race-lock"));
    if (toolOpened) {
        EXPECT_EQ(m_line.read(13), QByteArray("kestrow:RSTOR"));
    } else {
        EXPECT_EQ(m_line.read(1, std::chrono::milliseconds(100)), QByteArray())
            << "a byte reached a held line";
    }
    if (GetParam() == std::string("race-lock")) {
        QFile lock(lockPath);
        ASSERT_TRUE(lock.open(QIODevice::ReadOnly)) << "the racer's lock is gone";
        EXPECT_EQ(lockfiles::owner(lock.readAll(), kPidMax), innermost(racer.pid()));
    }
}

INSTANTIATE_TEST_SUITE_P(Racers, RaceWithTheToolsLock, testing::Values("race-open", "race-lock"),
                         [](const testing::TestParamInfo<const char *> &info) {
                             return QString::fromLatin1(info.param).remove(u'-').toStdString();
                         });

} // namespace
