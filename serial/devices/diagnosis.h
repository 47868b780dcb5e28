#pragma once

#include <QLoggingCategory>

// The device events of the diagnosis, off unless the user switches them on, as the port's are
// (line/diagnosis.h).
Q_DECLARE_LOGGING_CATEGORY(kestrowDevices)
