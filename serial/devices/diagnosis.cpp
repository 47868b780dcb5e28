/*
 * Defines the device log category, with info and debug messages disabled by default.
 */
#include "devices/diagnosis.h"

Q_LOGGING_CATEGORY(kestrowDevices, "kestrow.devices", QtWarningMsg)
