#include "portmap.h"

#include "udevfacts.h"

#include <map>
#include <utility>

PortMap::PortMap(PortResolver resolver, std::unique_ptr<DeviceFactsSource> facts, QObject *parent)
    : QObject(parent), m_resolver(std::move(resolver)),
      m_facts(facts ? std::move(facts) : std::make_unique<UdevFacts>())
{
}

PortMap::~PortMap() = default;

std::optional<QString> PortMap::devicePath(int number)
{
    start();
    return m_numbering.deviceFor(number);
}

QList<std::optional<DeviceFacts>> PortMap::entries(int count)
{
    start();
    QList<std::optional<DeviceFacts>> entries;
    for (int number = 1; number <= count; ++number) {
        const std::optional<QString> device = m_numbering.deviceFor(number);
        entries.append(device ? std::optional(m_facts->factsOf(*device)) : std::nullopt);
    }
    return entries;
}

void PortMap::hold(const std::optional<QString> &devicePath)
{
    start();
    const std::map<int, QString> before = m_numbering.numbers();
    m_numbering.hold(devicePath);
    rescanSince(before);
}

// The watch begins before the first scan, so that no device slips between the two. The first
// scan is a change too: the numbers now stand for devices.
void PortMap::start()
{
    if (m_watcher)
        return;
    m_watcher = std::make_unique<DeviceWatcher>(m_resolver.deviceDir());
    connect(m_watcher.get(), &DeviceWatcher::deviceArrived, this, [this](const QString &devicePath) {
        rescan();
        emit deviceArrived(devicePath);
    });
    connect(m_watcher.get(), &DeviceWatcher::deviceLeft, this, &PortMap::rescan);
    m_numbering.update(m_resolver.devices());
    emit changed();
}

void PortMap::rescan()
{
    // A copy: the scan changes the numbering's own map.
    const std::map<int, QString> before = m_numbering.numbers();
    rescanSince(before);
}

// Tells of a change only when a number now stands for another device than it did before.
void PortMap::rescanSince(const std::map<int, QString> &before)
{
    m_numbering.update(m_resolver.devices());
    if (m_numbering.numbers() != before)
        emit changed();
}
