#include "portnumbering.h"

#include <algorithm>

void PortNumbering::update(const QStringList &present)
{
    if (!m_scanned) {
        m_scanned = true;
        for (int number = 1; number <= present.size(); ++number)
            m_devices[number] = present.at(number - 1);
        return;
    }
    std::erase_if(m_devices, [&](const auto &entry) {
        return !present.contains(entry.second) && entry.second != m_held;
    });
    for (const QString &device : present) {
        if (numberOf(device))
            continue;
        int number = 1;
        while (m_devices.count(number) != 0)
            ++number;
        m_devices[number] = device;
    }
}

std::optional<QString> PortNumbering::deviceFor(int number) const
{
    const auto found = m_devices.find(number);
    if (found == m_devices.end())
        return std::nullopt;
    return found->second;
}

std::optional<int> PortNumbering::numberOf(const QString &device) const
{
    const auto found = std::find_if(m_devices.begin(), m_devices.end(),
                                    [&](const auto &entry) { return entry.second == device; });
    if (found == m_devices.end())
        return std::nullopt;
    return found->first;
}

void PortNumbering::hold(const std::optional<QString> &device)
{
    if (m_held && device && *device != *m_held) {
        if (const std::optional<int> number = numberOf(*m_held)) {
            std::erase_if(m_devices, [&](const auto &entry) { return entry.second == *device; });
            m_devices[*number] = *device;
        }
    }
    m_held = device;
}
