#pragma once

#include "devices/devicefacts.h"

#include <QString>

// The source of device facts: udev and sysfs on the running system, a fixed list in a test.
class DeviceFactsSource {
public:
    virtual ~DeviceFactsSource() = default;
    virtual DeviceFacts factsOf(const QString &devicePath) const = 0;
};
