#include "system/ttycalls.h"

#include <unistd.h>

// In a file of its own: a test whose line must block in its close, which no pseudo-terminal
// does, links a close of its own in place of this one.
void ttycalls::closeDevice(int descriptor)
{
    ::close(descriptor);
}
