#include "system/lockrules.h"

#include <QCoreApplication>

#include <cerrno>
#include <utility>

namespace {

using otherholders::Holder;

bool isPid(qint64 value)
{
    return value > 0;
}

} // namespace

lockrules::LineFacts::LineFacts(QString devicePath) : m_devicePath(std::move(devicePath)) {}

const std::optional<systemlookups::Node> &lockrules::LineFacts::node()
{
    readOnce();
    return m_node;
}

const QList<qint64> &lockrules::LineFacts::lockers()
{
    readOnce();
    return m_lockers;
}

const std::optional<systemlookups::LookFailure> &lockrules::LineFacts::failure()
{
    readOnce();
    return m_failure;
}

// /proc/locks is read only for a node that is there.
void lockrules::LineFacts::readOnce()
{
    if (m_read)
        return;
    m_read = true;
    m_node = systemlookups::nodeAt(m_devicePath);
    if (!m_node) {
        m_failure = systemlookups::LookFailure{m_devicePath, errno};
        return;
    }
    const std::variant<QByteArray, systemlookups::LookFailure> procLocks = systemlookups::fileLocks();
    if (const auto *failure = std::get_if<systemlookups::LookFailure>(&procLocks))
        m_failure = *failure;
    else
        m_lockers = lockingProcesses(std::get<QByteArray>(procLocks), *m_node);
    m_lockers.removeAll(QCoreApplication::applicationPid());
}

// In order:
// 1. A lock file that cannot be read, or is not a regular file, blocks the line: it may be a
//    program's, and only the user can tell.
// 2. So does one that names no process, as one written in a form not known here.
// 3. A lock naming this process blocks the line while it is the very file of a line this
//    process still has open or is still closing, unless it is this open's own lock. Otherwise
//    an earlier process of the same pid left it, as after a container's restart, and it is stale.
// 4. A lock naming a process that has gone is stale.
// 5. A live owner holds the line, unless it plainly does not use it: it holds no lock on the
//    node and does not have it open.
lockrules::Judgement lockrules::judge(const lockfiles::Found &lock, LineFacts &line,
                                      const std::optional<QString> &ownLock)
{
    switch (lock.kind) {
    case lockfiles::Found::Kind::Absent: return Free{};
    case lockfiles::Found::Kind::Unreadable:
        return Holder{.kind = Holder::Kind::LockUnreadable, .lockFile = lock.path};
    case lockfiles::Found::Kind::Regular: break;
    default: return Holder{.kind = Holder::Kind::LockNotAFile, .lockFile = lock.path, .lockKind = lock.kind};
    }
    const std::optional<qint64> owner = lockfiles::owner(lock.content, systemlookups::pidMax());
    if (!owner)
        return Holder{
            .kind = Holder::Kind::LockNamesNoProcess, .lockFile = lock.path, .lockIsUsers = lock.usersOwn};
    if (*owner == QCoreApplication::applicationPid()) {
        if (!lockfiles::OwnLock::isHeldByThisProcess(lock))
            return Stale{};
        if (lock.path == ownLock)
            return Free{};
        return Holder{.kind = Holder::Kind::LockOfThisProgram, .pid = *owner, .lockFile = lock.path};
    }
    if (!systemlookups::processExists(*owner))
        return Stale{};
    const QString name = systemlookups::processName(*owner);
    const std::optional<systemlookups::Node> &node = line.node();
    if (!line.lockers().contains(*owner) && node && systemlookups::processHasOpen(*owner, *node) == false)
        return Holder{
            Holder::Kind::LockOfUnrelatedProcess, *owner, name, lock.path, lock.kind, lock.usersOwn};
    return Holder{.pid = *owner, .name = name, .lockFile = lock.path};
}

// A stale lock is replaced, as UUCP programs do, but never removed by name: only the very file
// judged goes. The line's node and /proc/locks are read only when a live owner must be judged,
// and then once for all the tries.
lockrules::Taking lockrules::takeOwnLock(const QString &devicePath)
{
    const std::optional<QString> directory = lockfiles::writableDirectory();
    if (!directory)
        return Taken{};
    const QString path = *directory + u'/' + lockfiles::nameFor(devicePath);
    LineFacts line(devicePath);
    constexpr int kMostTries = 3;
    lockfiles::Found found = lockfiles::read(path);
    for (int attempt = 0; attempt < kMostTries; ++attempt, found = lockfiles::read(path)) {
        const Judgement judgement = judge(found, line, std::nullopt);
        if (const auto *holder = std::get_if<Holder>(&judgement))
            return *holder;
        using Outcome = lockfiles::OwnLock::Outcome;
        lockfiles::OwnLock::Making making = std::holds_alternative<Free>(judgement)
                                                ? lockfiles::OwnLock::make(path)
                                                : lockfiles::OwnLock::replace(found);
        switch (making.outcome) {
        case Outcome::Made:
        case Outcome::Impossible: return Taken{std::move(making.lock)};
        case Outcome::ReplacementRefused:
            return Holder{.kind = Holder::Kind::LockOfGoneProcess,
                          .pid = lockfiles::owner(found.content, systemlookups::pidMax()).value_or(0),
                          .lockFile = path,
                          .lockIsUsers = found.usersOwn,
                          .error = making.error};
        case Outcome::LockPresent:
        case Outcome::Changed: break;
        }
    }
    // The lock read after the last try either blocks the line or kept changing.
    Judgement last = judge(found, line, std::nullopt);
    if (auto *holder = std::get_if<Holder>(&last))
        return std::move(*holder);
    return KeptChanging{};
}

QList<qint64> lockrules::lockingProcesses(const QByteArray &procLocks, const systemlookups::Node &node)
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
