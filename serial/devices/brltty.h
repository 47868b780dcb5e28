#pragma once

#include <QString>

// brltty, the braille display service, claims some USB serial adapters for itself, which then
// get no serial port.
namespace brltty {

// Whether brltty runs and has claimed a USB interface for itself, or left one without a driver.
bool hasClaimedUsb(const QString &sysfsRoot);

} // namespace brltty
