/*
 * Replaces ttycalls::closeDevice with one that can be held at a gate shared by the whole process.
 * A test arms the gate, lets another thread close, waits until that close is held, then lets it
 * through. One mutex guards the gate's state, and one condition variable wakes both sides.
 */
#include "blockingclose.h"

#include "system/ttycalls.h"

#include <condition_variable>
#include <mutex>

#include <unistd.h>

namespace {

struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool armed = false;
    bool held = false;
    std::chrono::milliseconds longest{0};
    std::thread::id thread;
};

Gate &gate()
{
    static Gate gate;
    return gate;
}

} // namespace

void ttycalls::closeDevice(int descriptor)
{
    Gate &closing = gate();
    std::unique_lock lock(closing.mutex);
    if (closing.armed) {
        closing.held = true;
        closing.thread = std::this_thread::get_id();
        closing.changed.notify_all();
        // Waiting releases the mutex, so letThrough can get in; the predicate ignores spurious
        // wake-ups.
        closing.changed.wait_for(lock, closing.longest, [&] { return !closing.armed; });
        closing.armed = false;
        closing.held = false;
        closing.changed.notify_all();
    }
    // Unlocked first, so a slow system close does not block the gate's other users.
    lock.unlock();
    ::close(descriptor);
}

void blockingclose::arm(std::chrono::milliseconds longest)
{
    const std::lock_guard lock(gate().mutex);
    gate().armed = true;
    gate().longest = longest;
}

bool blockingclose::waitUntilHeld(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(gate().mutex);
    return gate().changed.wait_for(lock, timeout, [] { return gate().held; });
}

void blockingclose::letThrough()
{
    const std::lock_guard lock(gate().mutex);
    gate().armed = false;
    gate().changed.notify_all();
}

std::thread::id blockingclose::heldThread()
{
    const std::lock_guard lock(gate().mutex);
    return gate().thread;
}
