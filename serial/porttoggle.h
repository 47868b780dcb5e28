#pragma once

#include "portproperties.h"
#include "windowactions.h"

namespace toggle {
// The caption names what the next click does.
inline const QString kCaptionWhileOpen = QStringLiteral("OFF");
inline const QString kCaptionAfterClose = QStringLiteral("ON");
inline const QString kOpenFailedMessage = QStringLiteral("Open Com Err");
} // namespace toggle

// Opens the chosen port when it is closed and closes it when it is open, and shows the
// outcome on the window. It keeps no state: the port is asked every time. It does not check
// the settings text; the port does.
void togglePort(WindowActions &window, PortProperties &port);
