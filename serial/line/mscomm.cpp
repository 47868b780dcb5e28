#include "line/mscomm.h"

#include "devices/devicedescriptions.h"
#include "devices/deviceidentity.h"
#include "devices/devicescan.h"
#include "handlers/captions.h"
#include "line/linedrains.h"
#include "line/lineopener.h"
#include "line/outputline.h"
#include "line/reasons.h"
#include "system/otherholders.h"

#include <QFileInfo>

#include <utility>

namespace {

bool isAway(MSComm::State state)
{
    return state == MSComm::State::Away || state == MSComm::State::BackRefused;
}

} // namespace

MSComm::MSComm(SystemRoots roots, QObject *parent) : QObject(parent), m_ports(std::move(roots))
{
    connect(&m_ports, &PortMap::deviceArrived, this, &MSComm::onDeviceArrived);
}

// Whoever listens may be half gone by now, as the window is when its children go.
MSComm::~MSComm()
{
    blockSignals(true);
    m_ports.blockSignals(true);
    m_listing.blockSignals(true);
    close();
}

std::optional<bool> MSComm::portOpen() const
{
    return m_state != State::Closed;
}

bool MSComm::setPortOpen(bool open)
{
    if (open == (m_state != State::Closed))
        return fail(open ? reasons::openAlready() : reasons::notOpen());
    if (open)
        return this->open();
    close();
    return true;
}

bool MSComm::setCommPort(qint16 portNumber)
{
    if (m_state != State::Closed)
        return fail(reasons::closeBeforeChoosing());
    m_commPort = portNumber;
    if (portNumber < 1)
        return fail(reasons::noSuchPort(portNumber));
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

// Queued, never waited for: what the line does not take now goes out as it drains.
bool MSComm::setOutput(const QString &text)
{
    if (m_state == State::Closed)
        return fail(reasons::notOpenNothingSent());
    if (m_state == State::Open)
        m_line->send(text.toUtf8());
    // The send itself may find the line hung up.
    if (m_state != State::Open)
        return fail(reasons::deviceGoneNothingSent(m_opened.devicePath));
    return true;
}

QString MSComm::lastError() const
{
    return m_lastError;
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
    case State::Away: return reasons::deviceGone(m_opened.devicePath);
    case State::BackRefused: return reasons::deviceBackNotOpen(m_opened.devicePath, m_reopenRefusal);
    case State::Closed:
    case State::Open: return std::nullopt;
    }
    return std::nullopt;
}

bool MSComm::open()
{
    if (m_commPort < 1)
        return fail(reasons::noSuchPort(m_commPort));
    if (!m_settings.settings)
        return fail(reasons::settingsRefused(m_settings.refusal));
    // What the open changes in the map is told once it is done, not halfway.
    const PortMap::Deferral deferral(m_ports);
    const std::optional<QString> device = m_ports.devicePath(m_commPort);
    if (!device)
        return fail(noDeviceBehind(m_commPort));
    LineOpening opening = openLine(*device, *m_settings.settings);
    if (!opening.line)
        return fail(opening.refusal);
    m_opened = {*device, *m_settings.settings,
                deviceidentity::of(m_ports.roots().sysfsRoot, QFileInfo(*device).fileName())};
    m_ports.hold(*device);
    enter(State::Open, std::move(opening.line));
    return true;
}

void MSComm::close()
{
    if (m_state == State::Closed)
        return;
    m_ports.hold(std::nullopt);
    enter(State::Closed);
}

void MSComm::enter(State state, std::unique_ptr<OutputLine> line)
{
    const bool absenceChanges = isAway(m_state) || isAway(state);
    if (m_line) {
        m_line->disconnect(this);
        if (state == State::Away)
            m_hungUpLine = std::move(m_line);
        else
            // What is queued still goes out, in the background; the device stays held until it has.
            linedrains::finishInBackground(std::move(m_line));
    }
    m_line = std::move(line);
    if (m_line)
        connect(m_line.get(), &OutputLine::hungUp, this, &MSComm::onHungUp);
    if (state != State::BackRefused)
        m_reopenRefusal.clear();
    if (state == State::Closed)
        m_opened = {};
    m_state = state;
    if (absenceChanges)
        emit absenceChanged();
}

// The line is closed already. The port map watches for the device's return, and the port
// opens it again the moment it is back; nothing else opens the port.
// Its return may have been told before the hang-up was read, as when the tool was stopped
// across both: it is looked for now, whatever order the events came in. A node that is only
// the old one, not gone yet, does not open, and the port waits for the return.
void MSComm::onHungUp()
{
    enter(State::Away);
    for (const QString &devicePath : devicescan::present(m_ports.roots())) {
        if (isOpenedDevice(devicePath) && reopen(devicePath, Refusal::Wait))
            return;
    }
}

void MSComm::onDeviceArrived(const QString &devicePath)
{
    if (isAway(m_state) && isOpenedDevice(devicePath))
        reopen(devicePath, Refusal::Show);
}

bool MSComm::reopen(const QString &devicePath, Refusal refusal)
{
    LineOpening opening = openLine(devicePath, m_opened.settings);
    if (!opening.line) {
        if (refusal == Refusal::Show) {
            m_reopenRefusal = opening.refusal;
            enter(State::BackRefused);
        }
        return false;
    }
    m_opened.devicePath = devicePath;
    m_ports.hold(devicePath);
    enter(State::Open, std::move(opening.line));
    return true;
}

// The same device by its identity where the system knows one, else by its name.
bool MSComm::isOpenedDevice(const QString &devicePath) const
{
    if (m_opened.identity)
        return deviceidentity::of(m_ports.roots().sysfsRoot, QFileInfo(devicePath).fileName()) ==
               m_opened.identity;
    return devicePath == m_opened.devicePath;
}

QString MSComm::noDeviceBehind(qint16 portNumber)
{
    const QString where = captions::portEntry(portNumber);
    if (otherholders::brlttyHasClaimedUsb(m_ports.roots().sysfsRoot))
        return reasons::noSerialDeviceBrltty(where);
    QStringList present;
    const QList<std::optional<DeviceFacts>> entries = m_ports.entries();
    for (int number = 1; number <= entries.size(); ++number) {
        if (const std::optional<DeviceFacts> &facts = entries.at(number - 1))
            present.append(
                reasons::portIs(number, facts->path, devicedescriptions::shortDescription(*facts)));
    }
    return reasons::noSerialDevice(where, present);
}

bool MSComm::fail(const QString &reason)
{
    m_lastError = reason;
    return false;
}
