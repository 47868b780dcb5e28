#include "line/devicereturn.h"

#include "devices/devicescan.h"
#include "line/ownholds.h"

#include <utility>

DeviceReturn::DeviceReturn(const PortMap &ports, PortNumbering::Device device,
                           std::chrono::milliseconds bound)
    : m_ports(ports), m_device(std::move(device))
{
    m_bound.setSingleShot(true);
    m_bound.setInterval(bound);
    connect(&m_bound, &QTimer::timeout, this, [this] { retryAnotherProgramsRefusal(Trigger::BoundPassed); });
}

std::optional<QString> DeviceReturn::pathIfBack() const
{
    for (const QString &devicePath : devicescan::present(m_ports.roots())) {
        if (isSameDevice(devicePath))
            return devicePath;
    }
    return std::nullopt;
}

bool DeviceReturn::isSameDevice(const QString &devicePath) const
{
    if (m_device.identity)
        return m_ports.deviceAt(devicePath).identity == m_device.identity;
    return devicePath == m_device.path;
}

bool DeviceReturn::isBackAt(const QString &devicePath) const
{
    return devicescan::present(m_ports.roots()).contains(devicePath) && isSameDevice(devicePath);
}

void DeviceReturn::reopenBegins(WhenRefused whenRefused, Trigger trigger)
{
    m_whenRefused = whenRefused;
    m_trigger = trigger;
    m_waitsForOtherProgram.reset();
    m_bound.stop();
}

// Closing a line or removing a lock file of this process changes nothing that the port map
// would report, so the port listens for that instead.
void DeviceReturn::retryOnceThisProcessCloses(const QString &devicePath)
{
    const auto once = static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection);
    connect(
        &OwnHolds::instance(), &OwnHolds::released, this,
        [this, devicePath] { emit retryDue(devicePath, Trigger::DeviceBack); }, once);
}

// Another program's close of the device makes no udev event: the port's watch of the node's
// opens reports it instead.
void DeviceReturn::retryOnceAnotherProgramCloses(const QString &devicePath)
{
    m_waitsForOtherProgram = devicePath;
    if (m_trigger != Trigger::BoundPassed)
        m_bound.start();
}

void DeviceReturn::retryAnotherProgramsRefusal(Trigger trigger)
{
    const std::optional<QString> devicePath = std::exchange(m_waitsForOtherProgram, std::nullopt);
    m_bound.stop();
    if (devicePath)
        emit retryDue(*devicePath, trigger);
}
