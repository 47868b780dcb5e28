/*
 * Maps zero-based selector positions to one-based port numbers, with one conversion for both the
 * captions and the toggle.
 */
#include "handlers/portselector.h"

#include "devices/portnumbering.h"
#include "handlers/captions.h"
#include "handlers/steps.h"

qint16 portselector::portNumberFor(int position)
{
    return static_cast<qint16>(position + 1);
}

void portselector::fill(WindowActions &window)
{
    for (int position = 0; position < kPortCount; ++position)
        steps::ignoreFailure(window.addPortEntry(position, captions::portEntry(portNumberFor(position))));
    // Comes after the loop, as position 0 must exist first.
    steps::ignoreFailure(window.selectPortEntry(0));
}
