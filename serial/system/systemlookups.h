#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <variant>

// Reads what the system knows of a device node, its group and the processes, for the search for
// other holders and the reasons for a refused open; nothing here opens a device.
namespace systemlookups {

// The node a path leads to, links followed: the file system and inode by which /proc/locks names
// it, and the device it stands for.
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

// A read of the system that failed: the path that could not be read, and errno.
struct LookFailure {
    QString path;
    int error = 0;
};

// The ids of the running processes, or why they cannot be known: /proc is not mounted, is
// another PID namespace's, or cannot be read.
std::variant<QList<qint64>, LookFailure> processIds();

// The kernel's table of file locks, /proc/locks.
std::variant<QByteArray, LookFailure> fileLocks();

// What the search of one process found; it never waits on another file system.
//  - Open: the node, or the device it stands for, is open in one of its threads or is its
//    controlling terminal.
//  - NotOpen: it is not, or the process has gone.
//  - Hidden: this user may not read the process's descriptors (another user's or root's process,
//    or one that is non-dumpable or has capabilities the user lacks).
// A LookFailure is a search that could not be made, for example for lack of descriptors.
enum class Sight { Open, NotOpen, Hidden };
std::variant<Sight, LookFailure> lookIntoProcess(qint64 pid, const Node &node);
// The same as a yes or no; nothing when the search cannot tell.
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

// The processors this process may run on, as taskset or a container's limits leave them.
unsigned usableProcessors();
// Lowers the calling thread's priority below the process's other threads, the window's among them.
void yieldToOtherThreads();

// The highest pid the system gives.
qint64 pidMax();

// The name a process gives itself, empty when it cannot be read.
QString processName(qint64 pid);

} // namespace systemlookups
