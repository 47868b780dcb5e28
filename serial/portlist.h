#pragma once

#include "devicefacts.h"
#include "windowactions.h"

#include <QList>
#include <QStringList>
#include <QtGlobal>

#include <optional>

namespace portlist {
inline constexpr int kEntryCount = 20;

QString entryText(int position);
// The port number an entry stands for; no selection (-1) gives 0.
qint16 portNumberFor(int position);

// Fills the selector with "Com1" to "Com20" and selects "Com1". Failed actions are not retried.
void fill(WindowActions &window);

// What an entry shows beside "ComN" and in its tooltip, for the device behind its number.
struct Shown {
    QString description;
    QString tooltip;
    bool operator==(const Shown &) const = default;
};
inline constexpr QStringView kNoDevice = u"no serial device";
QList<Shown> shownEntries(const QList<std::optional<DeviceFacts>> &devices);
} // namespace portlist
