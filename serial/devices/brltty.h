#pragma once

#include <QString>

// brltty, the braille display service, takes some USB serial adapters for itself; such an
// adapter then has no serial port.
namespace brltty {

// Whether brltty runs and has taken a USB interface, or has left one without a driver.
bool hasClaimedUsb(const QString &sysfsRoot);

} // namespace brltty
