#include "system/ownlock.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The files of this process's live locks, by device and inode; the search for other holders
// reads it from another thread. Never destroyed: OwnHold's exit handler still finds it.
struct LiveLocks {
    std::mutex mutex;
    std::vector<std::pair<quint64, quint64>> files;
};

LiveLocks &liveLocks()
{
    static auto *locks = new LiveLocks;
    return *locks;
}

qint64 ownerOf(const lockfiles::Found &found)
{
    return found.kind == lockfiles::Found::Kind::Regular
               ? lockfiles::owner(found.content, std::numeric_limits<qint64>::max()).value_or(0)
               : 0;
}

// The tool's lock, written whole under a name of its own beside the lock's name.
struct Draft {
    QByteArray path;
    quint64 device = 0;
    quint64 inode = 0;
    int error = 0;

    bool isWritten() const { return error == 0; }
};

int openDraft(const QByteArray &path)
{
    return ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
}

Draft writeDraft(const QByteArray &lockPath)
{
    const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid());
    Draft draft{lockPath + ".draft." + pid};
    int descriptor = openDraft(draft.path);
    // A draft left by an earlier process of the same pid is removed. One that another user put
    // there stays, as a sticky directory keeps it: the draft is then written under a name no one
    // can guess.
    if (descriptor < 0 && errno == EEXIST) {
        if (::unlink(draft.path.constData()) != 0)
            draft.path += '.' + QByteArray::number(QRandomGenerator::system()->generate64(), 16);
        descriptor = openDraft(draft.path);
    }
    if (descriptor < 0) {
        draft.error = errno;
        return draft;
    }
    // printf '%10d\n', as UUCP programs write it and read it.
    const QByteArray content = pid.rightJustified(10, ' ') + '\n';
    struct stat info{};
    if (::write(descriptor, content.constData(), std::size_t(content.size())) != content.size() ||
        ::fstat(descriptor, &info) != 0) {
        draft.error = errno != 0 ? errno : EIO;
        ::unlink(draft.path.constData());
    }
    draft.device = info.st_dev;
    draft.inode = info.st_ino;
    ::close(descriptor);
    return draft;
}

} // namespace

// Written under a name of its own first, then linked to the lock's name, which fails when that
// name is taken: the lock appears whole, and a program that writes its pid into it afterwards
// is never overwritten.
lockfiles::OwnLock::Making lockfiles::OwnLock::make(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    const Draft draft = writeDraft(name);
    if (!draft.isWritten())
        return {nullptr, Outcome::Impossible, draft.error};
    const bool linked = ::link(draft.path.constData(), name.constData()) == 0;
    const int linkError = errno;
    // A draft left behind is a second name of the lock; the next draft of this pid removes it.
    ::unlink(draft.path.constData());
    if (!linked)
        return {nullptr, linkError == EEXIST ? Outcome::LockPresent : Outcome::Impossible, linkError};
    return {std::unique_ptr<OwnLock>(new OwnLock(path, draft.device, draft.inode)), Outcome::Made};
}

// After the swap the draft's name holds what stood under the lock's name. It is removed only
// when it is the very file judged stale, naming the same pid; anything else goes back under the
// lock's name in one step, over the tool's lock. A file system that cannot swap (EINVAL) and a
// sticky directory with another user's lock (EPERM) refuse, and nothing is removed by name.
lockfiles::OwnLock::Making lockfiles::OwnLock::replace(const Found &stale)
{
    const QByteArray name = QFile::encodeName(stale.path);
    const Draft draft = writeDraft(name);
    if (!draft.isWritten())
        return {nullptr, Outcome::Impossible, draft.error};
    if (::renameat2(AT_FDCWD, draft.path.constData(), AT_FDCWD, name.constData(), RENAME_EXCHANGE) != 0) {
        const int error = errno;
        ::unlink(draft.path.constData());
        // The stale lock has gone meanwhile, and the name is free.
        if (error == ENOENT)
            return {nullptr, Outcome::Changed, error};
        return {nullptr, Outcome::ReplacementRefused, error};
    }
    const Found swappedOut = read(QFile::decodeName(draft.path));
    const bool isTheJudgedFile = swappedOut.kind == Found::Kind::Regular &&
                                 swappedOut.device == stale.device && swappedOut.inode == stale.inode &&
                                 ownerOf(swappedOut) == ownerOf(stale);
    if (!isTheJudgedFile) {
        if (::rename(draft.path.constData(), name.constData()) != 0)
            return {nullptr, Outcome::ReplacementRefused, errno};
        return {nullptr, Outcome::Changed};
    }
    // The directory let the swap move that file, so it lets the file be removed too; where it
    // still fails, the stale lock goes back and the open is refused.
    if (::unlink(draft.path.constData()) != 0) {
        const int error = errno;
        ::rename(draft.path.constData(), name.constData());
        return {nullptr, Outcome::ReplacementRefused, error};
    }
    return {std::unique_ptr<OwnLock>(new OwnLock(stale.path, draft.device, draft.inode)), Outcome::Made};
}

lockfiles::OwnLock::OwnLock(QString path, quint64 device, quint64 inode)
    : m_path(std::move(path)), m_device(device), m_inode(inode)
{
    LiveLocks &live = liveLocks();
    const std::lock_guard guard(live.mutex);
    live.files.emplace_back(m_device, m_inode);
}

// A program that wrote its own lock over the tool's owns that file now. A lock that cannot be
// removed names a process that is gone once the tool is, and is stale to every program then;
// to this process it is stale as soon as it is removed.
void lockfiles::OwnLock::remove()
{
    if (m_removed)
        return;
    m_removed = true;
    if (isStillOurs())
        ::unlink(QFile::encodeName(m_path).constData());
    LiveLocks &live = liveLocks();
    const std::lock_guard guard(live.mutex);
    const auto at = std::find(live.files.begin(), live.files.end(), std::pair(m_device, m_inode));
    if (at != live.files.end())
        live.files.erase(at);
}

lockfiles::OwnLock::~OwnLock()
{
    remove();
}

// The same file, still naming the tool: a program may also write its pid into it in place.
bool lockfiles::OwnLock::isStillOurs() const
{
    struct stat info{};
    if (::lstat(QFile::encodeName(m_path).constData(), &info) != 0 || info.st_dev != m_device ||
        info.st_ino != m_inode)
        return false;
    return ownerOf(read(m_path)) == QCoreApplication::applicationPid();
}

bool lockfiles::OwnLock::isHeldByThisProcess(const Found &found)
{
    if (ownerOf(found) != QCoreApplication::applicationPid())
        return false;
    LiveLocks &live = liveLocks();
    const std::lock_guard guard(live.mutex);
    return std::find(live.files.begin(), live.files.end(), std::pair(found.device, found.inode)) !=
           live.files.end();
}
