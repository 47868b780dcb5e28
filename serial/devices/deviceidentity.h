#pragma once

#include <QString>

#include <optional>

// Recognises a USB serial port when it comes back, perhaps under another name, from sysfs and
// without opening it: the USB device's vendor, product and serial number (or the USB port it is
// plugged into, when it has no serial number) and the interface the serial port is on.
namespace deviceidentity {

// Nothing for a device without an identity (a pty, a built-in port), which is then known by
// its name only.
std::optional<QString> of(const QString &sysfsRoot, const QString &deviceName);

} // namespace deviceidentity
