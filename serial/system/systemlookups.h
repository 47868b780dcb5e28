#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <variant>

// What the system tells of a device node, its group and the processes, for the owner check and
// the reasons of a refused open. None of them opens a device.
namespace systemlookups {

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

// A look into the system that could not be made: what could not be read, and the error.
struct LookFailure {
    QString path;
    int error = 0;
};

// The ids of the running processes, or why they cannot be known: /proc is not mounted, is
// another PID namespace's, or cannot be read.
std::variant<QList<qint64>, LookFailure> processIds();

// The kernel's table of file locks, /proc/locks.
std::variant<QByteArray, LookFailure> fileLocks();

// What a look into a process found: the node open, or the device it stands for, in any of its
// threads, or as its controlling terminal; not open, which a process that has gone is too; or
// hidden, as this user may not see the process's descriptors (another user's, root's, one that
// made itself non-dumpable or holds capabilities the user lacks). A failure is a look that
// could not be made, such as one that ran out of descriptors. It never waits on another file
// system.
enum class Sight { Open, NotOpen, Hidden };
std::variant<Sight, LookFailure> lookIntoProcess(qint64 pid, const Node &node);
// The same as a yes or no; nothing when the look cannot tell.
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
// Lets the calling thread give way to the others of the process, the window's among them.
void yieldToOtherThreads();

// The highest pid the system gives.
qint64 pidMax();

// The name a process gives itself, empty when it cannot be read.
QString processName(qint64 pid);

} // namespace systemlookups
