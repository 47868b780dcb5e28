#pragma once

#include <QString>

#include <optional>

// What makes a device the same one when it comes back, perhaps under another name: the USB
// device's vendor, product and serial number, or the USB port it is plugged into when it has no
// serial number, and the interface that the serial port is on. Read from sysfs, without
// opening the device.
namespace deviceidentity {

// Nothing when the system knows no identity (a pty, a built-in port): then only the name
// tells the device.
std::optional<QString> of(const QString &sysfsRoot, const QString &deviceName);

} // namespace deviceidentity
