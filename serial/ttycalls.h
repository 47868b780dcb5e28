#pragma once

#include "linesettings.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

// The Linux system calls the port object makes beside Qt's own, kept in one place so that the
// port object reads as plain Qt. None of them opens a device.
namespace ttycalls {

// Whether the calling user lacks write permission on the device node itself, as opposed to
// the line being busy or locked.
bool writePermissionDenied(const QString &devicePath);

// How many bytes the kernel still holds for the line, or nothing when it cannot tell.
std::optional<int> queuedOutputBytes(int descriptor);

// Waits until the transmitter has sent the last byte handed to the kernel.
void drainTransmitter(int descriptor);

// What one write of queued output came to: the bytes the kernel took, none when the line takes
// no more for now, and whether the line is gone.
struct WriteResult {
    qint64 taken = 0;
    bool lineGone = false;
};
WriteResult writeSome(int descriptor, QByteArrayView bytes);

// Waits until the line takes more output, or the time has passed; false when it has not.
bool waitForRoom(int descriptor, std::chrono::milliseconds timeout);

// Whether the line has hung up: the adapter was pulled, or the far end of a pty closed.
bool hasHungUp(int descriptor);

// Drops what the line received. The tool reads nothing, and unread input would keep waking the
// watch for a hang-up.
void discardInput(int descriptor);

// The frame the driver really set on an open line, rate included, as it reports it; Qt never
// reads it back.
std::optional<LineSettings> appliedFrame(int descriptor);

// Takes an exclusive flock on an open line without waiting, as programs that lock lines that
// way expect; false when another holds one.
bool lockExclusively(int descriptor);

// What the node behind a path, links followed, is: the file system and inode that /proc/locks
// names it by, and the device it stands for.
struct Node {
    unsigned fileSystemMajor = 0;
    unsigned fileSystemMinor = 0;
    quint64 inode = 0;
    quint64 device = 0;
    bool isCharacterDevice = false;
};
std::optional<Node> nodeAt(const QString &path);

// Whether a process of that id exists, whoever it belongs to.
bool processExists(qint64 pid);

// The ids of the running processes.
QList<qint64> processIds();

// Whether the process has the node open, or the device it stands for; nothing when this user
// may not see the process's descriptors.
std::optional<bool> processHasOpen(qint64 pid, const Node &node);

// The group that owns a node, and where the calling user stands with it.
struct NodeGroup {
    QString name;
    // In the group database, as a new login would be.
    bool userIsMember = false;
    // In the groups of this process, that is of the login it was started from.
    bool processHasIt = false;
};
std::optional<NodeGroup> groupOf(const QString &path);

} // namespace ttycalls
