#pragma once

#include "systemlookups.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// Finds another program that holds a serial line, without opening the line: a live owner of
// its lock file in any lock directory, a lock on the device in /proc/locks, or a process with
// the device open in /proc/*/fd. The calling process does not count. A holder this user
// cannot see, another user's process seen by an ordinary user, is not found here.
namespace lineholders {

// What holds a line: a process, by its id and the name it gives itself (empty when that cannot
// be read); a program the tool cannot see; or a lock file that blocks the line though no
// program is known to use it: one that cannot be read, one that names no process, and one
// whose live process does not use the line.
struct Holder {
    enum class Kind { Process, UnseenProgram, LockUnreadable, LockNamesNoProcess, LockOfUnrelatedProcess };
    Kind kind = Kind::Process;
    qint64 pid = 0;
    QString name{};
    QString lockFile{};
};

// Another program's hold on the line, or nothing when no other program visibly holds it.
std::optional<Holder> otherHolder(const QString &devicePath);

// Whether brltty, the braille display service, runs and has claimed a USB interface for
// itself, as it does with some USB serial adapters, which then get no serial port.
bool brlttyHasClaimedUsb(const QString &sysfsRoot);

// The lock file name that UUCP programs and Qt use for a device: "LCK..ttyUSB0".
QString lockFileName(const QString &devicePath);
// The pid a lock file names: ASCII, padded or not, Qt's own format, or a 4-byte binary pid.
std::optional<qint64> lockOwner(const QByteArray &content);
// The processes that /proc/locks shows holding a lock on the node.
QList<qint64> lockingProcesses(const QByteArray &procLocks, const systemlookups::Node &node);

} // namespace lineholders
