#include "lineopener.h"

#include "linedrains.h"
#include "lineholders.h"
#include "reasons.h"
#include "systemlookups.h"
#include "ttycalls.h"

namespace {

LineOpening refused(const QString &reason)
{
    return {nullptr, reason};
}

QString openFailure(const QSerialPort &port, const QString &devicePath)
{
    switch (port.error()) {
    case QSerialPort::DeviceNotFoundError: return reasons::noSerialDevice(devicePath);
    case QSerialPort::PermissionError:
        // Qt gives the same error for a lock, a busy line and a missing permission.
        if (systemlookups::writePermissionDenied(devicePath)) {
            if (const std::optional<systemlookups::NodeGroup> group = systemlookups::groupOf(devicePath))
                return reasons::permissionDenied(devicePath, *group);
        }
        return reasons::inUseByAnotherProgram(devicePath);
    default: return reasons::otherOpenError(devicePath, port.errorString());
    }
}

} // namespace

// Everything is checked before QSerialPort::open, which leaves a line half set up (raw and
// exclusive) when it fails part-way.
LineOpening openLine(const QString &devicePath, const LineSettings &settings)
{
    if (linedrains::isSending(devicePath))
        return refused(reasons::stillSending(devicePath));
    // Qt's open would delete a lock file it judges stale, even one whose owner lives.
    if (const std::optional<lineholders::Holder> holder = lineholders::otherHolder(devicePath))
        return refused(reasons::heldBy(devicePath, *holder));
    auto port = std::make_unique<QSerialPort>();
    port->setPortName(devicePath);
    port->setBaudRate(settings.baudRate);
    port->setParity(settings.parity);
    port->setDataBits(settings.dataBits);
    port->setStopBits(settings.stopBits);
    port->setFlowControl(QSerialPort::NoFlowControl);
    // Write-only: a port opened for reading spins on a hung-up line.
    if (!port->open(QIODevice::WriteOnly))
        return refused(openFailure(*port, devicePath));
    // Programs that mark a line as theirs with flock see it as busy while it is open.
    if (!ttycalls::lockExclusively(port->handle()))
        return refused(reasons::inUseByAnotherProgram(devicePath));
    // Drivers may force, round or keep some parameters without a word (a pty forces 8 data
    // bits and no parity): nothing goes out in a frame other than the one typed.
    const std::optional<LineSettings> applied = ttycalls::appliedFrame(port->handle());
    if (!applied)
        return refused(reasons::settingsNotReadBack(devicePath));
    if (!carriesAsTyped(settings, *applied))
        return refused(reasons::lineCannotCarry(settings, *applied));
    return {std::make_unique<OutputLine>(std::move(port), devicePath), {}};
}
