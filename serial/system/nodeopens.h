#pragma once

#include <QString>

#include <optional>
#include <vector>

#include <sys/types.h>

// The inotify calls that tell of every open and close of a device node, by any process, root's
// too. Setting such a watch asks only for the right to read the node, which anyone who may open
// the line has; it opens nothing, and so changes nothing on the line.
namespace nodeopens {

// A file as the kernel knows it, whatever name led to it.
struct Node {
    dev_t device = 0;
    ino_t inode = 0;
    friend bool operator==(const Node &, const Node &) = default;
};

// The node a path leads to, links followed; nothing when it cannot be looked at.
std::optional<Node> nodeAt(const QString &path);
// The node an open descriptor stands for.
std::optional<Node> nodeOf(int descriptor);

// An inotify descriptor, non-blocking, watching nothing yet; -1 with errno set when it cannot be
// had.
int newWatch();
// Makes it report the opens and closes of the node a path leads to: the node's number on the
// watch, or -1 with errno set.
int watchNode(int watchDescriptor, const QString &path);
// Stops that; unlike the end of the whole watch, this never waits for the kernel.
void unwatchNode(int watchDescriptor, int node);
void endWatch(int watchDescriptor);

struct Event {
    enum class Kind { Opened, Closed };
    int node = -1;
    Kind kind = Kind::Opened;
};
// The events that wait on the watch, in the order they happened; none when nothing waits.
std::vector<Event> readEvents(int watchDescriptor);

} // namespace nodeopens
