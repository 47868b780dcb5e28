#pragma once

#include <chrono>
#include <thread>

// A line's close that blocks, as the kernel's does on a real line whose device takes nothing
// (closing_wait, up to 30 s on usb-serial and cdc-acm), which no pseudo-terminal's close does.
// An executable that links blockingclose.cpp has its ttycalls::closeDevice in place of the
// system's; it closes as that does until armed.
namespace blockingclose {

// The next close waits in the gate until let through, or until `longest` has passed.
void arm(std::chrono::milliseconds longest = std::chrono::seconds(10));
// Whether a close waits in the gate now, after waiting up to `timeout` for one to come.
bool waitUntilHeld(std::chrono::milliseconds timeout);
// Lets the close in the gate go on, and closes as the system does from then on.
void letThrough();
// The thread the last close that waited in the gate ran on.
std::thread::id heldThread();

} // namespace blockingclose
