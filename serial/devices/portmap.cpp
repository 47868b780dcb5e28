#include "devices/portmap.h"

#include "devices/deviceidentity.h"
#include "devices/devicescan.h"
#include "devices/diagnosis.h"
#include "devices/udevfacts.h"

#include <QFileInfo>

#include <utility>

PortMap::Deferral::Deferral(PortMap &map) : m_map(map)
{
    ++m_map.m_deferrals;
}

// The last Deferral delivers while it is still counted, so that changes made by the delivery
// itself, or arriving in a nested event loop during it, are delivered in the same round.
PortMap::Deferral::~Deferral()
{
    while (m_map.m_deferrals == 1 && m_map.somethingWaits())
        m_map.deliverWaiting();
    --m_map.m_deferrals;
}

PortMap::PortMap(SystemRoots roots, std::unique_ptr<DeviceFactsSource> facts, QObject *parent)
    : QObject(parent), m_roots(std::move(roots)),
      m_facts(facts ? std::move(facts) : std::make_unique<UdevFacts>(m_roots))
{
}

PortMap::~PortMap() = default;

std::optional<PortNumbering::Device> PortMap::deviceFor(int number)
{
    start(Tell::Change);
    return m_numbering.deviceFor(number);
}

// The caller reads the entries now, so the first scan emits no `changed`.
QList<std::optional<DeviceFacts>> PortMap::entries()
{
    start(Tell::Nothing);
    QList<std::optional<DeviceFacts>> entries;
    for (int number = 1; number <= kPortCount; ++number) {
        const std::optional<PortNumbering::Device> device = m_numbering.deviceFor(number);
        entries.append(device ? std::optional(m_facts->factsOf(device->path)) : std::nullopt);
    }
    return entries;
}

// A reservation changes only the reserved device's entries, so the devices are not scanned again.
void PortMap::reserveNumberFor(const std::optional<PortNumbering::Device> &device)
{
    start(Tell::Change);
    const std::map<int, PortNumbering::Device> before = m_numbering.numbers();
    m_numbering.reserveNumberFor(device);
    tellIfChanged(before);
}

PortNumbering::Device PortMap::deviceAt(const QString &path) const
{
    return {path, deviceidentity::of(m_roots.sysfsRoot, QFileInfo(path).fileName())};
}

DeviceFacts PortMap::factsOf(const QString &path) const
{
    return m_facts->factsOf(path);
}

// The watch begins before the first scan, so that no device slips between the two.
void PortMap::start(Tell first)
{
    if (m_watcher)
        return;
    m_watcher = std::make_unique<DeviceWatcher>(m_roots);
    connect(m_watcher.get(), &DeviceWatcher::deviceArrived, this, [this](const QString &devicePath) {
        qCInfo(kestrowDevices).noquote() << "arrived path=" + devicePath;
        onWatcherEvent(devicePath);
    });
    connect(m_watcher.get(), &DeviceWatcher::deviceLeft, this, [this](const QString &devicePath) {
        qCInfo(kestrowDevices).noquote() << "left path=" + devicePath;
        onWatcherEvent(std::nullopt);
    });
    rescanInto(m_numbering);
    if (first == Tell::Change)
        tellChange();
}

// Emits `changed` only when a number now stands for another device than before.
void PortMap::rescan()
{
    // A copy: the scan changes the numbering's own map.
    const std::map<int, PortNumbering::Device> before = m_numbering.numbers();
    rescanInto(m_numbering);
    tellIfChanged(before);
}

void PortMap::rescanInto(PortNumbering &numbering) const
{
    QList<PortNumbering::Device> present;
    for (const QString &path : devicescan::present(m_roots))
        present.append(deviceAt(path));
    numbering.update(present);
}

void PortMap::tellIfChanged(const std::map<int, PortNumbering::Device> &before)
{
    if (m_numbering.numbers() != before)
        tellChange();
}

void PortMap::onWatcherEvent(const std::optional<QString> &arrived)
{
    const Deferral deferral(*this);
    m_rescanWaits = true;
    if (arrived && !m_arrivalsWaiting.contains(*arrived))
        m_arrivalsWaiting.append(*arrived);
}

void PortMap::tellChange()
{
    const Deferral deferral(*this);
    m_changeWaits = true;
}

bool PortMap::somethingWaits() const
{
    return m_rescanWaits || m_changeWaits || !m_arrivalsWaiting.isEmpty();
}

// The port may reopen an arrived device and reserve its number, which changes the numbers again;
// that change is signalled in the same round.
void PortMap::deliverWaiting()
{
    if (std::exchange(m_rescanWaits, false))
        rescan();
    for (const QString &devicePath : std::exchange(m_arrivalsWaiting, {}))
        emit deviceArrived(devicePath);
    if (std::exchange(m_changeWaits, false))
        emit changed();
}
