#include "system/otherholders.h"

#include "system/ownlock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>
#include <vector>

namespace {

using otherholders::Holder;

bool isPid(qint64 value)
{
    return value > 0;
}

struct Scan {
    QString devicePath;
    std::optional<systemlookups::Node> device;
    qint64 self = 0;
    QList<qint64> lockers{};
};

Scan scanOf(const QString &devicePath)
{
    Scan scan{devicePath, systemlookups::nodeAt(devicePath), QCoreApplication::applicationPid()};
    QFile procLocks(QStringLiteral("/proc/locks"));
    if (scan.device && procLocks.open(QIODevice::ReadOnly))
        scan.lockers = otherholders::lockingProcesses(procLocks.readAll(), *scan.device);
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

// Every name of the line in every lock directory; the tool's own lock of this open is where it
// writes one.
std::optional<Holder> heldByLockFiles(const Scan &scan)
{
    const lockfiles::Survey survey = lockfiles::survey(lockfiles::namesFor(scan.devicePath));
    if (survey.error != 0)
        return Holder{.kind = Holder::Kind::LockDirectoryUnreadable,
                      .lockFile = survey.unreadDirectory,
                      .error = survey.error};
    const std::optional<QString> directory = lockfiles::writableDirectory();
    const QString thisOpensLock =
        directory ? *directory + u'/' + lockfiles::nameFor(scan.devicePath) : QString();
    for (const lockfiles::Found &found : survey.locks) {
        if (std::optional<Holder> holder = heldByLockFile(scan, found, thisOpensLock))
            return holder;
    }
    return std::nullopt;
}

// The lowest pid among the processes that hold the node, looked for on several threads at
// once: one look through every process costs about a third of a second beside a thousand
// processes of a hundred files. Each thread takes the next pid in turn, and none looks past a
// holder already found.
std::optional<qint64> lowestProcessHolding(const systemlookups::Node &node, qint64 self)
{
    QList<qint64> pids = systemlookups::processIds();
    std::sort(pids.begin(), pids.end());
    std::atomic<qsizetype> next = 0;
    std::atomic<qint64> lowest = std::numeric_limits<qint64>::max();
    const auto look = [&] {
        systemlookups::yieldToOtherThreads();
        for (qsizetype at = next++; at < pids.size() && pids.at(at) < lowest; at = next++) {
            const qint64 pid = pids.at(at);
            if (pid != self && systemlookups::processHasOpen(pid, node) == true) {
                qint64 known = lowest;
                while (pid < known && !lowest.compare_exchange_weak(known, pid)) {
                }
            }
        }
    };
    // As many threads as the processors this process may use, which taskset or a container
    // may leave fewer than the machine has; they give way to the window's thread.
    constexpr unsigned kMostThreads = 8;
    const unsigned count = std::clamp(systemlookups::usableProcessors(), 1U, kMostThreads);
    std::vector<std::thread> threads;
    threads.reserve(count);
    for (unsigned i = 0; i < count; ++i)
        threads.emplace_back(look);
    for (std::thread &thread : threads)
        thread.join();
    if (lowest == std::numeric_limits<qint64>::max())
        return std::nullopt;
    return qint64(lowest);
}

} // namespace

bool otherholders::brlttyHasClaimedUsb(const QString &sysfsRoot)
{
    // brltty reads its USB devices through usbfs, so their interfaces show that driver.
    const QDir interfaces(sysfsRoot + QStringLiteral("/bus/usb/devices"));
    const QStringList entries =
        interfaces.entryList({QStringLiteral("*:*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    const bool claimed = std::any_of(entries.begin(), entries.end(), [&](const QString &entry) {
        return QFileInfo(QFile::symLinkTarget(interfaces.filePath(entry + QStringLiteral("/driver"))))
                   .fileName() == u"usbfs";
    });
    if (!claimed)
        return false;
    const QList<qint64> pids = systemlookups::processIds();
    return std::any_of(pids.begin(), pids.end(),
                       [](qint64 pid) { return systemlookups::processName(pid) == u"brltty"; });
}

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

std::optional<Holder> otherholders::otherHolder(const QString &devicePath)
{
    const Scan scan = scanOf(devicePath);
    if (!scan.device)
        return std::nullopt;
    if (std::optional<Holder> holder = heldByLockFiles(scan))
        return holder;
    if (!scan.lockers.isEmpty())
        return Holder{.pid = scan.lockers.first(), .name = systemlookups::processName(scan.lockers.first())};
    if (const std::optional<qint64> pid = lowestProcessHolding(*scan.device, scan.self))
        return Holder{.pid = *pid, .name = systemlookups::processName(*pid)};
    return std::nullopt;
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
