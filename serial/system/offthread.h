#pragma once

#include <functional>

// Runs the work on a thread of its own while this thread's event loop goes on painting and
// running its timers. User input waits in its queue, in order, until the caller's handler has
// ended. Returns whether the work ended; false when the application quit first, as on a
// signal: the work then ends on its own, and whatever it writes must outlive the call.
bool runOffThread(std::function<void()> work);
