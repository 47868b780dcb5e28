#pragma once

#include <QString>

// Opening a line makes the tool write a lock file into /run/lock. So that no test can see, take or
// leave a lock of the host's, a test process moves into a mount namespace of its own with a
// fresh tmpfs on /run/lock, through a user namespace when it is not root. Its X displays are its
// own too: a network namespace for their abstract sockets, and fresh tmpfs on /tmp/.X11-unix and
// /var/lib/xkb. Child processes, the tool among them, inherit it all.
namespace privatelock {

// Call first thing in main, before any thread starts.
void enter();

// Whether the lock directory is the process's own; a test that opens a line skips otherwise.
bool isPrivate();
// Why it is not.
QString whyNot();

// Whether the process runs as root outside any user namespace of its own, as tests that
// start programs as another user need.
bool isRealRoot();

} // namespace privatelock
