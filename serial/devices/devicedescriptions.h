#pragma once

#include "devices/devicefacts.h"

#include <QList>
#include <QString>

#include <optional>

// The texts that describe a device in the port list, its tooltips and the reasons for a failed open.
// The device's own strings and paths appear in them with their control characters written out
// (see devices/outsidetext.h).
namespace devicedescriptions {

// The quieter column beside "ComN": "ttyUSB0 · FT232R USB UART · FTDI", "ttyS0 · built-in port".
QString summary(const DeviceFacts &device);
// The device in a few words: "built-in port", or its product, else its manufacturer.
QString shortDescription(const DeviceFacts &device);
// Every fact, a line each, for a tooltip or an accessible description.
QString details(const DeviceFacts &device);
// What stands for a number with no device behind it.
QString noDevice();

// What an entry of the list shows beside "ComN", and in its tooltip.
struct Entry {
    QString description;
    QString tooltip;
    bool operator==(const Entry &) const = default;
};
QList<Entry> entries(const QList<std::optional<DeviceFacts>> &devices);

} // namespace devicedescriptions
