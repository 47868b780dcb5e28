#include "line/mscomm.h"

#include "devices/brltty.h"
#include "line/devicereturn.h"
#include "line/diagnosis.h"
#include "line/lineopening.h"
#include "line/linerecheck.h"
#include "line/openlines.h"
#include "line/otheropens.h"
#include "line/outputline.h"
#include "line/ownhold.h"
#include "line/ownholds.h"
#include "line/reasons.h"

#include <utility>

namespace {

bool isAway(MSComm::State state)
{
    return state == MSComm::State::Away || state == MSComm::State::Reopening ||
           state == MSComm::State::BackRefused;
}

} // namespace

MSComm::MSComm(SystemRoots roots, QObject *parent) : MSComm(std::move(roots), nullptr, parent) {}

MSComm::MSComm(SystemRoots roots, std::unique_ptr<DeviceFactsSource> facts, QObject *parent)
    : QObject(parent), m_ports(std::move(roots), std::move(facts))
{
    connect(&m_ports, &PortMap::deviceArrived, this, &MSComm::onDeviceArrived);
    connect(&m_ports, &PortMap::changed, this, &MSComm::portEntriesChanged);
}

// Whoever listens, or waits for an open, may be partly destroyed by now, as the window is while
// its children are destroyed.
MSComm::~MSComm()
{
    blockSignals(true);
    m_ports.blockSignals(true);
    m_afterOpening.clear();
    close();
}

std::optional<bool> MSComm::portOpen() const
{
    return m_state != State::Closed && m_state != State::Opening;
}

bool MSComm::setPortOpen(bool open)
{
    if (open) {
        if (m_state != State::Closed)
            return fail(reasons::openAlready());
        return this->open();
    }
    if (m_state == State::Closed)
        return fail(reasons::notOpen());
    close();
    return true;
}

// A refused number is kept as refused, and the next open fails with it.
bool MSComm::setCommPort(qint16 portNumber)
{
    if (m_state != State::Closed)
        return fail(reasons::closeBeforeChoosing());
    m_commPort = portNumber;
    m_commPortReason = portNumber < 1 ? reasons::noSuchPort(portNumber) : QString();
    if (!m_commPortReason.isEmpty())
        return fail(m_commPortReason);
    return true;
}

bool MSComm::setSettings(const QString &settings)
{
    // A refused text is kept as refused, so that the next open fails instead of using old
    // parameters the user no longer sees.
    m_settings = parseSettings(settings);
    if (!m_settings.settings)
        return fail(reasons::settingsRefused(m_settings.fault));
    return true;
}

bool MSComm::setInputMode(InputMode mode)
{
    m_inputMode = mode;
    return true;
}

bool MSComm::setRThreshold(qint16 threshold)
{
    if (threshold < 0)
        return fail(reasons::negativeThreshold());
    m_rThreshold = threshold;
    return true;
}

// Queued, never waited for: what the line does not take now goes out as it drains. A write that
// meets a hang-up returns as a failure; the port handles the hang-up afterwards, from the event
// loop.
bool MSComm::setOutput(const QByteArray &bytes)
{
    if (m_state == State::Open) {
        // Read at the write itself: another program may have opened the line an instant ago.
        if (const std::optional<linerecheck::Refusal> refusal = m_recheck->beforeWrite())
            return failToSend(
                [&] { return reasons::nothingSent(m_opened.device.path, m_opened.settings, *refusal); });
        m_line->send(bytes);
        if (!m_line->isClosed())
            return true;
    }
    if (m_state == State::Closed || m_state == State::Opening)
        return failToSend([] { return reasons::notOpenNothingSent(); });
    return failToSend([&] { return reasons::deviceGoneNothingSent(m_opened.device.path); });
}

QString MSComm::lastError() const
{
    return m_lastError;
}

// A reopen counts as an open: what waits, as a restore clicked meanwhile, runs once it has ended,
// with the line there, or without it when the reopen was refused.
void MSComm::whenOpenEnds(std::function<void()> then)
{
    if (m_state == State::Opening || m_state == State::Reopening)
        m_afterOpening.push_back(std::move(then));
    else
        then();
}

std::unique_ptr<PortMap::Deferral> MSComm::deferDeviceEvents()
{
    return std::make_unique<PortMap::Deferral>(m_ports);
}

QList<devicedescriptions::Entry> MSComm::portEntries()
{
    return devicedescriptions::entries(m_ports.entries());
}

qint64 MSComm::bytesToWrite() const
{
    return m_line ? m_line->bytesToWrite() : 0;
}

LineSettings MSComm::appliedSettings() const
{
    if (!m_line)
        return {};
    return m_line->settings();
}

std::optional<QString> MSComm::absence() const
{
    switch (m_state) {
    case State::Away:
    case State::Reopening: return reasons::deviceGone(m_opened.device.path);
    case State::BackRefused: return reasons::deviceBackNotOpen(m_opened.device.path, m_return->reason());
    case State::Closed:
    case State::Opening:
    case State::Open: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QString> MSComm::sharing() const
{
    if (m_state != State::Open)
        return std::nullopt;
    const std::optional<linerecheck::Refusal> refusal = m_recheck->refusal();
    if (!refusal)
        return std::nullopt;
    return reasons::notSending(m_opened.device.path, m_opened.settings, *refusal);
}

// The number and the settings were judged as they were set; the device behind the number is
// the map's, with its identity, read once.
bool MSComm::open()
{
    // The watch's descriptor comes before anything else the open needs, so that a process out
    // of descriptors is refused here, for that reason, and not halfway for another.
    OtherOpens &otherOpens = watchOfOtherOpens();
    if (!m_commPortReason.isEmpty())
        return refuseOpen([&] { return reasons::noSuchPort(m_commPort); });
    if (!m_settings.settings)
        return refuseOpen([&] { return reasons::settingsRefused(m_settings.fault); });
    const std::optional<PortNumbering::Device> device = m_ports.deviceFor(m_commPort);
    if (!device) {
        const bool brlttyHasClaimedUsb = brltty::hasClaimedUsb(m_ports.roots().sysfsRoot);
        const QList<std::optional<DeviceFacts>> entries = m_ports.entries();
        return refuseOpen(
            [&] { return reasons::noSerialDeviceBehind(m_commPort, brlttyHasClaimedUsb, entries); });
    }
    m_opened = {*device, *m_settings.settings};
    startOpening(device->path, State::Opening, otherOpens);
    return m_state != State::Closed;
}

// Whatever is under way, an open too, ends here; what waited for that open runs after it.
void MSComm::close()
{
    if (m_state == State::Closed)
        return;
    if (m_opening) {
        m_opening->abandon();
        m_opening.reset();
    }
    m_ports.reserveNumberFor(std::nullopt);
    enter(State::Closed);
    runWhatWaitedForTheOpening();
}

// Device events wait while an open is under way: one that came meanwhile is delivered once it
// has ended, and may begin a refused reopen again.
void MSComm::startOpening(const QString &devicePath, State whileUnderWay, OtherOpens &otherOpens)
{
    const bool usersOpen = whileUnderWay == State::Opening;
    const DeviceFacts facts = m_ports.factsOf(devicePath);
    m_opening = LineOpening::start(devicePath, m_opened.settings, otherOpens,
                                   usersOpen ? std::optional(facts) : std::nullopt, facts.ttyDriver);
    if (m_opening->hasEnded()) {
        onOpeningEnded();
        return;
    }
    connect(m_opening.get(), &LineOpening::ended, this, &MSComm::onOpeningEnded);
    m_openingDeferral = std::make_unique<PortMap::Deferral>(m_ports);
    enter(whileUnderWay);
}

// The ended opening is destroyed once the event loop has it back: its own signal may still be
// on the stack, and what runs at its end may begin, and end, another open.
void MSComm::onOpeningEnded()
{
    LineOpening *ended = m_opening.release();
    ended->setParent(this);
    ended->deleteLater();
    const QString devicePath = ended->devicePath();
    const bool refusedByThisProcess = isAway(m_state) && ended->refusedByThisProcess();
    const bool refusedByAnotherProgram = isAway(m_state) && ended->refusedByAnotherProgram();
    endOpening(ended->takeLine(), devicePath, ended->reason());
    // What waited for the opening may have closed the port, or begun another reopen.
    if (!m_return)
        return;
    if (refusedByThisProcess)
        m_return->retryOnceThisProcessCloses(devicePath);
    else if (refusedByAnotherProgram && waitsForDevice())
        m_return->retryOnceAnotherProgramCloses(devicePath);
}

void MSComm::endOpening(std::unique_ptr<OutputLine> line, const QString &devicePath, const QString &reason)
{
    const bool userOpen = m_state == State::Closed || m_state == State::Opening;
    if (line) {
        qCInfo(kestrowPort).noquote() << (userOpen ? "open " : "reopened ") +
                                             diagnosis::deviceFields(m_ports.factsOf(devicePath)) +
                                             " frame=" + diagnosis::frameText(line->settings());
        m_opened.device.path = devicePath;
        m_ports.reserveNumberFor(m_opened.device);
        // An open seen before the frame refused the opening; one after the frame is sharing, as
        // any later open is, and the count read now shows it at once.
        if (m_otherOpens)
            (void)m_otherOpens->count();
        enter(State::Open, std::move(line));
    } else if (userOpen) {
        fail(reason);
        enter(State::Closed);
    } else if (m_return->whenRefused() == DeviceReturn::WhenRefused::Show) {
        qCInfo(kestrowPort).noquote() << "backRefused path=" + devicePath;
        m_return->reopenRefused(reason);
        enter(State::BackRefused);
    } else if (m_state != State::Away) {
        qCInfo(kestrowPort).noquote() << "backRefused path=" + devicePath + " waits=yes";
        enter(State::Away);
    }
    runWhatWaitedForTheOpening();
}

void MSComm::runWhatWaitedForTheOpening()
{
    for (const std::function<void()> &then : std::exchange(m_afterOpening, {}))
        then();
    // The member is empty while the deferral delivers, which may begin another open.
    std::unique_ptr<PortMap::Deferral> ending = std::move(m_openingDeferral);
}

void MSComm::enter(State state, std::unique_ptr<OutputLine> line)
{
    const bool absenceChanges = isAway(m_state) || isAway(state);
    const bool sharedBefore = sharing().has_value();
    m_recheck.reset();
    if (m_line) {
        m_line->disconnect(this);
        // What is queued still goes out, in the background; the lock file stays until it has.
        openlines::finishInBackground(std::move(m_line));
    }
    m_line = std::move(line);
    // Queued: the hang-up may be found inside a write, which ends first.
    if (m_line) {
        connect(m_line.get(), &OutputLine::hungUp, this, &MSComm::onHungUp, Qt::QueuedConnection);
        m_recheck = std::make_unique<LineRecheck>(*m_otherOpens, *m_line, m_opened.settings);
        // Queued: a write may start a search, and ends first.
        connect(m_recheck.get(), &LineRecheck::refusalChanged, this, &MSComm::onSharingChanged,
                Qt::QueuedConnection);
    }
    if (isAway(state) && !m_return) {
        m_return = std::make_unique<DeviceReturn>(m_ports, m_opened.device, m_returnBound);
        connect(m_return.get(), &DeviceReturn::retryDue, this, &MSComm::onRetryDue);
    } else if (!isAway(state) && m_return) {
        // Dropped once the event loop has it back: its own signal may have begun this change.
        m_return->disconnect(this);
        m_return->setParent(this);
        m_return.release()->deleteLater();
    }
    if (state == State::Closed) {
        m_opened = {};
        if (m_otherOpens)
            m_otherOpens->unwatch();
    }
    m_state = state;
    if (absenceChanges)
        emit absenceChanged();
    if (sharedBefore != sharing().has_value())
        emit sharingChanged();
}

bool MSComm::waitsForDevice() const
{
    return m_state == State::Away || m_state == State::BackRefused;
}

// The line is closed already. The port map watches for the device to come back, and the port
// opens it again as soon as it is back; nothing else opens the port.
// The device may have come back before the hang-up was read, as when the tool was stopped
// across both: the scan for it comes now, whatever order the events came in. A node that is
// still the old one, not removed yet, does not open, and the port waits for the device.
void MSComm::onHungUp()
{
    // Delivered late, for a line the port has closed already.
    if (m_state != State::Open || !m_line->isClosed())
        return;
    qCInfo(kestrowPort).noquote() << "away path=" + m_opened.device.path;
    enter(State::Away);
    if (m_otherOpens)
        m_otherOpens->unwatch();
    if (const std::optional<QString> devicePath = m_return->pathIfBack())
        reopen(*devicePath, DeviceReturn::WhenRefused::WaitQuietly);
}

void MSComm::onDeviceArrived(const QString &devicePath)
{
    if (waitsForDevice() && m_return->isSameDevice(devicePath))
        reopen(devicePath, DeviceReturn::WhenRefused::Show);
}

void MSComm::reopen(const QString &devicePath, DeviceReturn::WhenRefused whenRefused,
                    DeviceReturn::Trigger trigger)
{
    qCInfo(kestrowPort).noquote() << "back path=" + devicePath + " was=" + m_opened.device.path;
    m_return->reopenBegins(whenRefused, trigger);
    startOpening(devicePath, State::Reopening, watchOfOtherOpens());
}

// A refused reopen is tried again only while the port still waits for its device, and that
// device is still there.
void MSComm::onRetryDue(const QString &devicePath, DeviceReturn::Trigger trigger)
{
    if (waitsForDevice() && m_return->isBackAt(devicePath))
        reopen(devicePath, m_return->whenRefused(), trigger);
}

// The opening points the watch at its node before it takes the lock; the watch stays there
// while the line is open, and while a reopen that another program refused waits. It is made
// again where the last one had no descriptor.
OtherOpens &MSComm::watchOfOtherOpens()
{
    if (m_otherOpens && m_otherOpens->hasNoDescriptor())
        m_otherOpens.reset();
    if (m_otherOpens)
        return *m_otherOpens;
    m_otherOpens = std::make_unique<OtherOpens>();
    // Queued: the count is read inside a write too, which ends first.
    connect(m_otherOpens.get(), &OtherOpens::sharingChanged, this, &MSComm::onSharingChanged,
            Qt::QueuedConnection);
    connect(
        m_otherOpens.get(), &OtherOpens::otherClosed, this,
        [this] {
            if (m_return)
                m_return->otherProgramClosed();
        },
        Qt::QueuedConnection);
    return *m_otherOpens;
}

void MSComm::onSharingChanged()
{
    if (m_state == State::Open)
        emit sharingChanged();
}

bool MSComm::fail(const QString &reason)
{
    m_lastError = reason;
    return false;
}

bool MSComm::refuseOpen(const std::function<QString()> &reason)
{
    qCInfo(kestrowPort).noquote() << QStringLiteral("refused port=Com%1 reason=").arg(m_commPort) +
                                         diagnosis::quoted(diagnosis::inSourceLanguage(reason));
    return fail(reason());
}

bool MSComm::failToSend(const std::function<QString()> &reason)
{
    qCInfo(kestrowPort).noquote() << "nothingSent reason=" +
                                         diagnosis::quoted(diagnosis::inSourceLanguage(reason));
    return fail(reason());
}
