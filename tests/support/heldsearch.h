#pragma once

#include <chrono>
#include <functional>

// A search for other holders that waits in a gate of the test's own, so that another program can
// open the line at a moment the test chooses. An executable that links heldsearch.cpp has its
// lineopening::searchForOtherHolders in place of the tool's; it searches as that does until armed.
// It has its OwnHold::lockIsStillOurs too, which checks as the tool's does once `meanwhile` has run.
namespace heldsearch {

// Where the next search waits: before it scans, or after it has scanned and found what it found.
enum class Gate { BeforeTheScan, AfterTheScan };

// The next search waits in the gate until let through, or until `longest` has passed.
void arm(Gate gate, std::chrono::milliseconds longest = std::chrono::seconds(10));
// Whether a search waits in the gate now. The test polls it in the event loop: the open that
// starts the search may wait for a device event.
bool isHeld();
// Lets the search in the gate go on, and searches and checks as the tool does from then on.
void letThrough();
// Runs `meanwhile` once, on the window's thread, where the next open checks its lock file: after
// the search has ended and the watch's count has been read, before the frame is set.
void atTheLockCheck(std::function<void()> meanwhile);
// How many searches have run to their end since the last arm() or atTheLockCheck().
int searchesEnded();

} // namespace heldsearch
