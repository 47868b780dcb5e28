#include "devices/devicewatcher.h"

#include <libudev.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <utility>

namespace {

// udevd makes this control socket while it runs.
bool udevRuns()
{
    return ::access("/run/udev/control", F_OK) == 0;
}

} // namespace

DeviceWatcher::DeviceWatcher(const SystemRoots &roots, QObject *parent)
    : QObject(parent), m_deviceDir(roots.deviceDir)
{
    if (!(roots.isTheSystemsOwn() && udevRuns() && watchUdev()))
        watchDirectory();
}

// The notifier goes first, because it watches a descriptor that the monitor or the inotify handle
// owns. What a failed watchUdev() left allocated is released here too.
DeviceWatcher::~DeviceWatcher()
{
    m_notifier.reset();
    if (m_monitor)
        udev_monitor_unref(m_monitor);
    if (m_udev)
        udev_unref(m_udev);
    if (m_inotify >= 0)
        ::close(m_inotify);
}

bool DeviceWatcher::watchUdev()
{
    m_udev = udev_new();
    if (m_udev)
        m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    // The filter has to be in place before receiving is enabled, since enabling is what installs
    // it on the socket.
    if (!m_monitor || udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "tty", nullptr) < 0 ||
        udev_monitor_enable_receiving(m_monitor) < 0)
        return false;
    m_notifier = std::make_unique<QSocketNotifier>(udev_monitor_get_fd(m_monitor), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &DeviceWatcher::readUdev);
    return true;
}

bool DeviceWatcher::watchDirectory()
{
    // Non-blocking, so that the read loop in readDirectory() ends once the queue is empty instead
    // of stalling the event loop.
    m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    constexpr uint32_t kEvents = IN_CREATE | IN_ATTRIB | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM;
    if (m_inotify < 0 || ::inotify_add_watch(m_inotify, m_deviceDir.toLocal8Bit().constData(), kEvents) < 0)
        return false;
    m_notifier = std::make_unique<QSocketNotifier>(m_inotify, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &DeviceWatcher::readDirectory);
    return true;
}

DeviceWatcher::UdevAction DeviceWatcher::udevAction(const char *action)
{
    if (!action)
        return UdevAction::Neither;
    if (std::strcmp(action, "remove") == 0)
        return UdevAction::Left;
    if (std::strcmp(action, "add") == 0 || std::strcmp(action, "change") == 0)
        return UdevAction::Arrived;
    return UdevAction::Neither;
}

void DeviceWatcher::readUdev()
{
    udev_device *device = udev_monitor_receive_device(m_monitor);
    if (!device)
        return;
    const char *action = udev_device_get_action(device);
    const char *node = udev_device_get_devnode(device);
    if (node) {
        const QString path = QString::fromLocal8Bit(node);
        switch (udevAction(action)) {
        case UdevAction::Arrived: emit deviceArrived(path); break;
        case UdevAction::Left: emit deviceLeft(path); break;
        case UdevAction::Neither: break;
        }
    }
    udev_device_unref(device);
}

void DeviceWatcher::readDirectory()
{
    alignas(inotify_event) std::array<char, 4096> buffer{};
    ssize_t length = 0;
    while ((length = ::read(m_inotify, buffer.data(), buffer.size())) > 0) {
        for (ssize_t offset = 0; offset < length;) {
            inotify_event event{};
            std::memcpy(&event, buffer.data() + offset, sizeof event);
            const char *name = buffer.data() + offset + sizeof event;
            // The name is padded and its padding counts in len: a 16-byte header with a len of 16
            // puts the next event 32 bytes on.
            offset += static_cast<ssize_t>(sizeof event + event.len);
            // An event without a name concerns the directory or the watch itself, so there is no
            // device path to tell.
            if (event.len == 0)
                continue;
            const QString path = m_deviceDir + u'/' + QString::fromLocal8Bit(name);
            if ((event.mask & (IN_DELETE | IN_MOVED_FROM)) != 0)
                emit deviceLeft(path);
            else
                emit deviceArrived(path);
        }
    }
}
