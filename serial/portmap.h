#pragma once

#include "devicefactssource.h"
#include "devicewatcher.h"
#include "portnumbering.h"
#include "portresolver.h"

#include <QObject>

#include <map>
#include <memory>
#include <optional>

// Which device each port number stands for, for the life of the tool, following plug and
// unplug. Nothing is read before the first question: the first popup of the list or the first
// open. From then on the device directory is watched, and the map changes as devices come and go.
class PortMap final : public QObject {
    Q_OBJECT

public:
    explicit PortMap(PortResolver resolver, std::unique_ptr<DeviceFactsSource> facts = nullptr,
                     QObject *parent = nullptr);
    ~PortMap() override;

    PortMap(const PortMap &) = delete;
    PortMap &operator=(const PortMap &) = delete;

    const PortResolver &resolver() const { return m_resolver; }

    std::optional<QString> devicePath(int number);
    // The facts of the device behind each number from 1 to `count`, nothing where none is.
    QList<std::optional<DeviceFacts>> entries(int count);
    // The open port's device keeps its number while it is away, and takes it along to a path
    // it returns under; nothing once the port closes.
    void hold(const std::optional<QString> &devicePath);

signals:
    // A device came or went, and a number now stands for another device or for none.
    void changed();
    // A device appeared, or its node changed.
    void deviceArrived(const QString &devicePath);

private:
    void start();
    void rescan();
    void rescanSince(const std::map<int, QString> &before);

    PortResolver m_resolver;
    std::unique_ptr<DeviceFactsSource> m_facts;
    PortNumbering m_numbering;
    std::unique_ptr<DeviceWatcher> m_watcher;
};
