#include "devices/portmap.h"

#include "devices/deviceidentity.h"
#include "devices/devicescan.h"
#include "devices/udevfacts.h"

#include <QFileInfo>

#include <utility>

namespace {

PortNumbering::Device deviceAt(const SystemRoots &roots, const QString &path)
{
    return {path, deviceidentity::of(roots.sysfsRoot, QFileInfo(path).fileName())};
}

QList<PortNumbering::Device> devicesPresent(const SystemRoots &roots)
{
    QList<PortNumbering::Device> devices;
    for (const QString &path : devicescan::present(roots))
        devices.append(deviceAt(roots, path));
    return devices;
}

} // namespace

PortMap::Deferral::Deferral(PortMap &map) : m_map(map)
{
    ++m_map.m_deferrals;
}

// The last one delivers while it still counts, so that what the delivery itself changes joins
// it, and so does what comes in a nested event loop meanwhile.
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

std::optional<QString> PortMap::devicePath(int number)
{
    start(Tell::Change);
    return m_numbering.deviceFor(number);
}

// Whoever asks for the entries reads them now: the first scan is no news to it.
QList<std::optional<DeviceFacts>> PortMap::entries()
{
    start(Tell::Nothing);
    QList<std::optional<DeviceFacts>> entries;
    for (int number = 1; number <= kPortCount; ++number) {
        const std::optional<QString> device = m_numbering.deviceFor(number);
        entries.append(device ? std::optional(m_facts->factsOf(*device)) : std::nullopt);
    }
    return entries;
}

void PortMap::hold(const std::optional<QString> &devicePath)
{
    start(Tell::Change);
    const Deferral deferral(*this);
    m_numbering.hold(devicePath ? std::optional(deviceAt(m_roots, *devicePath)) : std::nullopt);
    rescan();
}

// The watch begins before the first scan, so that no device slips between the two.
void PortMap::start(Tell first)
{
    if (m_watcher)
        return;
    m_watcher = std::make_unique<DeviceWatcher>(m_roots.deviceDir);
    connect(m_watcher.get(), &DeviceWatcher::deviceArrived, this,
            [this](const QString &devicePath) { onWatcherEvent(devicePath); });
    connect(m_watcher.get(), &DeviceWatcher::deviceLeft, this, [this] { onWatcherEvent(std::nullopt); });
    m_numbering.update(devicesPresent(m_roots));
    if (first == Tell::Change)
        tellChange();
}

// Tells of a change only when a number now stands for another device than it did before.
void PortMap::rescan()
{
    // A copy: the scan changes the numbering's own map.
    const std::map<int, PortNumbering::Device> before = m_numbering.numbers();
    m_numbering.update(devicesPresent(m_roots));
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

// The port may open an arrived device again and hold it, which changes the numbers once more:
// that change is told with the rest.
void PortMap::deliverWaiting()
{
    if (std::exchange(m_rescanWaits, false))
        rescan();
    for (const QString &devicePath : std::exchange(m_arrivalsWaiting, {}))
        emit deviceArrived(devicePath);
    if (std::exchange(m_changeWaits, false))
        emit changed();
}
