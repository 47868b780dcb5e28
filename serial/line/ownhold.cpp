#include "line/ownhold.h"

#include "line/reasons.h"
#include "system/otherholders.h"
#include "system/systemlookups.h"
#include "system/ttycalls.h"

#include <cerrno>
#include <cstring>

namespace {

OwnHold::Taking refused(const QString &reason)
{
    return {nullptr, reason};
}

// The tool's lock, or why the line is not the tool's to take.
struct LockTaking {
    std::unique_ptr<lockfiles::OwnLock> lock;
    QString refusal;
    bool heldByThisProcess = false;
};

LockTaking refusalFor(const QString &devicePath, const lockfiles::Found &lock)
{
    const std::optional<otherholders::Holder> holder = otherholders::lockHolder(devicePath, lock);
    if (!holder)
        return {nullptr, reasons::inUseByAnotherProgram(devicePath)};
    return {nullptr, reasons::heldBy(devicePath, *holder),
            holder->kind == otherholders::Holder::Kind::LockOfThisProgram};
}

// A stale lock, one whose process has gone, is replaced as UUCP programs do, but never removed
// by name: only the file read and judged here goes. Any other lock blocks the line. Where no lock
// directory can be written the line's exclusive mode and flock must do. The lock is read again
// only when another program changed it meanwhile.
LockTaking takeOwnLock(const QString &devicePath)
{
    const std::optional<QString> directory = lockfiles::writableDirectory();
    if (!directory)
        return {};
    const QString path = *directory + u'/' + lockfiles::nameFor(devicePath);
    constexpr int kMostTries = 3;
    lockfiles::Found found = lockfiles::read(path);
    for (int attempt = 0; attempt < kMostTries; ++attempt, found = lockfiles::read(path)) {
        using Outcome = lockfiles::OwnLock::Outcome;
        const bool free = found.kind == lockfiles::Found::Kind::Absent;
        if (!free && !otherholders::isStale(found))
            return refusalFor(devicePath, found);
        lockfiles::OwnLock::Making making =
            free ? lockfiles::OwnLock::make(path) : lockfiles::OwnLock::replace(found);
        switch (making.outcome) {
        case Outcome::Made:
        case Outcome::Impossible: return {std::move(making.lock), {}};
        case Outcome::ReplacementRefused: {
            otherholders::Holder holder{
                .kind = otherholders::Holder::Kind::LockOfGoneProcess,
                .pid = lockfiles::owner(found.content, systemlookups::pidMax()).value_or(0),
                .lockFile = path,
                .lockIsUsers = found.usersOwn,
                .error = making.error};
            return {nullptr, reasons::heldBy(devicePath, holder)};
        }
        case Outcome::LockPresent:
        case Outcome::Changed: break;
        }
    }
    return refusalFor(devicePath, found);
}

QString openFailure(int error, const QString &devicePath)
{
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO: return reasons::noSerialDevice(devicePath);
    // Exclusive mode: another program has the line.
    case EBUSY: return reasons::inUseByAnotherProgram(devicePath);
    case EACCES:
    case EPERM:
        if (const std::optional<systemlookups::NodeGroup> group = systemlookups::groupOf(devicePath))
            return reasons::permissionDenied(devicePath, *group);
        break;
    default: break;
    }
    return reasons::otherOpenError(devicePath, QString::fromLocal8Bit(std::strerror(error)));
}

} // namespace

OwnHold::Taking OwnHold::take(const QString &devicePath)
{
    LockTaking locking = takeOwnLock(devicePath);
    if (!locking.refusal.isEmpty())
        return {nullptr, locking.refusal, locking.heldByThisProcess};
    std::unique_ptr<lockfiles::OwnLock> lock = std::move(locking.lock);
    const int descriptor = ttycalls::openDevice(devicePath);
    if (descriptor < 0)
        return refused(openFailure(errno, devicePath));
    std::unique_ptr<OwnHold> hold(new OwnHold(std::move(lock), descriptor));
    // Root opens a line in another program's exclusive mode, and a pty keeps that mode after
    // its holder has gone: the look for holders tells the two apart. The mode stays the
    // other's, and the tool never clears it.
    if (ttycalls::isExclusive(descriptor) == false)
        hold->m_madeExclusive = ttycalls::setExclusive(descriptor, true);
    // Programs that mark a line as theirs with flock see it as busy while the tool holds it.
    hold->m_flockRefused = !ttycalls::lockExclusively(descriptor);
    return {std::move(hold), {}};
}

OwnHold::OwnHold(std::unique_ptr<lockfiles::OwnLock> lock, int descriptor)
    : m_lock(std::move(lock)), m_descriptor(descriptor)
{
}

OwnHold::~OwnHold()
{
    if (!m_settingsBefore.isEmpty())
        ttycalls::restoreFrame(m_descriptor, m_settingsBefore);
    if (m_madeExclusive)
        ttycalls::setExclusive(m_descriptor, false);
    ttycalls::closeDevice(m_descriptor);
}

bool OwnHold::lockIsStillOurs() const
{
    return !m_lock || m_lock->isStillOurs();
}

void OwnHold::keepSettingsToRestore()
{
    m_settingsBefore = ttycalls::savedFrame(m_descriptor).value_or(QByteArray());
}
