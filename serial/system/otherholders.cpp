#include "system/otherholders.h"

#include "system/lockrules.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using otherholders::Holder;
using systemlookups::LookFailure;

// A file the tool ran short of descriptors or memory to read says nothing about its owner: the
// search failed, and nobody is blamed.
bool isShortOfResources(int error)
{
    return error == EMFILE || error == ENFILE || error == ENOMEM;
}

// Every name of the line in every lock directory. A directory that could not be read is a
// failed search.
otherholders::Look heldByLockFiles(const QString &devicePath, lockrules::LineFacts &line,
                                   const std::optional<QString> &ownLock)
{
    const lockfiles::Survey survey = lockfiles::survey(lockfiles::namesFor(devicePath));
    if (survey.error != 0)
        return LookFailure{survey.unreadDirectory, survey.error};
    for (const lockfiles::Found &found : survey.locks) {
        if (found.kind == lockfiles::Found::Kind::Unreadable && isShortOfResources(found.error))
            return LookFailure{found.path, found.error};
        if (const lockrules::Judgement judgement = lockrules::judge(found, line, ownLock);
            const auto *holder = std::get_if<Holder>(&judgement))
            return *holder;
    }
    return otherholders::Nobody{};
}

// The lowest pid among the processes that hold the node, and the first scan that failed.
struct ProcessesHolding {
    std::optional<qint64> lowest;
    std::optional<LookFailure> failure;
};

// Scanned on several threads at once: one scan of every process costs about a third of a second
// beside a thousand processes of a hundred files. Each thread takes the next pid in turn, and
// none scans past a holder already found.
ProcessesHolding processesHolding(const systemlookups::Node &node, qint64 self)
{
    std::variant<QList<qint64>, LookFailure> listed = systemlookups::processIds();
    if (const auto *failure = std::get_if<LookFailure>(&listed))
        return {std::nullopt, *failure};
    QList<qint64> &pids = std::get<QList<qint64>>(listed);
    std::sort(pids.begin(), pids.end());
    std::atomic<qsizetype> next = 0;
    std::atomic<qint64> lowest = std::numeric_limits<qint64>::max();
    std::mutex failureGuard;
    std::optional<LookFailure> failure;
    const auto scan = [&] {
        systemlookups::yieldToOtherThreads();
        for (qsizetype at = next++; at < pids.size() && pids.at(at) < lowest; at = next++) {
            const qint64 pid = pids.at(at);
            if (pid == self)
                continue;
            const std::variant<systemlookups::Sight, LookFailure> sight =
                systemlookups::lookIntoProcess(pid, node);
            if (const auto *failed = std::get_if<LookFailure>(&sight)) {
                const std::lock_guard guard(failureGuard);
                if (!failure)
                    failure = *failed;
            } else if (std::get<systemlookups::Sight>(sight) == systemlookups::Sight::Open) {
                qint64 known = lowest;
                while (pid < known && !lowest.compare_exchange_weak(known, pid)) {
                }
            }
        }
    };
    // As many threads as the processors this process may use, which taskset or a container
    // may leave fewer than the machine has; they give way to the window's thread. More than 8
    // make the scan faster still, but beside thousands of busy processes they keep the window's
    // thread waiting for tens of milliseconds. A process at its limit of threads scans with
    // those it was given, or on the calling thread alone.
    constexpr unsigned kMostThreads = 8;
    const unsigned count = std::clamp(systemlookups::usableProcessors(), 1U, kMostThreads);
    std::vector<std::thread> threads;
    threads.reserve(count);
    try {
        for (unsigned i = 0; i < count; ++i)
            threads.emplace_back(scan);
    } catch (const std::system_error &) {
        scan();
    }
    for (std::thread &thread : threads)
        thread.join();
    if (lowest == std::numeric_limits<qint64>::max())
        return {std::nullopt, failure};
    return {qint64(lowest), std::nullopt};
}

} // namespace

// A search that could not read /proc/locks fails before the lock files are read: whatever kept
// it from reading, such as a table out of descriptors, would make every lock file look
// unreadable too.
otherholders::Look otherholders::otherHolder(const QString &devicePath, const std::optional<QString> &ownLock)
{
    lockrules::LineFacts line(devicePath);
    if (const std::optional<systemlookups::LookFailure> &failure = line.failure())
        return *failure;
    if (Look byLocks = heldByLockFiles(devicePath, line, ownLock); !std::holds_alternative<Nobody>(byLocks))
        return byLocks;
    if (!line.lockers().isEmpty())
        return Holder{.pid = line.lockers().first(),
                      .name = systemlookups::processName(line.lockers().first())};
    // No process can hold a node that is not there.
    const std::optional<systemlookups::Node> &node = line.node();
    if (!node)
        return Nobody{};
    const ProcessesHolding processes = processesHolding(*node, QCoreApplication::applicationPid());
    if (processes.lowest)
        return Holder{.pid = *processes.lowest, .name = systemlookups::processName(*processes.lowest)};
    if (processes.failure)
        return *processes.failure;
    return Nobody{};
}
