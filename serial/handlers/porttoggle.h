#pragma once

#include "handlers/portproperties.h"
#include "handlers/windowactions.h"

#include <functional>

// Opens the chosen port when it is closed, closes it when it is open, and shows the outcome on
// the window. It keeps no state (it asks the port each time) and does not check the settings
// text (the port does). A step that fails is ignored and the next one runs; the steps are
// numbered as in the code:
//  1. Ask the port whether it is open; a read that fails counts as closed. Open: step 9.
//  2. Set CommPort to the number of the selected entry.
//  3. Set Settings to the settings text.
//  4. Set InputMode to text.
//  5. Set RThreshold to 1.
//  6. Set PortOpen. The open may go on after this; the steps after it wait for its end.
//  7. Ask the port again. Not open: show "Open Com Err" with the port's reason, and stop.
//  8. Show the open port: caption "OFF", the selector light red and locked.
//  9. Close the port, and show it closed: caption "ON", the selector light green and unlocked.
// `ended` runs after the last step, which may be after the call returns. The window and the
// port must outlive that; if the port is destroyed first, the remaining steps do not run.
void togglePort(WindowActions &window, PortProperties &port, std::function<void()> ended);
