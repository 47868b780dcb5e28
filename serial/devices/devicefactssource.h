#pragma once

#include "devices/devicefacts.h"

#include <QString>

// Where the facts about a device come from: udev and sysfs on the running system, a list of
// its own in a test.
class DeviceFactsSource {
public:
    virtual ~DeviceFactsSource() = default;
    virtual DeviceFacts factsOf(const QString &devicePath) const = 0;
};
