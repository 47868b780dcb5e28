#include "line/ownhold.h"
#include "line/reasons.h"
#include "portholder.h"
#include "privatelock.h"
#include "ptyline.h"
#include "qtprinting.h"
#include "system/lockfiles.h"
#include "system/lockrules.h"
#include "system/otherholders.h"
#include "system/ownlock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <variant>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using lockfiles::Found;
using lockfiles::OwnLock;

// A lock as UUCP programs write it.
QByteArray lockNaming(qint64 pid)
{
    // The pid is padded with spaces on the left to ten characters, and a newline ends it: 1234
    // becomes six spaces, "1234" and the newline, 11 bytes. Tests compare whole contents with
    // this, so the padding counts.
    return QByteArray::number(pid).rightJustified(10, ' ') + '\n';
}

// The pid of a process that has been and gone.
qint64 goneProcess()
{
    QProcess process;
    // The shell prints its own pid. Waiting for it to finish also reaps it, so by the time the
    // number is returned that process no longer exists.
    process.start("sh", {"-c", "echo $$"});
    process.waitForFinished();
    return process.readAllStandardOutput().trimmed().toLongLong();
}

// Writes a lock: in a new file, made with O_EXCL as UUCP programs make theirs, or into the file
// already there.
bool writeLock(const QString &path, qint64 pid, bool inPlace = false)
{
    // O_EXCL fails if the name is taken, so a new lock is always a new file. O_TRUNC empties the
    // file that is there and keeps its inode. Tests rely on this difference to tell a replaced
    // lock from an overwritten one.
    const int flags = O_WRONLY | O_CREAT | (inPlace ? O_TRUNC : O_EXCL);
    const int descriptor = ::open(QFile::encodeName(path).constData(), flags, 0644);
    const QByteArray content = lockNaming(pid);
    // A failed open or a short write both give false; the write is not tried without a descriptor.
    const bool written =
        descriptor >= 0 && ::write(descriptor, content.constData(), content.size()) == content.size();
    if (descriptor >= 0)
        ::close(descriptor);
    return written;
}

// The tool's lock and another program's meeting under one name. The interleavings are made
// exact by the seam the replacement has: the tool's read of the stale lock is handed to it, and
// another program acts between the two.
class ToolsLock : public testing::Test {
protected:
    void SetUp() override
    {
        if (!privatelock::isPrivate())
            GTEST_SKIP() << privatelock::whyNot().toStdString();
        ASSERT_TRUE(m_line.isValid());
        ASSERT_EQ(lockfiles::writableDirectory(), QStringLiteral("/run/lock"));
        m_path = QStringLiteral("/run/lock/") + lockfiles::nameFor(m_line.devicePath());
    }

    // Several tests end with a lock still in place on purpose, such as another program's that the
    // tool had to leave alone. It would otherwise be there when a later test makes its own.
    void TearDown() override
    {
        for (const QString &name : QDir(QStringLiteral("/run/lock")).entryList(QDir::Files))
            QFile::remove(QStringLiteral("/run/lock/") + name);
    }

    // Whether the lock rules judge the lock stale.
    bool isStale(const Found &lock) const
    {
        lockrules::LineFacts line(m_line.devicePath());
        return std::holds_alternative<lockrules::Stale>(lockrules::judge(lock, line, std::nullopt));
    }

    // A stale lock, as the tool reads and judges it.
    Found staleLock() const
    {
        writeLock(m_path, goneProcess());
        Found found = lockfiles::read(m_path);
        EXPECT_TRUE(isStale(found));
        return found;
    }

    static QStringList draftsLeft()
    {
        // The pattern fits a lock's name followed by ".draft." and a pid, the form
        // anotherUsersFileUnderTheDraftsName builds by hand.
        return QDir(QStringLiteral("/run/lock")).entryList({QStringLiteral("*.draft.*")}, QDir::AllEntries);
    }

    QString refusalNaming(const PortHolder &holder) const
    {
        return m_line.devicePath() + QStringLiteral(" is in use by portholder (pid %1)").arg(holder.pid());
    }

    PtyLine m_line;
    QString m_path;
};

// The name is the same but the file behind it is new, so replace has to notice that what it was
// handed no longer describes what is there. It then reports Changed, gives no lock and leaves the
// other's file untouched.
TEST_F(ToolsLock, anotherProgramReplacesTheStaleLockBeforeTheTool_keepsItsLockAndTheLine)
{
    const Found judged = staleLock();
    PortHolder other({PORT_HOLDER_PATH, "open", m_line.devicePath()});
    ASSERT_TRUE(other.holds());
    ASSERT_TRUE(QFile::remove(m_path));
    ASSERT_TRUE(writeLock(m_path, other.pid()));
    // Read before the replacement so that the inodes can be compared after it. The content alone
    // would not show that the file had been removed and written again with the same pid.
    const Found others = lockfiles::read(m_path);

    const OwnLock::Making making = OwnLock::replace(judged);
    EXPECT_EQ(making.outcome, OwnLock::Outcome::Changed);
    EXPECT_EQ(making.lock, nullptr);
    const Found after = lockfiles::read(m_path);
    EXPECT_EQ(after.inode, others.inode) << "the other program's lock was removed";
    EXPECT_EQ(after.content, lockNaming(other.pid()));
    EXPECT_EQ(draftsLeft(), QStringList());

    // The other program has the line itself open as well as its lock, and the refusal names that
    // process rather than the lock file.
    const OwnHold::Taking taking = OwnHold::take(m_line.devicePath());
    EXPECT_EQ(taking.hold, nullptr) << "both hold the line";
    EXPECT_EQ(taking.reason(), refusalNaming(other));
    EXPECT_FALSE(taking.heldByThisProcess);
    // Were the holder dead by now, the refusal would prove nothing about a line in use.
    EXPECT_EQ(other.process().state(), QProcess::Running);
}

TEST_F(ToolsLock, twoCopiesOfTheToolMeetOneStaleLock_theSecondLeavesTheFirstsLock)
{
    const Found judgedByFirst = staleLock();
    // Both snapshots are taken before either copy acts, so both describe the same stale file. The
    // first replacement puts a new file there, and the second snapshot no longer matches it.
    const Found judgedBySecond = lockfiles::read(m_path);

    OwnLock::Making first = OwnLock::replace(judgedByFirst);
    ASSERT_EQ(first.outcome, OwnLock::Outcome::Made);
    const OwnLock::Making second = OwnLock::replace(judgedBySecond);
    EXPECT_EQ(second.outcome, OwnLock::Outcome::Changed);
    EXPECT_EQ(second.lock, nullptr);
    EXPECT_TRUE(first.lock->isStillOurs()) << "the second copy took the first's lock";
    EXPECT_EQ(draftsLeft(), QStringList());
    // Letting go of the lock removes its file, and that can only be seen once the object is gone.
    first.lock.reset();
    EXPECT_FALSE(QFile::exists(m_path));
}

// The other program truncates and rewrites the same file, so its inode is still the one that was
// judged. Comparing inodes alone would take this live lock for the stale one; the changed content
// has to count too.
TEST_F(ToolsLock, theStaleLocksPidLivesAgainAndWritesItsLockInPlace_keepsThatLock)
{
    const Found judged = staleLock();
    PortHolder other({PORT_HOLDER_PATH, "open", m_line.devicePath()});
    ASSERT_TRUE(other.holds());
    ASSERT_TRUE(writeLock(m_path, other.pid(), true));

    EXPECT_EQ(OwnLock::replace(judged).outcome, OwnLock::Outcome::Changed);
    const Found after = lockfiles::read(m_path);
    EXPECT_EQ(after.inode, judged.inode);
    EXPECT_EQ(after.content, lockNaming(other.pid()));
    EXPECT_EQ(OwnHold::take(m_line.devicePath()).reason(), refusalNaming(other));
}

// A lock that has vanished is also Changed: replace makes nothing in its place. Taking the line
// afterwards starts from an empty name and makes the lock.
TEST_F(ToolsLock, theStaleLockGoneBeforeTheSwap_isTakenFresh)
{
    const Found judged = staleLock();
    ASSERT_TRUE(QFile::remove(m_path));
    EXPECT_EQ(OwnLock::replace(judged).outcome, OwnLock::Outcome::Changed);
    EXPECT_FALSE(QFile::exists(m_path));
    const OwnHold::Taking taking = OwnHold::take(m_line.devicePath());
    ASSERT_NE(taking.hold, nullptr) << taking.reason().toStdString();
    EXPECT_EQ(lockfiles::read(m_path).content, lockNaming(QCoreApplication::applicationPid()));
}

// As after a container's restart: an earlier process of the same pid left it.
TEST_F(ToolsLock, aLockOfThisPidThatNoLineOfThisProcessHolds_isStaleAndReplaced)
{
    ASSERT_TRUE(writeLock(m_path, QCoreApplication::applicationPid()));
    const Found left = lockfiles::read(m_path);
    EXPECT_TRUE(isStale(left));
    const OwnHold::Taking taking = OwnHold::take(m_line.devicePath());
    ASSERT_NE(taking.hold, nullptr) << taking.reason().toStdString();
    EXPECT_NE(lockfiles::read(m_path).inode, left.inode);
    EXPECT_TRUE(taking.hold->lockIsStillOurs());
}

TEST_F(ToolsLock, aLockThatALineOfThisProcessHolds_refusesNamingIt_underEveryNameOfTheLine)
{
    OwnHold::Taking first = OwnHold::take(m_line.devicePath());
    ASSERT_NE(first.hold, nullptr) << first.reason().toStdString();
    EXPECT_FALSE(isStale(lockfiles::read(m_path)));
    const OwnHold::Taking second = OwnHold::take(m_line.devicePath());
    EXPECT_EQ(second.reason(), m_line.devicePath() + " is locked by " + m_path +
                                   ", which this program holds for a line it has not let go of yet");
    EXPECT_TRUE(second.heldByThisProcess);
    first.hold.reset();

    const QString byId = m_line.deviceDir() + "/serial/by-id/usb-Kestrow_Adapter_A1-if00-port0";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(byId).path()));
    ASSERT_TRUE(QFile::link("../../ttyUSB0", byId));
    const OwnHold::Taking underAnotherName = OwnHold::take(byId);
    ASSERT_NE(underAnotherName.hold, nullptr) << underAnotherName.reason().toStdString();
    const otherholders::Look look = otherholders::otherHolder(m_line.devicePath(), std::nullopt);
    const auto *holder = std::get_if<otherholders::Holder>(&look);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->kind, otherholders::Holder::Kind::LockOfThisProgram);
    EXPECT_EQ(holder->lockFile, QStringLiteral("/run/lock/") + lockfiles::nameFor(byId));
}

// The search for other holders is given the lock this open made, and passes over that one only.
TEST_F(ToolsLock, theSearchGivenThisOpensLock_passesOverIt_andOverNoOtherLockOfThisProcess)
{
    const OwnHold::Taking taking = OwnHold::take(m_line.devicePath());
    ASSERT_NE(taking.hold, nullptr) << taking.reason().toStdString();
    ASSERT_EQ(taking.hold->lockPath(), m_path);
    EXPECT_TRUE(std::holds_alternative<otherholders::Nobody>(
        otherholders::otherHolder(m_line.devicePath(), taking.hold->lockPath())));
    const otherholders::Look look = otherholders::otherHolder(m_line.devicePath(), std::nullopt);
    const auto *holder = std::get_if<otherholders::Holder>(&look);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->kind, otherholders::Holder::Kind::LockOfThisProgram);
    EXPECT_EQ(holder->lockFile, m_path);
}

TEST_F(ToolsLock, theDraftGoesAfterTheLink_andEachOpenTakesALock)
{
    for (int open = 0; open < 2; ++open) {
        OwnHold::Taking taking = OwnHold::take(m_line.devicePath());
        ASSERT_NE(taking.hold, nullptr) << taking.reason().toStdString();
        EXPECT_EQ(lockfiles::read(m_path).content, lockNaming(QCoreApplication::applicationPid()))
            << "open " << open;
        EXPECT_EQ(draftsLeft(), QStringList()) << "open " << open;
        taking.hold.reset();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(m_path); }, 10000))
            << "the lock goes once the line's close has returned";
    }
}

// Another user may put a file under the name of an ordinary user's draft in a sticky directory.
TEST_F(ToolsLock, anotherUsersFileUnderTheDraftsName_leavesTheToolItsLock)
{
    if (!privatelock::isRealRoot())
        GTEST_SKIP() << "needs root, outside a user namespace, to act as another user";
    // The name is the lock's path, ".draft." and this process's pid, so it can be worked out and
    // occupied beforehand. The file is written while still root and therefore belongs to root, not
    // to the user the tool is about to act as.
    const QString draft = m_path + ".draft." + QString::number(QCoreApplication::applicationPid());
    ASSERT_TRUE(writeLock(draft, 1));
    // The user switched to needs to pass through the directories (0755) and to read and write the
    // line itself (0666).
    for (const QString &path : {QFileInfo(m_line.deviceDir()).path(), m_line.deviceDir(), m_line.slaveName()})
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), path == m_line.slaveName() ? 0666 : 0755), 0);
    // The group goes first, because without root's effective user id the process may no longer
    // change it freely. The way back runs in the opposite order for the same reason.
    ASSERT_EQ(::setegid(65534), 0);
    ASSERT_EQ(::seteuid(65534), 0);
    // Results are only collected here and judged once root is back. An ASSERT that failed in
    // between would return from the test and leave later tests running as the other user.
    OwnHold::Taking taking = OwnHold::take(m_line.devicePath());
    const Found lock = lockfiles::read(m_path);
    taking.hold.reset();
    ASSERT_EQ(::seteuid(0), 0);
    ASSERT_EQ(::setegid(0), 0);
    // The hold is already released, so the empty reason is what shows that it was taken.
    EXPECT_TRUE(taking.reason().isEmpty()) << taking.reason().toStdString();
    EXPECT_EQ(lock.content, lockNaming(QCoreApplication::applicationPid()));
    EXPECT_EQ(lockfiles::read(draft).content, lockNaming(1)) << "the other user's file changed";
    EXPECT_EQ(draftsLeft(), QStringList{QFileInfo(draft).fileName()});
}

// Root may write over any file: the tool notices before it goes on, and leaves that lock be.
TEST_F(ToolsLock, aRacerThatWritesOverTheToolsLock_takesItFromTheTool)
{
    OwnHold::Taking taking = OwnHold::take(m_line.devicePath());
    ASSERT_NE(taking.hold, nullptr) << taking.reason().toStdString();
    ASSERT_TRUE(taking.hold->lockIsStillOurs());
    PortHolder racer({PORT_HOLDER_PATH, "idle"});
    ASSERT_TRUE(racer.holds());
    ASSERT_TRUE(writeLock(m_path, racer.pid(), true));
    EXPECT_FALSE(taking.hold->lockIsStillOurs());
    // Release removes a lock only while it is still the tool's. This one now names the racer, and
    // has to outlive the hold.
    taking.hold.reset();
    EXPECT_EQ(lockfiles::read(m_path).content, lockNaming(racer.pid()));
}

// The new file has the very content the tool wrote, so the pid in it proves nothing: the hold has
// to know its own file from another of the same name and content. Release then leaves the new one
// in place.
TEST_F(ToolsLock, aRacerThatPutsANewFileNamingTheToolInItsPlace_takesItFromTheTool)
{
    OwnHold::Taking taking = OwnHold::take(m_line.devicePath());
    ASSERT_NE(taking.hold, nullptr) << taking.reason().toStdString();
    ASSERT_TRUE(QFile::remove(m_path));
    ASSERT_TRUE(writeLock(m_path, QCoreApplication::applicationPid()));
    EXPECT_FALSE(taking.hold->lockIsStillOurs());
    taking.hold.reset();
    EXPECT_TRUE(QFile::exists(m_path));
}

// Out of descriptors, the look cannot tell whether a lock is there, and says so.
TEST_F(ToolsLock, aLockDirectoryThatCannotBeRead_isALookThatFailed)
{
    const int lowestFree = ::dup(STDIN_FILENO);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit none = before;
    none.rlim_cur = rlim_t(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
    const lockfiles::Survey survey = lockfiles::survey({lockfiles::nameFor(m_line.devicePath())});
    const otherholders::Look look = otherholders::otherHolder(m_line.devicePath(), std::nullopt);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);

    EXPECT_EQ(survey.unreadDirectory, QStringLiteral("/run/lock"));
    EXPECT_EQ(survey.error, EMFILE);
    // The whole look runs short too, and names the first thing it could not read.
    const auto *failure = std::get_if<systemlookups::LookFailure>(&look);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->error, EMFILE);
}

// The lock directory the tool writes in.
struct Candidates {
    // Becomes the end of the test's name, so it may hold only letters, digits and underscores and
    // must differ from row to row.
    const char *name;
    // Names without a leading slash are entries SetUp makes, or leaves out, in the temporary
    // directory; absolute paths are used as they are.
    QStringList candidates;
    // An index into the candidates, or none.
    std::optional<int> chosen;
};

// GoogleTest finds this by argument-dependent lookup, so it has to be in the namespace of
// Candidates. Without it a row would be printed as raw bytes.
void PrintTo(const Candidates &c, std::ostream *out)
{
    *out << c.name;
}

class WritableDirectory : public testing::TestWithParam<Candidates> {
protected:
    void SetUp() override
    {
        if (!privatelock::isPrivate())
            GTEST_SKIP() << privatelock::whyNot().toStdString();
        const QDir dir(m_dir.path());
        ASSERT_TRUE(dir.mkdir("writable") && dir.mkdir("readOnly"));
        // Nothing named "gone" is ever made, so this link leads nowhere.
        ASSERT_TRUE(QFile::link(dir.filePath("gone"), dir.filePath("dangling")));
        ASSERT_TRUE(QFile::link(dir.filePath("writable"), dir.filePath("linked")));
        QFile file(dir.filePath("file"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        m_readOnly = QFile::encodeName(dir.filePath("readOnly"));
        // A read-only mount is used because permission bits do not stop root from writing. It
        // takes two calls: the first binds the directory onto itself to make it a mount of its
        // own, and only a remount of that bind can turn it read-only.
        ASSERT_EQ(::mount(m_readOnly.constData(), m_readOnly.constData(), nullptr, MS_BIND, nullptr), 0);
        ASSERT_EQ(
            ::mount(nullptr, m_readOnly.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0);
    }

    void TearDown() override
    {
        // The path is empty if SetUp stopped before it got to the mount. Unmounting has to come
        // before m_dir is destroyed, since a directory that is a mount point cannot be removed.
        if (!m_readOnly.isEmpty())
            ::umount2(m_readOnly.constData(), MNT_DETACH);
    }

    QStringList candidates() const
    {
        QStringList paths;
        for (const QString &candidate : GetParam().candidates)
            paths.append(candidate.startsWith(u'/') ? candidate : QDir(m_dir.path()).filePath(candidate));
        return paths;
    }

    QTemporaryDir m_dir;
    QByteArray m_readOnly;
};

TEST_P(WritableDirectory, isTheFirstThatExistsAndCanBeWritten_neverTmpNorTheRoot)
{
    const QStringList paths = candidates();
    const std::optional<QString> chosen = lockfiles::writableDirectory(paths);
    if (!GetParam().chosen) {
        EXPECT_EQ(chosen, std::nullopt);
        return;
    }
    // The answer is a path with its links resolved: for aLinkToADirectory, candidate 0 is "linked"
    // and the expected result is the path of "writable".
    EXPECT_EQ(chosen, QFileInfo(paths.at(*GetParam().chosen)).canonicalFilePath());
}

// The order decides, not only fitness: in firstMissing the first candidate is passed over and
// index 1 is chosen. The directories of tmpAndTheRoot exist and may well be writable, so they have
// to be refused for what they are.
INSTANTIATE_TEST_SUITE_P(
    Directories, WritableDirectory,
    testing::Values(Candidates{"firstWritable", {"writable", "readOnly"}, 0},
                    Candidates{"firstMissing", {"missing", "writable"}, 1},
                    Candidates{"firstADanglingLink", {"dangling", "writable"}, 1},
                    Candidates{"firstOnAReadOnlyMount", {"readOnly", "writable"}, 1},
                    Candidates{"firstAFile", {"file", "writable"}, 1},
                    Candidates{"aLinkToADirectory", {"linked"}, 0},
                    Candidates{"noneWritable", {"missing", "dangling", "readOnly"}, std::nullopt},
                    Candidates{"tmpAndTheRoot", {"/tmp", "/var/tmp", "/"}, std::nullopt}),
    [](const testing::TestParamInfo<Candidates> &info) { return info.param.name; });

// Every name under which a program may have locked the line, links read, never followed.
TEST(LockNames, areThoseOfThePathTheNodeAndEveryLinkInTheDeviceDirectoryThatLeadsThere)
{
    const QTemporaryDir root;
    const QDir dir(root.path());
    ASSERT_TRUE(dir.mkpath("node") && dir.mkpath("dev/serial/by-id") && dir.mkpath("dev/serial/by-path"));
    QFile node(dir.filePath("node/ttyUSB0"));
    ASSERT_TRUE(node.open(QIODevice::WriteOnly));
    // The device path is itself a link to a node outside the device directory, so the path and the
    // node give different full-path names but share the last part, ttyUSB0.
    ASSERT_TRUE(QFile::link(node.fileName(), dir.filePath("dev/ttyUSB0")));
    ASSERT_TRUE(QFile::link("../../ttyUSB0", dir.filePath("dev/serial/by-id/usb-A1-if00-port0")));
    ASSERT_TRUE(QFile::link("../../ttyUSB0", dir.filePath("dev/serial/by-path/pci-usb-0:2:1.0-port0")));
    ASSERT_TRUE(QFile::link("ttyUSB0", dir.filePath("dev/modem")));
    // A chain: gps leads to modem, modem to ttyUSB0, and that to the node. Both links have to be
    // counted.
    ASSERT_TRUE(QFile::link("modem", dir.filePath("dev/gps")));
    // Leads to another device, which does not exist here, so its name must stay out of the list.
    ASSERT_TRUE(QFile::link("ttyUSB1", dir.filePath("dev/other")));
    ASSERT_TRUE(QFile::link(node.fileName(), dir.filePath("dev/straight")));
    // Anyone may put a link in /dev/shm.
    ASSERT_TRUE(dir.mkpath("dev/shm"));
    // Qt's permissions in hex, one digit each for owner, user, group and other; 7 is read, write
    // and execute.
    ASSERT_TRUE(QFile::setPermissions(dir.filePath("dev/shm"), QFileDevice::Permissions(0x7777)));
    ASSERT_TRUE(QFile::link("../ttyUSB0", dir.filePath("dev/shm/anyones")));

    const QString device = dir.filePath("dev/ttyUSB0");
    const QStringList names = lockfiles::namesFor(device);
    // A lock may be named after the full path, through nameFor, or after the last part alone, as
    // LCK..ttyUSB0. The list is a minimum: the loop below fixes neither the order nor the absence
    // of further names.
    const QStringList expected{lockfiles::nameFor(device),
                               QStringLiteral("LCK..ttyUSB0"),
                               lockfiles::nameFor(node.fileName()),
                               lockfiles::nameFor(dir.filePath("dev/serial/by-id/usb-A1-if00-port0")),
                               QStringLiteral("LCK..usb-A1-if00-port0"),
                               lockfiles::nameFor(dir.filePath("dev/serial/by-path/pci-usb-0:2:1.0-port0")),
                               QStringLiteral("LCK..pci-usb-0:2:1.0-port0"),
                               QStringLiteral("LCK..modem"),
                               QStringLiteral("LCK..gps"),
                               QStringLiteral("LCK..straight")};
    for (const QString &name : expected)
        EXPECT_TRUE(names.contains(name))
            << name.toStdString() << " is missing from " << names.join(u' ').toStdString();
    EXPECT_FALSE(names.contains(QStringLiteral("LCK..other")));
    // This link does lead to the line, yet a name that anyone could have made must not count as
    // one of its names.
    EXPECT_FALSE(names.contains(QStringLiteral("LCK..anyones")));
    // A set drops repeats, so equal sizes mean there are none. The device path and the node both
    // yield LCK..ttyUSB0, which is where a repeat would come from.
    EXPECT_EQ(names.size(), QSet<QString>(names.begin(), names.end()).size()) << "a name twice";
}

} // namespace
