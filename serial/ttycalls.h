#pragma once

#include <QString>

#include <optional>

// The Linux system calls the port object makes on a tty beside Qt's own, kept in one place so
// that the port object reads as plain Qt. None of them opens a device.
namespace ttycalls {

// Whether the calling user lacks write permission on the device node itself, as opposed to
// the line being busy or locked.
bool writePermissionDenied(const QString &devicePath);

// How many bytes the kernel still holds for the line, or nothing when it cannot tell.
std::optional<int> queuedOutputBytes(int descriptor);

// Waits until the transmitter has sent the last byte handed to the kernel.
void drainTransmitter(int descriptor);

} // namespace ttycalls
