#pragma once

#include "portproperties.h"
#include "windowactions.h"

namespace toggle {
inline const QString kOpenCaption = QStringLiteral("OFF");
inline const QString kClosedCaption = QStringLiteral("ON");
inline const QString kOpenFailed = QStringLiteral("Open Com Err");
}

// Opens the chosen port when it is closed and closes it when it is open, and shows the
// outcome on the window. It keeps no state: the port is asked every time. It does not check
// the settings text; the port does.
void togglePort(WindowActions &window, PortProperties &port);
