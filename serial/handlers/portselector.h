#pragma once

#include "handlers/windowactions.h"

#include <QtGlobal>

namespace portselector {

// The port number an entry stands for; no selection (-1) gives 0.
qint16 portNumberFor(int position);

// Fills the selector with "Com1" to "Com20" and selects "Com1". Failed actions are not retried.
void fill(WindowActions &window);

} // namespace portselector
