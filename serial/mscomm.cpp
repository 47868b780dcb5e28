#include "mscomm.h"

#include "deviceidentity.h"
#include "linedrains.h"
#include "lineholders.h"
#include "openreasons.h"
#include "outputline.h"
#include "portlist.h"
#include "ttycalls.h"

#include <QFileInfo>

#include <utility>

MSComm::MSComm(PortResolver resolver, QObject *parent) : QObject(parent), m_ports(std::move(resolver))
{
    connect(&m_ports, &PortMap::deviceArrived, this, &MSComm::onDeviceArrived);
}

// Whoever listens may be half gone by now, as the window is when its children go.
MSComm::~MSComm()
{
    blockSignals(true);
    m_ports.blockSignals(true);
    close();
}

std::optional<bool> MSComm::portOpen() const
{
    return m_opened.has_value();
}

bool MSComm::setPortOpen(bool open)
{
    if (open == m_opened.has_value())
        return fail(open ? tr("the port is open already") : tr("the port is not open"));
    if (open)
        return this->open();
    close();
    return true;
}

bool MSComm::setCommPort(qint16 portNumber)
{
    if (m_opened)
        return fail(tr("close the port before choosing another one"));
    m_commPort = portNumber;
    if (portNumber < 1)
        return fail(openreasons::noSuchPort(portNumber));
    return true;
}

bool MSComm::setSettings(const QString &settings)
{
    // A refused text is kept as refused, so that the next open fails instead of using old
    // parameters the user no longer sees.
    m_settings = parseSettings(settings);
    if (!m_settings.settings)
        return fail(openreasons::settingsRefused(m_settings.refusal));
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
        return fail(tr("the receive threshold cannot be negative"));
    m_rThreshold = threshold;
    return true;
}

// Queued, never waited for: what the line does not take now goes out as it drains.
bool MSComm::setOutput(const QString &text)
{
    if (!m_opened)
        return fail(tr("the port is not open; nothing was sent"));
    if (m_line)
        m_line->send(text.toUtf8());
    // The send itself may find the line hung up.
    if (!m_line)
        return fail(openreasons::deviceGoneNothingSent(m_opened->devicePath));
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
    const QSerialPort &port = m_line->port();
    return {port.baudRate(), port.parity(), port.dataBits(), port.stopBits()};
}

std::optional<QString> MSComm::absence() const
{
    if (!m_opened || m_line)
        return std::nullopt;
    if (m_reopenRefusal.isEmpty())
        return openreasons::deviceGone(m_opened->devicePath);
    return openreasons::deviceBackNotOpen(m_opened->devicePath, m_reopenRefusal);
}

bool MSComm::open()
{
    if (m_commPort < 1)
        return fail(openreasons::noSuchPort(m_commPort));
    if (!m_settings.settings)
        return fail(openreasons::settingsRefused(m_settings.refusal));
    const std::optional<QString> device = m_ports.devicePath(m_commPort);
    if (!device)
        return fail(noDeviceBehind(m_commPort));
    if (linedrains::isSending(*device))
        return fail(openreasons::stillSending(*device));
    std::unique_ptr<OutputLine> line = openLine(*device, *m_settings.settings);
    if (!line)
        return false;
    m_opened = Opened{*device, *m_settings.settings,
                      deviceidentity::of(resolver().sysfsRoot(), QFileInfo(*device).fileName())};
    m_ports.hold(*device);
    takeLine(std::move(line));
    return true;
}

// What is queued still goes out, in the background; the device stays held until it has.
void MSComm::close()
{
    const bool wasAway = m_opened && !m_line;
    if (m_opened)
        m_ports.hold(std::nullopt);
    m_opened.reset();
    m_reopenRefusal.clear();
    if (m_line) {
        m_line->disconnect(this);
        linedrains::finishInBackground(std::move(m_line));
    }
    if (wasAway)
        emit absenceChanged();
}

// Everything is checked before QSerialPort::open, which leaves a line half set up (raw and
// exclusive) when it fails part-way.
std::unique_ptr<OutputLine> MSComm::openLine(const QString &devicePath, const LineSettings &line)
{
    // Qt's open would delete a lock file it judges stale, even one whose owner lives.
    if (const std::optional<QString> holder = lineholders::otherHolder(devicePath)) {
        fail(*holder);
        return nullptr;
    }
    auto port = std::make_unique<QSerialPort>();
    port->setPortName(devicePath);
    port->setBaudRate(line.baudRate);
    port->setParity(line.parity);
    port->setDataBits(line.dataBits);
    port->setStopBits(line.stopBits);
    port->setFlowControl(QSerialPort::NoFlowControl);
    // Write-only: a port opened for reading spins on a hung-up line.
    if (!port->open(QIODevice::WriteOnly)) {
        fail(openFailure(*port, devicePath));
        return nullptr;
    }
    // Programs that mark a line as theirs with flock see it as busy while it is open.
    if (!ttycalls::lockExclusively(port->handle())) {
        port->close();
        fail(openreasons::inUseByAnotherProgram(devicePath));
        return nullptr;
    }
    // Drivers may force, round or keep some parameters without a word (a pty forces 8 data
    // bits and no parity): nothing goes out in a frame other than the one typed.
    const std::optional<LineSettings> applied = ttycalls::appliedFrame(port->handle());
    if (!applied || !carriesAsTyped(line, *applied)) {
        port->close();
        fail(applied ? openreasons::lineCannotCarry(line, *applied)
                     : tr("%1: the line's settings could not be read back").arg(devicePath));
        return nullptr;
    }
    return std::make_unique<OutputLine>(std::move(port), devicePath);
}

void MSComm::takeLine(std::unique_ptr<OutputLine> line)
{
    m_line = std::move(line);
    connect(m_line.get(), &OutputLine::hungUp, this, &MSComm::onHungUp);
}

// The line is closed already. The port map watches for the device's return, and the port
// opens it again the moment it is back; nothing else opens the port.
void MSComm::onHungUp()
{
    m_hungUpLine = std::move(m_line);
    m_reopenRefusal.clear();
    emit absenceChanged();
}

void MSComm::onDeviceArrived(const QString &devicePath)
{
    if (!m_opened || m_line || !isOpenedDevice(devicePath))
        return;
    std::unique_ptr<OutputLine> line = openLine(devicePath, m_opened->settings);
    if (line) {
        m_opened->devicePath = devicePath;
        m_ports.hold(devicePath);
        m_reopenRefusal.clear();
        takeLine(std::move(line));
    } else {
        m_reopenRefusal = m_lastError;
    }
    emit absenceChanged();
}

// The same device by its identity where the system knows one, else by its name.
bool MSComm::isOpenedDevice(const QString &devicePath) const
{
    if (m_opened->identity)
        return deviceidentity::of(resolver().sysfsRoot(), QFileInfo(devicePath).fileName()) ==
               m_opened->identity;
    return devicePath == m_opened->devicePath;
}

QString MSComm::noDeviceBehind(qint16 portNumber)
{
    const QString where = QStringLiteral("Com%1").arg(portNumber);
    if (lineholders::brlttyHasClaimedUsb(resolver().sysfsRoot()))
        return openreasons::noSerialDeviceBrltty(where);
    QStringList present;
    const QList<std::optional<DeviceFacts>> entries = m_ports.entries(portlist::kEntryCount);
    for (int number = 1; number <= entries.size(); ++number) {
        if (const std::optional<DeviceFacts> &facts = entries.at(number - 1))
            present.append(openreasons::portIs(number, facts->path, devicefacts::shortDescription(*facts)));
    }
    return openreasons::noSerialDevice(where, present);
}

bool MSComm::fail(const QString &reason)
{
    m_lastError = reason;
    return false;
}

QString MSComm::openFailure(const QSerialPort &port, const QString &devicePath) const
{
    switch (port.error()) {
    case QSerialPort::DeviceNotFoundError: return openreasons::noSerialDevice(devicePath);
    case QSerialPort::PermissionError:
        // Qt gives the same error for a lock, a busy line and a missing permission.
        if (ttycalls::writePermissionDenied(devicePath)) {
            if (const std::optional<ttycalls::NodeGroup> group = ttycalls::groupOf(devicePath))
                return openreasons::permissionDenied(devicePath, *group);
        }
        return openreasons::inUseByAnotherProgram(devicePath);
    default: return QStringLiteral("%1: %2").arg(devicePath, port.errorString());
    }
}
