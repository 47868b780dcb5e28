#pragma once

#include "devices/systemroots.h"

#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <memory>

struct udev;
struct udev_monitor;

// Signals when a device node appears, changes or goes in a device directory. Events are read as
// they arrive, never polled:
//  - on the system's own /dev with udev running, from udev's monitor, whose events come once udev
//    has set the node's group and mode;
//  - otherwise (a container, a test's directory), from an inotify watch on the directory.
class DeviceWatcher final : public QObject {
    Q_OBJECT

public:
    explicit DeviceWatcher(const SystemRoots &roots, QObject *parent = nullptr);
    ~DeviceWatcher() override;

    DeviceWatcher(const DeviceWatcher &) = delete;
    DeviceWatcher &operator=(const DeviceWatcher &) = delete;

    // What a udev event's action means here: "add" and "change" (udev has set the node's group
    // and mode again) are arrivals, "remove" a departure; "bind", "move" and the rest are neither.
    enum class UdevAction { Arrived, Left, Neither };
    static UdevAction udevAction(const char *action);

signals:
    // A device appeared, or its node changed: an open refused before may succeed now.
    void deviceArrived(const QString &devicePath);
    void deviceLeft(const QString &devicePath);

private:
    bool watchUdev();
    bool watchDirectory();
    void readUdev();
    void readDirectory();

    QString m_deviceDir;
    udev *m_udev = nullptr;
    udev_monitor *m_monitor = nullptr;
    int m_inotify = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
