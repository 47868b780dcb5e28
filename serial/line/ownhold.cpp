#include "line/ownhold.h"

#include "line/reasons.h"
#include "system/otherholders.h"
#include "system/systemlookups.h"
#include "system/ttycalls.h"

#include <QDir>

#include <cerrno>
#include <cstring>

namespace {

OwnHold::Taking refused(const QString &reason)
{
    return {nullptr, reason};
}

// A stale lock, one whose process has gone, is replaced, as UUCP programs do; any other blocks
// the line, and the look for holders names it.
std::unique_ptr<lockfiles::OwnLock> makeOwnLock(const QString &devicePath, bool &blocked)
{
    const QString path =
        QDir(lockfiles::directories().first()).canonicalPath() + u'/' + lockfiles::nameFor(devicePath);
    lockfiles::OwnLock::Outcome outcome = lockfiles::OwnLock::Outcome::Impossible;
    std::unique_ptr<lockfiles::OwnLock> lock = lockfiles::OwnLock::make(path, outcome);
    if (outcome == lockfiles::OwnLock::Outcome::LockPresent && otherholders::isStale(path)) {
        QFile::remove(path);
        lock = lockfiles::OwnLock::make(path, outcome);
    }
    blocked = outcome == lockfiles::OwnLock::Outcome::LockPresent;
    return lock;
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
    bool lockBlocks = false;
    std::unique_ptr<lockfiles::OwnLock> lock = makeOwnLock(devicePath, lockBlocks);
    if (lockBlocks) {
        const std::optional<otherholders::Holder> holder = otherholders::lockHolder(devicePath);
        return refused(holder ? reasons::heldBy(devicePath, *holder)
                              : reasons::inUseByAnotherProgram(devicePath));
    }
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
