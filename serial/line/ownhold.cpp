#include "line/ownhold.h"

#include "line/diagnosis.h"
#include "line/holdrecords.h"
#include "line/otheropens.h"
#include "line/reasons.h"
#include "system/backgroundwork.h"
#include "system/lockrules.h"
#include "system/otherholders.h"
#include "system/systemlookups.h"
#include "system/ttycalls.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

namespace {

// A hold whose line closes on a thread of its own; its lock goes, and its record with it, once
// that close has returned.
struct ClosingHold {
    std::unique_ptr<lockfiles::OwnLock> lock;
    int record = -1;
    std::optional<quint64> lineDevice;
    std::function<void()> then;
    QString devicePath;
    QElapsedTimer closing;
    std::unique_ptr<BackgroundWork> work;
};

// Never destroyed: a close still under way at the end of the program stays here, its lock
// with it.
std::vector<std::unique_ptr<ClosingHold>> &closingHolds()
{
    static auto *closing = new std::vector<std::unique_ptr<ClosingHold>>;
    return *closing;
}

// What the close's thread undoes of the hold, in order, each part leaving the record once it
// is undone; the descriptor before its close, whose number the system may give to another
// file at once.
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

// On the thread that took the hold, once its line is closed.
void removeLock(ClosingHold &closing)
{
    closing.lock.reset();
    holdrecords::release(closing.record);
}

// Told before the lock goes, so that the diagnosis never shows a lock gone before its close.
void tellClosed(const ClosingHold &closing)
{
    qCInfo(kestrowPort).noquote() << QStringLiteral("released path=%1 closeMs=%2")
                                         .arg(closing.devicePath)
                                         .arg(closing.closing.elapsed());
}

// What waited for the release may show a message box, whose loop ends other closes meanwhile.
void letGoOf(ClosingHold &closing)
{
    const std::function<void()> then = std::move(closing.then);
    removeLock(closing);
    emit HoldReleases::instance().letGo();
    if (then)
        then();
}

void endClosing(const ClosingHold *ended)
{
    std::vector<std::unique_ptr<ClosingHold>> &closing = closingHolds();
    const auto at =
        std::find_if(closing.begin(), closing.end(), [&](const auto &hold) { return hold.get() == ended; });
    if (at == closing.end())
        return;
    std::unique_ptr<ClosingHold> hold = std::move(*at);
    closing.erase(at);
    // This is the work's own signal.
    hold->work.release()->deleteLater();
    tellClosed(*hold);
    letGoOf(*hold);
}

// Every hold of the process not yet let go. Never destroyed, and its exit handler registered
// with the first hold, before any line exists: handlers run in reverse, so the lines' own
// handler, registered with the first line, has closed theirs before this one runs.
std::set<OwnHold *> &liveHolds()
{
    static auto *holds = new std::set<OwnHold *>;
    static const bool releasedAtExit = std::atexit(OwnHold::releaseEveryHold) == 0;
    Q_UNUSED(releasedAtExit);
    return *holds;
}

// The tool's lock, or why the line is not the tool's to take.
struct LockTaking {
    std::unique_ptr<lockfiles::OwnLock> lock;
    OwnHold::Refusal refusal;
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

// What the system says is looked at now; the text is built when asked.
OwnHold::Refusal openFailure(int error, const QString &devicePath)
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
    if (locking.refusal) {
        holdrecords::release(record);
        return {nullptr, locking.refusal, locking.heldByThisProcess, locking.heldByAnotherProgram};
    }
    if (const lockfiles::OwnLock *lock = locking.lock.get())
        holdrecords::keepLock(record, QFile::encodeName(lock->path()), lock->device(), lock->inode());
    std::unique_ptr<OwnHold> hold(new OwnHold(std::move(locking.lock), record));
    hold->m_devicePath = devicePath;
    const int descriptor = ttycalls::openDevice(devicePath);
    if (descriptor < 0) {
        const int error = errno;
        hold.reset();
        return {nullptr, openFailure(error, devicePath), false, error == EBUSY, error == EBUSY};
    }
    hold->m_descriptor = descriptor;
    hold->m_lineDevice = ttycalls::lineDevice(descriptor);
    holdrecords::keepDescriptor(record, descriptor);
    OtherOpens::ownOpened(descriptor);
    // Root opens a line in another program's exclusive mode, and a pty keeps that mode after
    // its holder has gone: the look for holders tells the two apart. The mode stays the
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
    liveHolds().insert(this);
}

OwnHold::~OwnHold()
{
    release();
}

void OwnHold::letGo(std::unique_ptr<OwnHold> hold, std::function<void()> then)
{
    if (!hold) {
        then();
        return;
    }
    hold->m_afterRelease = std::move(then);
    hold.reset();
}

// A device back under the old one's name is another line, but the old one's lock, still in
// place until its close returns, bears the same name.
bool OwnHold::isClosing(const QString &devicePath)
{
    const std::optional<quint64> line = ttycalls::lineDevice(devicePath);
    const QString lockName = lockfiles::nameFor(devicePath);
    const std::vector<std::unique_ptr<ClosingHold>> &closing = closingHolds();
    return std::any_of(closing.begin(), closing.end(), [&](const auto &hold) {
        return (line && hold->lineDevice == line) ||
               (hold->lock && lockfiles::nameFor(hold->devicePath) == lockName);
    });
}

// What a close leaves of each hold is let go as soon as the close has returned; a close that
// has not, within the bound, keeps its lock.
void OwnHold::releaseEveryHold()
{
    const std::set<OwnHold *> &holds = liveHolds();
    for (OwnHold *hold : std::vector<OwnHold *>(holds.begin(), holds.end()))
        hold->release();
    const QDeadlineTimer deadline(kCloseAtExitBound);
    std::erase_if(closingHolds(), [&](const std::unique_ptr<ClosingHold> &hold) {
        if (!hold->work->waitForEnd(std::chrono::milliseconds(deadline.remainingTime())))
            return false;
        removeLock(*hold);
        return true;
    });
}

void OwnHold::release()
{
    if (m_released)
        return;
    m_released = true;
    liveHolds().erase(this);
    auto closing = std::make_unique<ClosingHold>(ClosingHold{
        std::move(m_lock), m_record, m_lineDevice, std::move(m_afterRelease), m_devicePath, {}, nullptr});
    if (m_descriptor < 0) {
        letGoOf(*closing);
        return;
    }
    const LineToClose line{m_descriptor, m_record, m_settingsBefore, m_madeExclusive, m_drainAtRelease};
    closing->closing.start();
    // Without an application no end of a thread can be heard, and a system that gives no thread
    // gives none: the close is left to this thread then.
    BackgroundWork::Start started;
    if (QCoreApplication::instance())
        started = BackgroundWork::start([line] { closeLine(line); });
    if (!started.work) {
        closeLine(line);
        tellClosed(*closing);
        letGoOf(*closing);
        return;
    }
    const ClosingHold *ended = closing.get();
    QObject::connect(started.work.get(), &BackgroundWork::finished, started.work.get(),
                     [ended] { endClosing(ended); });
    closing->work = std::move(started.work);
    closingHolds().push_back(std::move(closing));
}

// Never destroyed: holds are let go at exit too.
HoldReleases &HoldReleases::instance()
{
    static auto *releases = new HoldReleases;
    return *releases;
}

bool OwnHold::lockIsStillOurs() const
{
    return !m_lock || m_lock->isStillOurs();
}

void OwnHold::keepSettingsToRestore()
{
    m_settingsBefore = ttycalls::savedFrame(m_descriptor).value_or(QByteArray());
    holdrecords::keepSettings(m_record, m_settingsBefore);
}
