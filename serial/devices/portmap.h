#pragma once

#include "devices/devicefactssource.h"
#include "devices/devicewatcher.h"
#include "devices/portnumbering.h"
#include "devices/systemroots.h"

#include <QObject>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>

// Maps each port number to a device for the life of the tool, following plug and unplug.
//  1. The first call (the list's first popup, or the first open) scans the devices and starts
//     watching the device directory.
//  2. Each device event rescans; `changed` is emitted when a number stands for another device.
//  3. While a Deferral lives, events wait here, and their signals come once the last Deferral
//     ends. The port keeps one during an open and the steps after it: the message box's own
//     event loop would otherwise deliver device events into the middle of the click.
class PortMap final : public QObject {
    Q_OBJECT

public:
    class [[nodiscard]] Deferral {
    public:
        explicit Deferral(PortMap &map);
        ~Deferral();
        Deferral(const Deferral &) = delete;
        Deferral &operator=(const Deferral &) = delete;

    private:
        PortMap &m_map;
    };

    explicit PortMap(SystemRoots roots, std::unique_ptr<DeviceFactsSource> facts = nullptr,
                     QObject *parent = nullptr);
    ~PortMap() override;

    PortMap(const PortMap &) = delete;
    PortMap &operator=(const PortMap &) = delete;

    const SystemRoots &roots() const { return m_roots; }

    // The device behind a number now. The first call of this or entries() scans the devices and
    // starts watching them.
    std::optional<PortNumbering::Device> deviceFor(int number);
    // The facts of the device behind each number of the list, nothing for a number without one.
    QList<std::optional<DeviceFacts>> entries();
    // Reserves the number of the open port's device: the device keeps it while it is away and
    // takes it to the path it returns under. std::nullopt releases it when the port closes.
    void reserveNumberFor(const std::optional<PortNumbering::Device> &device);
    // The device at a path, with its identity read from sysfs.
    PortNumbering::Device deviceAt(const QString &path) const;
    // What the system knows of the device at a path.
    DeviceFacts factsOf(const QString &path) const;

signals:
    // A number now stands for another device, or for none.
    void changed();
    // A device appeared, or its node changed.
    void deviceArrived(const QString &devicePath);

private:
    enum class Tell { Change, Nothing };

    void start(Tell first);
    void rescan();
    void rescanInto(PortNumbering &numbering) const;
    void tellIfChanged(const std::map<int, PortNumbering::Device> &before);
    void onWatcherEvent(const std::optional<QString> &arrived);
    void tellChange();
    bool somethingWaits() const;
    void deliverWaiting();

    SystemRoots m_roots;
    std::unique_ptr<DeviceFactsSource> m_facts;
    PortNumbering m_numbering;
    std::unique_ptr<DeviceWatcher> m_watcher;
    int m_deferrals = 0;
    bool m_rescanWaits = false;
    bool m_changeWaits = false;
    QStringList m_arrivalsWaiting;
};
