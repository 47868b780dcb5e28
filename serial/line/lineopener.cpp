#include "line/lineopener.h"

#include "devices/modemmanager.h"
#include "line/diagnosis.h"
#include "line/linedrains.h"
#include "line/reasons.h"
#include "system/otherholders.h"
#include "system/ttycalls.h"

#include <cerrno>
#include <cstring>

// What the look's thread writes, and the window's thread reads once it has finished; with
// ModemManager's process and the node's age where no holder is found on a port it probes, as
// an ordinary user cannot see its descriptors.
struct LineOpening::Look {
    otherholders::Look found;
    std::optional<modemmanager::Process> modemManager;
    std::optional<std::chrono::milliseconds> nodeAge;
};

// The tool's own hold comes first, and the look for other holders after it: a program that
// comes after the hold is refused by the kernel or meets the tool's lock and flock, and one
// that came before is found. The line's settings change only once no other holder is found.
std::unique_ptr<LineOpening> LineOpening::start(const QString &devicePath, const LineSettings &settings,
                                                OtherOpens &otherOpens,
                                                const std::optional<DeviceFacts> &suspectProbeOf)
{
    std::unique_ptr<LineOpening> opening(new LineOpening(devicePath, settings, suspectProbeOf));
    const bool watched = otherOpens.watch(devicePath);
    const int watchError = otherOpens.watchError();
    const auto refuseUnwatched = [&] {
        opening->refuse([&] {
            return reasons::watchRefused(devicePath, QString::fromLocal8Bit(std::strerror(watchError)));
        });
    };
    // Out of descriptors, memory or inotify's own limits, nothing else is tried. A node that
    // cannot be watched, as one the user may not read, is the hold's to say why.
    if (!watched &&
        (watchError == EMFILE || watchError == ENFILE || watchError == ENOMEM || watchError == ENOSPC)) {
        refuseUnwatched();
        return opening;
    }
    if (linedrains::isSending(devicePath)) {
        opening->refuse([&] { return reasons::stillSending(devicePath); });
        opening->m_refusedByThisProcess = true;
        return opening;
    }
    OwnHold::Taking taking = OwnHold::take(devicePath);
    if (!taking.hold) {
        // The hold's refusal comes built, in the user's language. ModemManager puts the line in
        // exclusive mode as it probes, and an ordinary user sees no more of it than that.
        const std::optional<modemmanager::Process> modemManager =
            taking.inExclusiveMode && suspectProbeOf && modemmanager::probesPort(*suspectProbeOf)
                ? modemmanager::findProcess()
                : std::nullopt;
        if (modemManager &&
            modemmanager::mayBeProbing(*suspectProbeOf, modemManager, modemmanager::nodeAge(devicePath)))
            opening->refuse([&] { return reasons::modemManagerMayBeProbing(devicePath, modemManager->pid); });
        else
            opening->refuse(taking.refusal);
        opening->m_refusedByThisProcess = taking.heldByThisProcess;
        opening->m_refusedByAnotherProgram = taking.heldByAnotherProgram;
        return opening;
    }
    if (!watched) {
        taking.hold.reset();
        refuseUnwatched();
        return opening;
    }
    opening->m_hold = std::move(taking.hold);
    opening->lookForOtherHolders();
    return opening;
}

LineOpening::LineOpening(QString devicePath, const LineSettings &settings,
                         const std::optional<DeviceFacts> &suspectProbeOf)
    : m_devicePath(std::move(devicePath)), m_settings(settings), m_suspectProbeOf(suspectProbeOf)
{
}

LineOpening::~LineOpening() = default;

void LineOpening::lookForOtherHolders()
{
    m_look = std::make_shared<Look>();
    BackgroundWork::Start started =
        BackgroundWork::start([look = m_look, devicePath = m_devicePath,
                               probed = m_suspectProbeOf && modemmanager::probesPort(*m_suspectProbeOf)] {
            look->found = otherholders::otherHolder(devicePath);
            if (probed && std::holds_alternative<otherholders::Nobody>(look->found)) {
                look->modemManager = modemmanager::findProcess();
                look->nodeAge = modemmanager::nodeAge(devicePath);
            }
        });
    if (!started.work) {
        refuse([&] { return reasons::threadRefused(started.refusal); });
        return;
    }
    m_work = std::move(started.work);
    connect(m_work.get(), &BackgroundWork::finished, this, &LineOpening::onLookFinished);
}

// The work stays until the opening goes: this is its own signal.
void LineOpening::onLookFinished()
{
    if (const auto *holder = std::get_if<otherholders::Holder>(&m_look->found)) {
        refuse([&] { return reasons::heldBy(m_devicePath, *holder); });
        m_refusedByAnotherProgram = holder->kind == otherholders::Holder::Kind::Process;
    } else if (const auto *failure = std::get_if<systemlookups::LookFailure>(&m_look->found)) {
        refuse([&] { return reasons::lookFailed(m_devicePath, *failure); });
    } else if (m_hold->flockRefused() || !m_hold->lockIsStillOurs()) {
        // A hold the look cannot name, or a program that wrote its lock over the tool's.
        refuse([&] { return reasons::inUseByAnotherProgram(m_devicePath); });
        m_refusedByAnotherProgram = true;
    } else if (m_suspectProbeOf &&
               modemmanager::mayBeProbing(*m_suspectProbeOf, m_look->modemManager, m_look->nodeAge)) {
        refuse([&] { return reasons::modemManagerMayBeProbing(m_devicePath, m_look->modemManager->pid); });
    } else {
        applyFrame();
    }
    emit ended();
}

void LineOpening::applyFrame()
{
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
    m_line = std::make_unique<OutputLine>(std::move(m_hold), m_devicePath, *applied);
    m_ended = true;
}

void LineOpening::refuse(const std::function<QString()> &reason)
{
    m_hold.reset();
    m_refusal = reason();
    qCInfo(kestrowPort).noquote() << "refused path=" + m_devicePath +
                                         " reason=" + diagnosis::quoted(diagnosis::inSourceLanguage(reason));
    m_ended = true;
}
