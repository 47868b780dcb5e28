#include "mscomm.h"

#include "lineholders.h"
#include "openreasons.h"
#include "ttycalls.h"

#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>

#include <utility>

MSComm::MSComm(PortResolver resolver, QObject *parent) : QObject(parent), m_resolver(std::move(resolver))
{
    connect(&m_port, &QSerialPort::errorOccurred, this, &MSComm::onPortError);
}

MSComm::~MSComm()
{
    if (m_port.isOpen())
        drainAndClose();
}

std::optional<bool> MSComm::portOpen() const
{
    return m_port.isOpen();
}

bool MSComm::setPortOpen(bool open)
{
    if (open == m_port.isOpen())
        return fail(open ? QStringLiteral("the port is open already")
                         : QStringLiteral("the port is not open"));
    if (open)
        return this->open();
    drainAndClose();
    return true;
}

bool MSComm::setCommPort(qint16 portNumber)
{
    if (m_port.isOpen())
        return fail(QStringLiteral("close the port before choosing another one"));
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
        return fail(QStringLiteral("the receive threshold cannot be negative"));
    m_rThreshold = threshold;
    return true;
}

bool MSComm::setOutput(const QString &text)
{
    if (!m_port.isOpen())
        return fail(QStringLiteral("the port is not open; nothing was sent"));
    const QByteArray bytes = text.toUtf8();
    m_port.write(bytes);
    // Bytes left in Qt's buffer are lost by a close that follows at once.
    return handPendingToKernel();
}

QString MSComm::lastError() const
{
    return m_lastError;
}

LineSettings MSComm::appliedSettings() const
{
    return {m_port.baudRate(), m_port.parity(), m_port.dataBits(), m_port.stopBits()};
}

// Everything is checked before QSerialPort::open, which leaves a line half set up (raw and
// exclusive) when it fails part-way.
bool MSComm::open()
{
    if (m_commPort < 1)
        return fail(openreasons::noSuchPort(m_commPort));
    if (!m_settings.settings)
        return fail(openreasons::settingsRefused(m_settings.refusal));
    const std::optional<QString> device = m_resolver.devicePath(m_commPort);
    if (!device)
        return fail(noDeviceBehind(m_commPort));
    // Qt's open would delete a lock file it judges stale, even one whose owner lives.
    if (const std::optional<QString> holder = lineholders::otherHolder(*device))
        return fail(*holder);

    const LineSettings &line = *m_settings.settings;
    m_port.setPortName(*device);
    m_port.setBaudRate(line.baudRate);
    m_port.setParity(line.parity);
    m_port.setDataBits(line.dataBits);
    m_port.setStopBits(line.stopBits);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    // Write-only: a port opened for reading spins on a hung-up line.
    if (!m_port.open(QIODevice::WriteOnly))
        return fail(openFailure(*device));
    // Programs that mark a line as theirs with flock see it as busy while it is open.
    if (!ttycalls::lockExclusively(m_port.handle())) {
        m_port.close();
        return fail(openreasons::inUseByAnotherProgram(*device));
    }
    // Drivers may force, round or keep some parameters without a word (a pty forces 8 data
    // bits and no parity): nothing goes out in a frame other than the one typed.
    const std::optional<LineSettings> applied = ttycalls::appliedFrame(m_port.handle());
    if (!applied || !carriesAsTyped(line, *applied)) {
        m_port.close();
        return fail(applied ? openreasons::lineCannotCarry(line, *applied)
                            : QStringLiteral("%1: the line's settings could not be read back").arg(*device));
    }
    return true;
}

QString MSComm::noDeviceBehind(qint16 portNumber) const
{
    const QString where = QStringLiteral("Com%1").arg(portNumber);
    if (lineholders::brlttyHasClaimedUsb(m_resolver.sysfsRoot()))
        return openreasons::noSerialDeviceBrltty(where);
    return openreasons::noSerialDevice(where);
}

bool MSComm::fail(const QString &reason)
{
    m_lastError = reason;
    return false;
}

QString MSComm::openFailure(const QString &devicePath) const
{
    switch (m_port.error()) {
    case QSerialPort::DeviceNotFoundError: return openreasons::noSerialDevice(devicePath);
    case QSerialPort::PermissionError:
        // Qt gives the same error for a lock, a busy line and a missing permission.
        if (ttycalls::writePermissionDenied(devicePath)) {
            if (const std::optional<ttycalls::NodeGroup> group = ttycalls::groupOf(devicePath))
                return openreasons::permissionDenied(devicePath, *group);
        }
        return openreasons::inUseByAnotherProgram(devicePath);
    default: return QStringLiteral("%1: %2").arg(devicePath, m_port.errorString());
    }
}

bool MSComm::handPendingToKernel()
{
    const QDeadlineTimer deadline(kWriteTimeout);
    while (m_port.bytesToWrite() > 0) {
        // The deadline is at most kWriteTimeout away, so its milliseconds fit an int.
        const auto left = static_cast<int>(deadline.remainingTime());
        if (deadline.hasExpired() || !m_port.waitForBytesWritten(left))
            return fail(QStringLiteral("%1: the write did not complete (%2)")
                            .arg(m_port.portName(), m_port.errorString()));
    }
    return true;
}

// Closing restores the line's old settings, so what is still queued in the kernel would leave
// at the old baud rate. The wait is bounded by the time the queue needs on the wire.
void MSComm::waitUntilSent()
{
    const int descriptor = m_port.handle();
    std::optional<int> queued = ttycalls::queuedOutputBytes(descriptor);
    if (!queued)
        return;
    constexpr int kBitsPerFrame = 12;
    const auto wireTime = std::chrono::milliseconds(static_cast<qint64>(*queued) * kBitsPerFrame * 1000 /
                                                    std::max(m_port.baudRate(), 1));
    const QDeadlineTimer deadline(2 * wireTime + kDrainMargin);
    while (queued.value_or(0) > 0 && !deadline.hasExpired()) {
        QThread::msleep(1);
        queued = ttycalls::queuedOutputBytes(descriptor);
    }
    // The queue is empty; the drain now only waits for the transmitter itself.
    if (queued == 0)
        ttycalls::drainTransmitter(descriptor);
}

void MSComm::drainAndClose()
{
    handPendingToKernel();
    waitUntilSent();
    m_port.close();
}

// A write that fails on a hung-up line leaves Qt's write notifier armed, and it fires in a
// loop; dropping the pending output disarms it. The port stays open until it is closed.
// The flush inside clear() fails on a hung-up line too and reports that here, hence the guard.
void MSComm::onPortError(QSerialPort::SerialPortError error)
{
    if (m_droppingOutput || (error != QSerialPort::WriteError && error != QSerialPort::ResourceError))
        return;
    m_lastError = QStringLiteral("%1: %2").arg(m_port.portName(), m_port.errorString());
    m_droppingOutput = true;
    m_port.clear(QSerialPort::Output);
    m_droppingOutput = false;
}
