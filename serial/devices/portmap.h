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

// Which device each port number stands for, for the life of the tool, following plug and
// unplug. Nothing is read before the first question: the first popup of the list or the first
// open. From then on the device directory is watched, and the map changes as devices come and go.
//
// Its signals never reach a caller halfway through its work: while a Deferral lives, device
// events wait here, and what they change is told once, when the last Deferral ends. The port
// holds one while an open is under way and while the steps after it run, the message box among
// them: the box's own event loop would otherwise deliver device events into the click.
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

    // The device behind a number, as the map knows it now. The first question of all, this or
    // entries(), scans the devices and starts watching them.
    std::optional<PortNumbering::Device> deviceFor(int number);
    // The facts of the device behind each number of the list, nothing where none is.
    QList<std::optional<DeviceFacts>> entries();
    // The open port's device keeps its number while it is away, and takes it along to a path
    // it returns under; nothing once the port closes.
    void reserveNumberFor(const std::optional<PortNumbering::Device> &device);
    // The device at a path as the numbering knows devices, its identity read from sysfs.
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
