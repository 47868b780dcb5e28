/*
 * Adds an entry for each of the kPortCount positions, then selects the first, which has to be
 * there by then.
 */
#include "portlist.h"

#include "captions.h"
#include "portnumbering.h"
#include "steps.h"

// Position 0 is port 1.
qint16 portlist::portNumberFor(int position)
{
    return static_cast<qint16>(position + 1);
}

void portlist::fill(WindowActions &window)
{
    for (int position = 0; position < kPortCount; ++position)
        steps::ignoreFailure(window.addPortEntry(position, captions::portEntry(portNumberFor(position))));
    steps::ignoreFailure(window.selectPortEntry(0));
}
