#pragma once

#include "devices/systemroots.h"

#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <memory>

struct udev;
struct udev_monitor;

// Tells when devices come, change or go in a device directory: through udev's monitor where
// udev runs and the tree is the system's own, whose events come once udev has set a node's group and
// mode; else through inotify on the directory, as in a container or a test's own directory.
// Both are read as they arrive, never polled.
class DeviceWatcher final : public QObject {
    Q_OBJECT

public:
    explicit DeviceWatcher(const SystemRoots &roots, QObject *parent = nullptr);
    ~DeviceWatcher() override;

    DeviceWatcher(const DeviceWatcher &) = delete;
    DeviceWatcher &operator=(const DeviceWatcher &) = delete;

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
