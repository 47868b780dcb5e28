#pragma once

#include <QString>

#include <optional>
#include <vector>

#include <sys/types.h>

// The inotify calls that report every open and close of a device node, by any process, root's
// too. A watch needs only read permission on the node, which anyone who may open the line has;
// it opens nothing, so it changes nothing on the line.
namespace nodeopens {

// A file as the kernel knows it, whatever name led to it.
struct Node {
    dev_t device = 0;
    ino_t inode = 0;
    friend bool operator==(const Node &, const Node &) = default;
};

// The node a path leads to, links followed; nothing when stat fails.
std::optional<Node> nodeAt(const QString &path);
// The node an open descriptor stands for.
std::optional<Node> nodeOf(int descriptor);

// A new non-blocking inotify descriptor that watches nothing yet; -1 with errno set when it
// cannot be made.
int newWatch();
// Adds a watch for the opens and closes of the node a path leads to: the watch descriptor, or -1
// with errno set.
int watchNode(int watchDescriptor, const QString &path);
// Removes that watch; unlike closing the inotify descriptor (endWatch), this never waits for
// the kernel.
void unwatchNode(int watchDescriptor, int node);
void endWatch(int watchDescriptor);

struct Event {
    // Lost: the kernel's queue was full and dropped events, of every watch; its node is -1.
    enum class Kind { Opened, Closed, Lost };
    int node = -1;
    Kind kind = Kind::Opened;
};
// The pending events, in the order they happened; empty when none are pending.
std::vector<Event> readEvents(int watchDescriptor);

} // namespace nodeopens
