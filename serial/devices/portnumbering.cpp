#include "devices/portnumbering.h"

#include <algorithm>

namespace {

// The same device: by identity where either has one, else by name.
bool isSame(const PortNumbering::Device &a, const PortNumbering::Device &b)
{
    // A device with an identity never matches one without, even under the same path.
    if (a.identity || b.identity)
        return a.identity == b.identity;
    return a.path == b.path;
}

} // namespace

void PortNumbering::update(const QList<Device> &present)
{
    m_reservedIsPresent =
        m_reserved && std::any_of(present.begin(), present.end(),
                                  [&](const Device &device) { return isSame(device, *m_reserved); });
    if (!m_scanned) {
        m_scanned = true;
        for (int number = 1; number <= present.size(); ++number)
            m_devices[number] = present.at(number - 1);
        return;
    }
    std::erase_if(m_devices, [&](const auto &entry) {
        const bool isPresent = std::any_of(present.begin(), present.end(), [&](const Device &device) {
            return isSame(device, entry.second);
        });
        return !isPresent && !(m_reserved && isSame(entry.second, *m_reserved));
    });
    for (const Device &device : present) {
        if (const std::optional<int> number = numberOf(device)) {
            // The reserved device back under another name, or any device whose name changed.
            m_devices[*number].path = device.path;
            continue;
        }
        int number = 1;
        while (m_devices.count(number) != 0)
            ++number;
        m_devices[number] = device;
    }
}

std::optional<PortNumbering::Device> PortNumbering::deviceFor(int number) const
{
    const auto found = m_devices.find(number);
    if (found == m_devices.end())
        return std::nullopt;
    return found->second;
}

std::optional<int> PortNumbering::numberOf(const Device &device) const
{
    const auto found = std::find_if(m_devices.begin(), m_devices.end(),
                                    [&](const auto &entry) { return isSame(entry.second, device); });
    if (found == m_devices.end())
        return std::nullopt;
    return found->first;
}

// Releasing the number of a device that is away frees it. A newly reserved device has just been
// opened, so it is present.
void PortNumbering::reserveNumberFor(const std::optional<Device> &device)
{
    if (m_reserved && !device && !m_reservedIsPresent)
        std::erase_if(m_devices, [&](const auto &entry) { return isSame(entry.second, *m_reserved); });
    if (m_reserved && device && !isSame(*device, *m_reserved)) {
        if (const std::optional<int> number = numberOf(*m_reserved)) {
            std::erase_if(m_devices, [&](const auto &entry) { return isSame(entry.second, *device); });
            m_devices[*number] = *device;
        }
    } else if (m_reserved && device) {
        if (const std::optional<int> number = numberOf(*m_reserved))
            m_devices[*number].path = device->path;
    }
    m_reserved = device;
    m_reservedIsPresent = device.has_value();
}
