#include "line/lineopening.h"

#include "devices/modemmanager.h"
#include "line/diagnosis.h"
#include "line/openlines.h"
#include "line/ownholds.h"
#include "line/reasons.h"
#include "settings/driverframes.h"
#include "system/otherholders.h"
#include "system/ttycalls.h"

#include <QPointer>

#include <cerrno>
#include <cstring>

// What the search's thread writes and the window's thread reads once it has finished. Where no
// holder is found on a port that ModemManager probes, also ModemManager's process and the
// node's age: an ordinary user cannot see ModemManager's descriptors.
struct LineOpening::Look {
    otherholders::Look found;
    std::optional<modemmanager::Process> modemManager;
    std::optional<std::chrono::milliseconds> nodeAge;
};

// The tool's own hold comes first and the search for other holders after it: a program that
// opens the device after the hold is refused by the kernel, or finds the tool's lock file and
// flock; one that opened it before is found by the search. The line's settings change only
// once no other holder is found.
std::unique_ptr<LineOpening> LineOpening::start(const QString &devicePath, const LineSettings &settings,
                                                OtherOpens &otherOpens,
                                                const std::optional<DeviceFacts> &suspectProbeOf,
                                                const QString &ttyDriver)
{
    std::unique_ptr<LineOpening> opening(new LineOpening(devicePath, settings, suspectProbeOf, ttyDriver));
    opening->m_otherOpens = &otherOpens;
    opening->m_watched = otherOpens.watch(devicePath);
    opening->m_watchError = otherOpens.watchError();
    // Out of descriptors, memory or inotify watches, nothing else is tried. For a node that
    // cannot be watched for another reason, as one the user may not read, the hold says why.
    const int error = opening->m_watchError;
    if (!opening->m_watched && (error == EMFILE || error == ENFILE || error == ENOMEM || error == ENOSPC)) {
        opening->refuseUnwatched();
        return opening;
    }
    if (openlines::isSending(devicePath)) {
        opening->m_refusedByThisProcess = true;
        opening->refuse([&] { return reasons::stillSending(devicePath); });
        return opening;
    }
    opening->takeHold();
    return opening;
}

// A close of the line that is still under way keeps its lock file: the hold is taken once that
// close has returned. What refused the open is recorded before refuse(), which may end the
// open at once.
void LineOpening::takeHold()
{
    if (OwnHold::isClosing(m_devicePath)) {
        qCInfo(kestrowPort).noquote() << "waits path=" + m_devicePath + " for=close";
        const auto once = static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection);
        connect(&OwnHolds::instance(), &OwnHolds::released, this, &LineOpening::takeHold, once);
        return;
    }
    OwnHold::Taking taking = OwnHold::take(m_devicePath);
    if (!taking.hold) {
        m_refusedByThisProcess = taking.heldByThisProcess;
        m_refusedByAnotherProgram = taking.heldByAnotherProgram;
        // ModemManager puts the line in exclusive mode as it probes, and an ordinary user sees no
        // more of it than that.
        const std::optional<modemmanager::Process> modemManager =
            taking.inExclusiveMode && m_suspectProbeOf && modemmanager::probesPort(*m_suspectProbeOf)
                ? modemmanager::findProcess()
                : std::nullopt;
        if (modemManager &&
            modemmanager::mayBeProbing(*m_suspectProbeOf, modemManager, modemmanager::nodeAge(m_devicePath)))
            refuse([&] { return reasons::modemManagerMayBeProbing(m_devicePath, modemManager->pid); });
        else
            refuse(taking.why);
        return;
    }
    m_hold = std::move(taking.hold);
    if (!m_watched) {
        refuseUnwatched();
        return;
    }
    lookForOtherHolders();
}

void LineOpening::refuseUnwatched()
{
    const QString systemError = QString::fromLocal8Bit(std::strerror(m_watchError));
    refuse([&] { return reasons::watchRefused(m_devicePath, systemError); });
}

LineOpening::LineOpening(QString devicePath, const LineSettings &settings,
                         const std::optional<DeviceFacts> &suspectProbeOf, QString ttyDriver)
    : m_devicePath(std::move(devicePath)), m_settings(settings), m_suspectProbeOf(suspectProbeOf),
      m_ttyDriver(std::move(ttyDriver))
{
}

// The safety net: an open dropped without abandon() releases its hold here.
LineOpening::~LineOpening()
{
    OwnHold::release(std::move(m_hold));
}

void LineOpening::abandon()
{
    OwnHold::release(std::move(m_hold));
}

void LineOpening::lookForOtherHolders()
{
    m_look = std::make_shared<Look>();
    BackgroundWork::Start started =
        BackgroundWork::start([look = m_look, devicePath = m_devicePath, ownLock = m_hold->lockPath(),
                               probed = m_suspectProbeOf && modemmanager::probesPort(*m_suspectProbeOf)] {
            look->found = lineopening::searchForOtherHolders(devicePath, ownLock);
            if (probed && std::holds_alternative<otherholders::Nobody>(look->found)) {
                look->modemManager = modemmanager::findProcess();
                look->nodeAge = modemmanager::nodeAge(devicePath);
            }
        });
    if (!started.work) {
        refuse([&] { return reasons::threadRefused(started.error); });
        return;
    }
    m_work = std::move(started.work);
    connect(m_work.get(), &BackgroundWork::finished, this, &LineOpening::onLookFinished);
}

// The work object stays until the opening is destroyed: this slot runs inside its signal.
void LineOpening::onLookFinished()
{
    if (refuseIfOpenedMeanwhile(m_look->found))
        return;
    if (const auto *holder = std::get_if<otherholders::Holder>(&m_look->found)) {
        m_refusedByAnotherProgram = holder->kind == otherholders::Holder::Kind::Process;
        refuse([&] { return reasons::heldBy(m_devicePath, *holder); });
    } else if (const auto *failure = std::get_if<systemlookups::LookFailure>(&m_look->found)) {
        refuse([&] { return reasons::lookFailed(m_devicePath, *failure); });
    } else if (m_hold->flockRefused() || !m_hold->lockIsStillOurs()) {
        // A holder the search cannot name, or a program that wrote its lock file over the tool's.
        m_refusedByAnotherProgram = true;
        refuse([&] { return reasons::inUseByAnotherProgram(m_devicePath); });
    } else if (m_suspectProbeOf &&
               modemmanager::mayBeProbing(*m_suspectProbeOf, m_look->modemManager, m_look->nodeAge)) {
        refuse([&] { return reasons::modemManagerMayBeProbing(m_devicePath, m_look->modemManager->pid); });
    } else {
        applyFrame();
    }
}

// The settings that the release puts back are read after the last count: read before another
// program's open, they could be put back over that program's own.
void LineOpening::applyFrame()
{
    if (refuseIfOpenedMeanwhile(m_look->found))
        return;
    m_hold->keepSettingsToRestore();
    const int descriptor = m_hold->descriptor();
    if (!ttycalls::applyFrame(descriptor, m_settings)) {
        const QString systemError = QString::fromLocal8Bit(std::strerror(errno));
        refuse([&] { return reasons::otherOpenError(m_devicePath, systemError); });
        return;
    }
    // Drivers may force, round or keep some parameters without a word (a pty forces 8 data
    // bits and no parity): nothing goes out in a frame other than the one typed.
    const std::optional<LineSettings> applied = ttycalls::appliedFrame(descriptor);
    if (!applied) {
        refuse([&] { return reasons::settingsNotReadBack(m_devicePath); });
        return;
    }
    if (!carriesAsTyped(m_settings, *applied)) {
        refuse([&] { return reasons::lineCannotCarry(m_settings, *applied); });
        return;
    }
    // A ch341 or a pl2303 reports the frame asked, while its chip may run another one.
    if (const std::optional<ChipFrame> run = driverframes::chipFrame(m_ttyDriver, *applied);
        run && !driverframes::runsAsTyped(m_settings, *run)) {
        refuse([&] { return reasons::adapterWouldRun(m_settings, *run); });
        return;
    }
    m_line = std::make_unique<OutputLine>(std::move(m_hold), m_devicePath, *applied);
    end();
}

// Past the tool's exclusive mode only root opens the line, and the search may have scanned that
// program's descriptors before it opened: the watch's count decides. The search names the
// program where it found it, else it runs once more to find it.
bool LineOpening::refuseIfOpenedMeanwhile(const otherholders::Look &found)
{
    if (m_otherOpens->count() == 0)
        return false;
    m_refusedByAnotherProgram = true;
    const auto *holder = std::get_if<otherholders::Holder>(&found);
    if (holder && holder->kind == otherholders::Holder::Kind::Process)
        refuse([&] { return reasons::openedWhileChecked(m_devicePath, found); });
    else
        searchForTheOpener();
    return true;
}

// Without a thread for it, the reason names no program.
void LineOpening::searchForTheOpener()
{
    m_opener = std::make_shared<otherholders::Look>();
    BackgroundWork::Start started =
        BackgroundWork::start([opener = m_opener, devicePath = m_devicePath, ownLock = m_hold->lockPath()] {
            *opener = lineopening::searchForOtherHolders(devicePath, ownLock);
        });
    if (!started.work) {
        refuse([&] { return reasons::openedWhileChecked(m_devicePath, otherholders::Nobody{}); });
        return;
    }
    m_openerSearch = std::move(started.work);
    connect(m_openerSearch.get(), &BackgroundWork::finished, this,
            [this] { refuse([&] { return reasons::openedWhileChecked(m_devicePath, *m_opener); }); });
}

void LineOpening::refuse(const std::function<QString()> &reason)
{
    m_reason = reason();
    qCInfo(kestrowPort).noquote() << "refused path=" + m_devicePath +
                                         " reason=" + diagnosis::quoted(diagnosis::inSourceLanguage(reason));
    OwnHold::release(std::move(m_hold), [opening = QPointer<LineOpening>(this)] {
        if (opening)
            opening->end();
    });
}

// Emitted also when the open ends inside start(), before anyone listens; hasEnded() then says
// so.
void LineOpening::end()
{
    m_ended = true;
    emit ended();
}
