#include "portholder.h"
#include "privatelock.h"
#include "ptyline.h"
#include "qtprinting.h"
#include "system/otherholders.h"
#include "system/systemlookups.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <variant>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Uses up the calling process's descriptors but `left`, and gives them back when it goes.
// Descriptors are handed out lowest first, so the last ones freed are the ones left.
class DescriptorsUsedUp {
public:
    explicit DescriptorsUsedUp(int left)
    {
        // A limit far above what the test uses, so that filling up to it is quick.
        constexpr rlim_t kLimit = 256;
        ::getrlimit(RLIMIT_NOFILE, &m_limit);
        rlimit lowered = m_limit;
        lowered.rlim_cur = std::min(lowered.rlim_cur, kLimit);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
        for (int filler = ::open("/dev/null", O_RDONLY | O_CLOEXEC); filler >= 0;
             filler = ::open("/dev/null", O_RDONLY | O_CLOEXEC))
            m_fillers.push_back(filler);
        m_full = errno == EMFILE && m_fillers.size() >= std::size_t(left);
        for (int i = 0; i < left && !m_fillers.empty(); ++i) {
            ::close(m_fillers.back());
            m_fillers.pop_back();
        }
    }
    ~DescriptorsUsedUp()
    {
        for (const int filler : m_fillers)
            ::close(filler);
        ::setrlimit(RLIMIT_NOFILE, &m_limit);
    }
    DescriptorsUsedUp(const DescriptorsUsedUp &) = delete;
    DescriptorsUsedUp &operator=(const DescriptorsUsedUp &) = delete;

    bool isFull() const { return m_full; }

private:
    rlimit m_limit{};
    std::vector<int> m_fillers;
    bool m_full = false;
};

// A look into one process that runs out of descriptors: whichever of its reads finds none
// first fails the look, and names what it could not read.
struct StarvedLook {
    const char *name;
    // How the holder holds the line, as portholder takes it.
    const char *mode;
    // A pseudo-terminal, whose holder's controlling terminal is read first, or a plain file.
    bool onAPty = false;
    int left = 0;
    // The path the failure names, %1 the holder's pid; nothing where the look sees the holder.
    const char *failsAt = nullptr;
};

void PrintTo(const StarvedLook &c, std::ostream *out)
{
    *out << c.name;
}

class LookIntoProcess : public testing::TestWithParam<StarvedLook> {};

TEST_P(LookIntoProcess, thatRunsOutOfDescriptors_failsNamingWhatItCouldNotRead)
{
    if (!privatelock::isPrivate())
        GTEST_SKIP() << privatelock::whyNot().toStdString();
    PtyLine line;
    ASSERT_TRUE(line.isValid());
    const QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("line"));
    ASSERT_TRUE(QFile(file).open(QIODevice::WriteOnly));
    const QString path = GetParam().onAPty ? line.devicePath() : file;
    const PortHolder holder({PORT_HOLDER_PATH, GetParam().mode, path});
    ASSERT_TRUE(holder.holds());
    const std::optional<systemlookups::Node> node = systemlookups::nodeAt(path);
    ASSERT_TRUE(node);

    std::variant<systemlookups::Sight, systemlookups::LookFailure> look;
    {
        const DescriptorsUsedUp usedUp(GetParam().left);
        ASSERT_TRUE(usedUp.isFull());
        look = systemlookups::lookIntoProcess(holder.pid(), *node);
    }
    if (!GetParam().failsAt) {
        ASSERT_TRUE(std::holds_alternative<systemlookups::Sight>(look));
        EXPECT_EQ(std::get<systemlookups::Sight>(look), systemlookups::Sight::Open);
        return;
    }
    ASSERT_TRUE(std::holds_alternative<systemlookups::LookFailure>(look)) << "the look saw no failure";
    const systemlookups::LookFailure &failure = std::get<systemlookups::LookFailure>(look);
    EXPECT_EQ(failure.error, EMFILE) << std::strerror(failure.error);
    const QRegularExpression failsAt(QString::fromLatin1(GetParam().failsAt).arg(holder.pid()));
    EXPECT_TRUE(failsAt.match(failure.path).hasMatch()) << failure.path.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Holders, LookIntoProcess,
    testing::Values(StarvedLook{.name = "controllingTerminal",
                                .mode = "open",
                                .onAPty = true,
                                .failsAt = "^/proc/%1/stat$"},
                    StarvedLook{.name = "descriptorTable", .mode = "open", .failsAt = "^/proc/%1/fd$"},
                    // One descriptor reads the main thread's table, then holds the list of threads.
                    StarvedLook{.name = "threadsOwnTable",
                                .mode = "thread-table",
                                .left = 1,
                                .failsAt = "^/proc/%1/task/\\d+/fd$"},
                    StarvedLook{.name = "threadsOwnTableWithEnough", .mode = "thread-table", .left = 2}),
    [](const testing::TestParamInfo<StarvedLook> &info) { return info.param.name; });

// An empty /proc, as where none is mounted, lists no process: that is no list of processes.
TEST(ProcessIds, inAnEmptyProc_areAFailure_andInProcIncludeTheCaller)
{
    if (!privatelock::isPrivate())
        GTEST_SKIP() << privatelock::whyNot().toStdString();
    const std::variant<QList<qint64>, systemlookups::LookFailure> listed = systemlookups::processIds();
    ASSERT_TRUE(std::holds_alternative<QList<qint64>>(listed));
    EXPECT_TRUE(std::get<QList<qint64>>(listed).contains(::getpid()));

    if (::mount("kestrow-no-proc", "/proc", "tmpfs", 0, nullptr) != 0)
        GTEST_SKIP() << "/proc cannot be covered here: " << std::strerror(errno);
    const std::variant<QList<qint64>, systemlookups::LookFailure> blind = systemlookups::processIds();
    ::umount2("/proc", MNT_DETACH);
    ASSERT_TRUE(std::holds_alternative<systemlookups::LookFailure>(blind));
    EXPECT_EQ(std::get<systemlookups::LookFailure>(blind).path, "/proc/self");
    EXPECT_EQ(std::get<systemlookups::LookFailure>(blind).error, ENOENT);
}

// How a check run in a process of a PID namespace of its own, under its parent's /proc, ended.
enum class InAnotherPidNamespace { Passed, Failed, NoNamespace };

InAnotherPidNamespace runInAnotherPidNamespace(const std::function<bool()> &check)
{
    constexpr int kPassed = 0;
    constexpr int kFailed = 1;
    constexpr int kNoNamespace = 2;
    const pid_t outer = ::fork();
    if (outer < 0)
        return InAnotherPidNamespace::Failed;
    if (outer == 0) {
        if (::unshare(CLONE_NEWPID) != 0)
            ::_exit(kNoNamespace);
        const pid_t inner = ::fork();
        if (inner == 0)
            ::_exit(check() ? kPassed : kFailed);
        int status = 0;
        ::waitpid(inner, &status, 0);
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : kFailed);
    }
    int status = 0;
    if (::waitpid(outer, &status, 0) != outer || !WIFEXITED(status))
        return InAnotherPidNamespace::Failed;
    switch (WEXITSTATUS(status)) {
    case kPassed: return InAnotherPidNamespace::Passed;
    case kNoNamespace: return InAnotherPidNamespace::NoNamespace;
    default: return InAnotherPidNamespace::Failed;
    }
}

// Such a process finds another pid there as itself: those are not the processes of its own
// namespace.
bool isTheForeignProcFailure(const systemlookups::LookFailure *failure)
{
    return failure && failure->path == u"/proc/self" && failure->error == ESRCH;
}

TEST(ProcessIds, underTheProcOfAnotherPidNamespace_areAFailure)
{
    const InAnotherPidNamespace ended = runInAnotherPidNamespace([] {
        const std::variant<QList<qint64>, systemlookups::LookFailure> listed = systemlookups::processIds();
        return isTheForeignProcFailure(std::get_if<systemlookups::LookFailure>(&listed));
    });
    if (ended == InAnotherPidNamespace::NoNamespace)
        GTEST_SKIP() << "no PID namespace can be made here";
    EXPECT_EQ(ended, InAnotherPidNamespace::Passed) << "the parent's /proc was taken for the namespace's own";
}

// The search for other holders of a line fails there too, rather than find nobody among
// processes that are not this namespace's.
TEST(OtherHolder, underTheProcOfAnotherPidNamespace_isAFailedSearch)
{
    if (!privatelock::isPrivate())
        GTEST_SKIP() << privatelock::whyNot().toStdString();
    const PtyLine line;
    ASSERT_TRUE(line.isValid());
    const InAnotherPidNamespace ended = runInAnotherPidNamespace([&] {
        const otherholders::Look look = otherholders::otherHolder(line.devicePath(), std::nullopt);
        return isTheForeignProcFailure(std::get_if<systemlookups::LookFailure>(&look));
    });
    if (ended == InAnotherPidNamespace::NoNamespace)
        GTEST_SKIP() << "no PID namespace can be made here";
    EXPECT_EQ(ended, InAnotherPidNamespace::Passed)
        << "the search found nobody among another namespace's processes";
}

} // namespace
