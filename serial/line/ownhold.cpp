#include "line/ownhold.h"

#include "line/diagnosis.h"
#include "line/holdrecords.h"
#include "line/otheropens.h"
#include "line/ownholds.h"
#include "line/reasons.h"
#include "system/backgroundwork.h"
#include "system/lockrules.h"
#include "system/otherholders.h"
#include "system/systemlookups.h"
#include "system/ttycalls.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

// What the closing thread undoes, in order. Each part is cleared from the hold's record once it
// is undone; the descriptor just before its close, since the system may give its number to
// another file at once.
struct LineToClose {
    int descriptor = -1;
    int record = -1;
    QByteArray settingsBefore;
    bool madeExclusive = false;
    bool drain = false;
};

// Exclusive mode ends just before the close, the last moment the descriptor allows: the kernel
// holds the line's tty lock through the whole of its close, its wait for output included, so
// no open comes between the two; and a tty that outlives the close, as a pty's does while its
// master is open, would otherwise keep the mode for its next opener.
void closeLine(const LineToClose &line)
{
    if (line.drain)
        ttycalls::drainTransmitter(line.descriptor);
    if (!line.settingsBefore.isEmpty())
        ttycalls::restoreFrame(line.descriptor, line.settingsBefore);
    holdrecords::forgetSettings(line.record);
    if (line.madeExclusive)
        ttycalls::setExclusive(line.descriptor, false);
    holdrecords::forgetExclusive(line.record);
    holdrecords::forgetDescriptor(line.record);
    const OtherOpens::OwnClose closing(line.descriptor);
    ttycalls::closeDevice(line.descriptor);
}

// The tool's lock, or why the line is not the tool's to take.
struct LockTaking {
    std::unique_ptr<lockfiles::OwnLock> lock;
    OwnHold::ReasonText why;
    bool heldByThisProcess = false;
    bool heldByAnotherProgram = false;
};

// The lock rules give the holder; the refusal's text is built here.
LockTaking takeLock(const QString &devicePath)
{
    lockrules::Taking taking = lockrules::takeOwnLock(devicePath);
    if (auto *taken = std::get_if<lockrules::Taken>(&taking))
        return {std::move(taken->lock), {}};
    if (const auto *holder = std::get_if<otherholders::Holder>(&taking))
        return {nullptr, [devicePath, holder = *holder] { return reasons::heldBy(devicePath, holder); },
                holder->kind == otherholders::Holder::Kind::LockOfThisProgram,
                holder->kind == otherholders::Holder::Kind::Process};
    // Another program changed the lock at every try: it is taking the line.
    return {nullptr, [devicePath] { return reasons::inUseByAnotherProgram(devicePath); }, false, true};
}

// The error is read now; the text is built when asked.
OwnHold::ReasonText openFailure(int error, const QString &devicePath)
{
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO: return [devicePath] { return reasons::noSerialDevice(devicePath); };
    // Exclusive mode: another program has the line.
    case EBUSY: return [devicePath] { return reasons::inUseByAnotherProgram(devicePath); };
    case EACCES:
    case EPERM:
        if (const std::optional<systemlookups::NodeGroup> group = systemlookups::groupOf(devicePath))
            return [devicePath, group = *group] { return reasons::permissionDenied(devicePath, group); };
        break;
    default: break;
    }
    const QString systemError = QString::fromLocal8Bit(std::strerror(error));
    return [devicePath, systemError] { return reasons::otherOpenError(devicePath, systemError); };
}

} // namespace

// Each part is recorded for a fatal signal's handler as soon as it is taken.
OwnHold::Taking OwnHold::take(const QString &devicePath)
{
    const int record = holdrecords::record();
    LockTaking locking = takeLock(devicePath);
    if (locking.why) {
        holdrecords::release(record);
        return {nullptr, locking.why, locking.heldByThisProcess, locking.heldByAnotherProgram};
    }
    if (const lockfiles::OwnLock *lock = locking.lock.get())
        holdrecords::keepLock(record, QFile::encodeName(lock->path()), lock->device(), lock->inode());
    std::unique_ptr<OwnHold> hold(new OwnHold(std::move(locking.lock), record));
    hold->m_devicePath = devicePath;
    const int descriptor = ttycalls::openDevice(devicePath);
    if (descriptor < 0) {
        const int error = errno;
        release(std::move(hold));
        return {nullptr, openFailure(error, devicePath), false, error == EBUSY, error == EBUSY};
    }
    hold->m_descriptor = descriptor;
    hold->m_lineDevice = ttycalls::lineDevice(descriptor);
    holdrecords::keepDescriptor(record, descriptor);
    OtherOpens::ownOpened(descriptor);
    // Root opens a line in another program's exclusive mode, and a pty keeps that mode after
    // its holder has gone: the scan for other holders tells the two apart. The mode stays the
    // other's, and the tool never clears it.
    if (ttycalls::isExclusive(descriptor) == false)
        hold->m_madeExclusive = ttycalls::setExclusive(descriptor, true);
    if (hold->m_madeExclusive)
        holdrecords::keepExclusive(record);
    // Programs that mark a line as theirs with flock see it as busy while the tool holds it.
    hold->m_flockRefused = !ttycalls::lockExclusively(descriptor);
    return {std::move(hold), {}};
}

OwnHold::OwnHold(std::unique_ptr<lockfiles::OwnLock> lock, int record)
    : m_lock(std::move(lock)), m_record(record)
{
    OwnHolds::instance().add(*this);
}

OwnHold::~OwnHold()
{
    beginRelease({});
}

void OwnHold::release(std::unique_ptr<OwnHold> hold, std::function<void()> then)
{
    if (hold)
        hold->beginRelease(std::move(then));
    else if (then)
        then();
}

bool OwnHold::isClosing(const QString &devicePath)
{
    return OwnHolds::instance().isClosing(devicePath);
}

void OwnHold::beginRelease(std::function<void()> then)
{
    if (m_released)
        return;
    m_released = true;
    OwnHolds &holds = OwnHolds::instance();
    auto closing = std::make_unique<OwnHolds::Closing>(OwnHolds::Closing{
        std::move(m_lock), m_record, m_lineDevice, m_devicePath, std::move(then), {}, nullptr});
    if (m_descriptor < 0) {
        holds.closedHere(*this, *closing);
        return;
    }
    const LineToClose line{m_descriptor, m_record, m_settingsBefore, m_madeExclusive, m_drainAtRelease};
    closing->closeTime.start();
    // Without an application no event loop hears a thread end, and the system may refuse a
    // thread: the line is then closed on this thread.
    BackgroundWork::Start started;
    if (QCoreApplication::instance())
        started = BackgroundWork::start([line] { closeLine(line); });
    if (!started.work) {
        closeLine(line);
        holds.closedHere(*this, *closing);
        return;
    }
    closing->work = std::move(started.work);
    holds.closeInBackground(*this, std::move(closing));
}

void OwnHold::keepSettingsToRestore()
{
    m_settingsBefore = ttycalls::savedFrame(m_descriptor).value_or(QByteArray());
    holdrecords::keepSettings(m_record, m_settingsBefore);
}
