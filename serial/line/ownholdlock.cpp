#include "line/ownhold.h"

// In a file of its own, so that a test can link its own check in its place: an open runs it
// after the search for other holders has ended and before it sets the frame, and the test has
// another program open the line there.
bool OwnHold::lockIsStillOurs() const
{
    return !m_lock || m_lock->isStillOurs();
}
