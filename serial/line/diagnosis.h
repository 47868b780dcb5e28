#pragma once

#include "devices/devicefacts.h"
#include "settings/linesettings.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>

#include <functional>

// The log category of the port's diagnosis, "kestrow.port", off unless the user switches it on
// (QT_LOGGING_RULES="kestrow.*=true"): one line per event, fields as key=value, texts in double
// quotes, reasons in English. Nothing is logged at warning level, so a normal run prints nothing.
Q_DECLARE_LOGGING_CATEGORY(kestrowPort)

namespace diagnosis {

// The text `make` builds, in the language of its source whatever translation is installed;
// built only while the diagnosis is on.
QString inSourceLanguage(const std::function<QString()> &make);
// "path=/dev/ttyUSB0 byId=usb-FTDI_FT232R_USB_UART_A10-if00-port0 vidPid=0403:6001
// serial=A10", each field but the path only where the system knows it.
QString deviceFields(const DeviceFacts &facts);
// "115200,n,8,1".
QString frameText(const LineSettings &frame);
// A text as a field's value: in double quotes, a quote or backslash in it escaped, and its
// control characters written out as the window shows them (see devices/outsidetext.h).
QString quoted(const QString &text);
QString quoted(const QByteArray &bytes);

} // namespace diagnosis
