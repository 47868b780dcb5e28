#pragma once

#include "ttycalls.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// Finds another program that holds a serial line, without opening the line: a live owner of
// its lock file in any lock directory, a lock on the device in /proc/locks, or a process with
// the device open in /proc/*/fd. The calling process does not count. A holder this user
// cannot see, another user's process seen by an ordinary user, is not found here.
namespace lineholders {

// Why the line is held, as the user reads it, or nothing when no other program visibly holds it.
std::optional<QString> otherHolder(const QString &devicePath);

// Whether brltty, the braille display service, runs and has claimed a USB interface for
// itself, as it does with some USB serial adapters, which then get no serial port.
bool brlttyHasClaimedUsb(const QString &sysfsRoot);

// The lock file name that UUCP programs and Qt use for a device: "LCK..ttyUSB0".
QString lockFileName(const QString &devicePath);
// The pid a lock file names: ASCII, padded or not, Qt's own format, or a 4-byte binary pid.
std::optional<qint64> lockOwner(const QByteArray &content);
// The processes that /proc/locks shows holding a lock on the node.
QList<qint64> lockingProcesses(const QByteArray &procLocks, const ttycalls::Node &node);

} // namespace lineholders
