#include "system/otherholders.h"

#include "system/ownlock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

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

bool isPid(qint64 value)
{
    return value > 0;
}

struct Scan {
    QString devicePath;
    std::optional<systemlookups::Node> device;
    qint64 self = 0;
    QList<qint64> lockers{};
    // The device's node or /proc/locks could not be read.
    std::optional<LookFailure> failure{};
};

Scan scanOf(const QString &devicePath)
{
    Scan scan{devicePath, systemlookups::nodeAt(devicePath), QCoreApplication::applicationPid()};
    if (!scan.device) {
        scan.failure = LookFailure{devicePath, errno};
        return scan;
    }
    const std::variant<QByteArray, LookFailure> procLocks = systemlookups::fileLocks();
    if (const auto *failure = std::get_if<LookFailure>(&procLocks))
        scan.failure = *failure;
    else
        scan.lockers = otherholders::lockingProcesses(std::get<QByteArray>(procLocks), *scan.device);
    scan.lockers.removeAll(scan.self);
    return scan;
}

// A lock file whose owner lives: the owner holds the line, unless it plainly does not use it.
// One that names no owner, cannot be read or is no file blocks the line too: it may be a
// program's, written in a form not known here, and only the user can tell. A lock of this
// process blocks while a line of this process holds it, unless it is the lock of this open.
std::optional<Holder> heldByLockFile(const Scan &scan, const lockfiles::Found &found,
                                     const QString &thisOpensLock)
{
    switch (found.kind) {
    case lockfiles::Found::Kind::Absent: return std::nullopt;
    case lockfiles::Found::Kind::Unreadable:
        return Holder{.kind = Holder::Kind::LockUnreadable, .lockFile = found.path};
    case lockfiles::Found::Kind::Regular: break;
    default:
        return Holder{.kind = Holder::Kind::LockNotAFile, .lockFile = found.path, .lockKind = found.kind};
    }
    const std::optional<qint64> owner = lockfiles::owner(found.content, systemlookups::pidMax());
    if (!owner)
        return Holder{
            .kind = Holder::Kind::LockNamesNoProcess, .lockFile = found.path, .lockIsUsers = found.usersOwn};
    if (otherholders::isStale(found))
        return std::nullopt;
    if (*owner == scan.self) {
        if (found.path == thisOpensLock)
            return std::nullopt;
        return Holder{.kind = Holder::Kind::LockOfThisProgram, .pid = *owner, .lockFile = found.path};
    }
    const QString name = systemlookups::processName(*owner);
    if (!scan.lockers.contains(*owner) && scan.device &&
        systemlookups::processHasOpen(*owner, *scan.device) == false)
        return Holder{
            Holder::Kind::LockOfUnrelatedProcess, *owner, name, found.path, found.kind, found.usersOwn};
    return Holder{.pid = *owner, .name = name, .lockFile = found.path};
}

// A file the tool ran short of descriptors or memory to read tells nothing of its owner: the
// look failed, and nobody is blamed.
bool isShortOfResources(int error)
{
    return error == EMFILE || error == ENFILE || error == ENOMEM;
}

// Every name of the line in every lock directory; the tool's own lock of this open is where it
// writes one. A directory that could not be read is a look that failed.
otherholders::Look heldByLockFiles(const Scan &scan)
{
    const lockfiles::Survey survey = lockfiles::survey(lockfiles::namesFor(scan.devicePath));
    if (survey.error != 0)
        return LookFailure{survey.unreadDirectory, survey.error};
    const std::optional<QString> directory = lockfiles::writableDirectory();
    const QString thisOpensLock =
        directory ? *directory + u'/' + lockfiles::nameFor(scan.devicePath) : QString();
    for (const lockfiles::Found &found : survey.locks) {
        if (found.kind == lockfiles::Found::Kind::Unreadable && isShortOfResources(found.error))
            return LookFailure{found.path, found.error};
        if (std::optional<Holder> holder = heldByLockFile(scan, found, thisOpensLock))
            return *holder;
    }
    return otherholders::Nobody{};
}

// The lowest pid among the processes that hold the node, and the first look that failed.
struct ProcessesHolding {
    std::optional<qint64> lowest;
    std::optional<LookFailure> failure;
};

// Looked for on several threads at once: one look through every process costs about a third of
// a second beside a thousand processes of a hundred files. Each thread takes the next pid in
// turn, and none looks past a holder already found.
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
    const auto look = [&] {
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
    // make the look faster still, but beside thousands of busy processes they keep the window's
    // thread waiting for tens of milliseconds. A process at its limit of threads looks with
    // those it was given, or on the calling thread alone.
    constexpr unsigned kMostThreads = 8;
    const unsigned count = std::clamp(systemlookups::usableProcessors(), 1U, kMostThreads);
    std::vector<std::thread> threads;
    threads.reserve(count);
    try {
        for (unsigned i = 0; i < count; ++i)
            threads.emplace_back(look);
    } catch (const std::system_error &) {
        look();
    }
    for (std::thread &thread : threads)
        thread.join();
    if (lowest == std::numeric_limits<qint64>::max())
        return {std::nullopt, failure};
    return {qint64(lowest), std::nullopt};
}

} // namespace

QList<qint64> otherholders::lockingProcesses(const QByteArray &procLocks, const systemlookups::Node &node)
{
    // "1: FLOCK  ADVISORY  WRITE 1234 00:05:3 0 EOF"; a line with "->" is a process still waiting.
    const QByteArray id = QByteArray::number(node.fileSystemMajor, 16).rightJustified(2, '0') + ':' +
                          QByteArray::number(node.fileSystemMinor, 16).rightJustified(2, '0') + ':' +
                          QByteArray::number(node.inode);
    QList<qint64> pids;
    for (const QByteArray &line : procLocks.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || fields[1] == "->" || fields[5] != id)
            continue;
        bool ok = false;
        const qint64 pid = fields[4].toLongLong(&ok);
        if (ok && isPid(pid))
            pids.append(pid);
    }
    return pids;
}

// A scan that could not read /proc/locks says so before the lock files are read: whatever kept
// it from reading, such as a table out of descriptors, would make every lock file look
// unreadable too.
otherholders::Look otherholders::otherHolder(const QString &devicePath)
{
    const Scan scan = scanOf(devicePath);
    if (scan.failure)
        return *scan.failure;
    if (Look byLocks = heldByLockFiles(scan); !std::holds_alternative<Nobody>(byLocks))
        return byLocks;
    if (!scan.lockers.isEmpty())
        return Holder{.pid = scan.lockers.first(), .name = systemlookups::processName(scan.lockers.first())};
    const ProcessesHolding processes = processesHolding(*scan.device, scan.self);
    if (processes.lowest)
        return Holder{.pid = *processes.lowest, .name = systemlookups::processName(*processes.lowest)};
    if (processes.failure)
        return *processes.failure;
    return Nobody{};
}

std::optional<Holder> otherholders::lockHolder(const QString &devicePath, const lockfiles::Found &lock)
{
    return heldByLockFile(scanOf(devicePath), lock, {});
}

// The one place a lock is judged stale. A lock naming this process is stale unless one of its
// lines holds that very file: it was left by an earlier process of the same pid, as after a
// container's restart.
bool otherholders::isStale(const lockfiles::Found &lock)
{
    if (lock.kind != lockfiles::Found::Kind::Regular)
        return false;
    const std::optional<qint64> owner = lockfiles::owner(lock.content, systemlookups::pidMax());
    if (!owner)
        return false;
    if (*owner == QCoreApplication::applicationPid())
        return !lockfiles::OwnLock::isHeldByThisProcess(lock);
    return !systemlookups::processExists(*owner);
}
