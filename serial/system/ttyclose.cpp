#include "system/ttycalls.h"

#include <unistd.h>

// In a file of its own, so that a test can link its own close in its place: the test needs a
// close that blocks, and no pseudo-terminal's close does.
void ttycalls::closeDevice(int descriptor)
{
    ::close(descriptor);
}
