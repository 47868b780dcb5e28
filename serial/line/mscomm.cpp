#include "line/mscomm.h"

#include "devices/brltty.h"
#include "devices/devicescan.h"
#include "line/diagnosis.h"
#include "line/linedrains.h"
#include "line/lineopener.h"
#include "line/otheropens.h"
#include "line/outputline.h"
#include "line/ownhold.h"
#include "line/reasons.h"

#include <utility>

namespace {

bool isAway(MSComm::State state)
{
    return state == MSComm::State::Away || state == MSComm::State::Reopening ||
           state == MSComm::State::BackRefused;
}

} // namespace

MSComm::MSComm(SystemRoots roots, QObject *parent) : QObject(parent), m_ports(std::move(roots))
{
    connect(&m_ports, &PortMap::deviceArrived, this, &MSComm::onDeviceArrived);
    connect(&m_ports, &PortMap::changed, this, &MSComm::portEntriesChanged);
    m_returnBound.setSingleShot(true);
    m_returnBound.setInterval(kReturnBound);
    connect(&m_returnBound, &QTimer::timeout, this, [this] { retryReturn(ReturnRetry::AtBound); });
}

// Whoever listens, or waits for an open, may be half gone by now, as the window is when its
// children go.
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
    m_commPortRefusal = portNumber < 1 ? reasons::noSuchPort(portNumber) : QString();
    if (!m_commPortRefusal.isEmpty())
        return fail(m_commPortRefusal);
    return true;
}

bool MSComm::setSettings(const QString &settings)
{
    // A refused text is kept as refused, so that the next open fails instead of using old
    // parameters the user no longer sees.
    m_settings = parseSettings(settings);
    if (!m_settings.settings)
        return fail(reasons::settingsRefused(m_settings.refusal));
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

// Queued, never waited for: what the line does not take now goes out as it drains. A hang-up
// that the write meets ends the write as the failure it is; the port hears of it afterwards,
// from the event loop.
bool MSComm::setOutput(const QString &text)
{
    if (m_state == State::Open) {
        // Read at the write itself: the line may have been opened by another an instant ago.
        if (m_otherOpens && m_otherOpens->count() > 0)
            return failToSend([&] { return reasons::sharedNothingSent(m_opened.device.path); });
        m_line->send(text.toUtf8());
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

void MSComm::whenOpenEnds(std::function<void()> then)
{
    if (m_state == State::Opening)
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
    case State::BackRefused: return reasons::deviceBackNotOpen(m_opened.device.path, m_backRefusal);
    case State::Closed:
    case State::Opening:
    case State::Open: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QString> MSComm::sharing() const
{
    if (m_state != State::Open || !m_otherOpens || !m_otherOpens->isWatching() ||
        m_otherOpens->lastCount() == 0)
        return std::nullopt;
    return reasons::sharedWithAnotherProgram(m_opened.device.path);
}

// The number and the settings were judged as they were set; the device behind the number is
// the map's, with its identity, read once.
bool MSComm::open()
{
    // The watch's descriptor comes before anything else the open needs, so that a process out
    // of descriptors is refused here, for that reason, and not halfway for another.
    OtherOpens &otherOpens = watchOfOtherOpens();
    if (!m_commPortRefusal.isEmpty())
        return refuseOpen([&] { return reasons::noSuchPort(m_commPort); });
    if (!m_settings.settings)
        return refuseOpen([&] { return reasons::settingsRefused(m_settings.refusal); });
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
    m_opening.reset();
    m_ports.reserveNumberFor(std::nullopt);
    enter(State::Closed);
    runWhatWaitedForTheOpening();
}

// Device events wait while an open is under way: one that came meanwhile is told once it has
// ended, and may open a refused return again.
void MSComm::startOpening(const QString &devicePath, State whileUnderWay, OtherOpens &otherOpens)
{
    m_returnWaitsForOther.reset();
    m_returnBound.stop();
    const bool usersOpen = whileUnderWay == State::Opening;
    m_opening = LineOpening::start(devicePath, m_opened.settings, otherOpens,
                                   usersOpen ? std::optional(m_ports.factsOf(devicePath)) : std::nullopt);
    if (m_opening->hasEnded()) {
        onOpeningEnded();
        return;
    }
    connect(m_opening.get(), &LineOpening::ended, this, &MSComm::onOpeningEnded);
    m_openingDeferral = std::make_unique<PortMap::Deferral>(m_ports);
    enter(whileUnderWay);
}

// The ended open goes once the event loop has it back: its own signal may still be on the stack,
// and what its end delivers may begin, and end, another open.
void MSComm::onOpeningEnded()
{
    LineOpening *ended = m_opening.release();
    ended->setParent(this);
    ended->deleteLater();
    const QString devicePath = ended->devicePath();
    const bool returnWaitsForThisProcess = isAway(m_state) && ended->refusedByThisProcess();
    const bool returnWaitsForAnotherProgram = isAway(m_state) && ended->refusedByAnotherProgram();
    endOpening(ended->takeLine(), devicePath, ended->refusal());
    if (returnWaitsForThisProcess)
        reopenOnceThisProcessLetsGo(devicePath);
    else if (returnWaitsForAnotherProgram)
        reopenOnceAnotherProgramLetsGo(devicePath);
}

void MSComm::endOpening(std::unique_ptr<OutputLine> line, const QString &devicePath, const QString &refusal)
{
    const bool userOpen = m_state == State::Closed || m_state == State::Opening;
    if (line) {
        qCInfo(kestrowPort).noquote() << (userOpen ? "open " : "reopened ") +
                                             diagnosis::deviceFields(m_ports.factsOf(devicePath)) +
                                             " frame=" + diagnosis::frameText(line->settings());
        m_opened.device.path = devicePath;
        m_ports.reserveNumberFor(m_opened.device);
        // A root program may have opened the line while the look ran.
        if (m_otherOpens)
            (void)m_otherOpens->count();
        enter(State::Open, std::move(line));
    } else if (userOpen) {
        fail(refusal);
        enter(State::Closed);
    } else if (m_reopenRefusal == Refusal::Show) {
        qCInfo(kestrowPort).noquote() << "backRefused path=" + devicePath;
        m_backRefusal = refusal;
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
    if (m_line) {
        m_line->disconnect(this);
        // What is queued still goes out, in the background; the device stays held until it has.
        linedrains::finishInBackground(std::move(m_line));
    }
    m_line = std::move(line);
    // Queued: the hang-up may be found inside a write, which ends first.
    if (m_line)
        connect(m_line.get(), &OutputLine::hungUp, this, &MSComm::onHungUp, Qt::QueuedConnection);
    if (state != State::BackRefused)
        m_backRefusal.clear();
    if (state == State::Closed) {
        m_opened = {};
        if (m_otherOpens)
            m_otherOpens->unwatch();
        m_returnWaitsForOther.reset();
        m_returnBound.stop();
    }
    m_state = state;
    if (absenceChanges)
        emit absenceChanged();
    if (sharedBefore != sharing().has_value())
        emit sharingChanged();
}

// The line is closed already. The port map watches for the device's return, and the port
// opens it again the moment it is back; nothing else opens the port.
// Its return may have been told before the hang-up was read, as when the tool was stopped
// across both: it is looked for now, whatever order the events came in. A node that is only
// the old one, not gone yet, does not open, and the port waits for the return.
void MSComm::onHungUp()
{
    // Told late, of a line the port has let go of already.
    if (m_state != State::Open || !m_line->isClosed())
        return;
    qCInfo(kestrowPort).noquote() << "away path=" + m_opened.device.path;
    enter(State::Away);
    if (m_otherOpens)
        m_otherOpens->unwatch();
    for (const QString &devicePath : devicescan::present(m_ports.roots())) {
        if (isOpenedDevice(devicePath)) {
            reopen(devicePath, Refusal::Wait);
            return;
        }
    }
}

void MSComm::onDeviceArrived(const QString &devicePath)
{
    if ((m_state == State::Away || m_state == State::BackRefused) && isOpenedDevice(devicePath))
        reopen(devicePath, Refusal::Show);
}

void MSComm::reopen(const QString &devicePath, Refusal refusal, ReturnRetry retry)
{
    qCInfo(kestrowPort).noquote() << "back path=" + devicePath + " was=" + m_opened.device.path;
    m_reopenRefusal = refusal;
    m_reopenRetry = retry;
    startOpening(devicePath, State::Reopening, watchOfOtherOpens());
}

// A return refused by a hold of this process, as that of the old line still closing, changes
// nothing the port map would tell of: the port tries again once a hold is let go.
void MSComm::reopenOnceThisProcessLetsGo(const QString &devicePath)
{
    const auto once = static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection);
    connect(
        &HoldReleases::instance(), &HoldReleases::letGo, this,
        [this, devicePath] { reopenIfStillBack(devicePath, ReturnRetry::AtReturn); }, once);
}

// Another program's release of a line makes no udev event: the watch on the node stays, and the
// next close by another program tries again, as does the bound, once.
void MSComm::reopenOnceAnotherProgramLetsGo(const QString &devicePath)
{
    if (m_state != State::Away && m_state != State::BackRefused)
        return;
    m_returnWaitsForOther = devicePath;
    if (m_reopenRetry != ReturnRetry::AtBound)
        m_returnBound.start();
}

void MSComm::retryReturn(ReturnRetry retry)
{
    const std::optional<QString> devicePath = std::exchange(m_returnWaitsForOther, std::nullopt);
    m_returnBound.stop();
    if (devicePath)
        reopenIfStillBack(*devicePath, retry);
}

// A waiting return is tried again only while the port still waits for its device, and that
// device is still there.
void MSComm::reopenIfStillBack(const QString &devicePath, ReturnRetry retry)
{
    if (m_state != State::Away && m_state != State::BackRefused)
        return;
    const QStringList present = devicescan::present(m_ports.roots());
    if (present.contains(devicePath) && isOpenedDevice(devicePath))
        reopen(devicePath, m_reopenRefusal, retry);
}

// The opening points the watch at its node before its hold; it stays there while the line is
// open, and while a return that another program refused waits. Made again where the last one
// had no descriptor.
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
        m_otherOpens.get(), &OtherOpens::otherClosed, this, [this] { retryReturn(ReturnRetry::AtClose); },
        Qt::QueuedConnection);
    return *m_otherOpens;
}

void MSComm::onSharingChanged()
{
    if (m_state == State::Open)
        emit sharingChanged();
}

// The same device by its identity where the system knows one, else by its name.
bool MSComm::isOpenedDevice(const QString &devicePath) const
{
    if (m_opened.device.identity)
        return m_ports.deviceAt(devicePath).identity == m_opened.device.identity;
    return devicePath == m_opened.device.path;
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
