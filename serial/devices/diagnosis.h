#pragma once

#include <QLoggingCategory>

// The log category of device events, "kestrow.devices": off unless switched on, as the port's
// category in line/diagnosis.h.
Q_DECLARE_LOGGING_CATEGORY(kestrowDevices)
