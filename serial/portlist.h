#pragma once

#include "windowactions.h"

#include <QStringList>
#include <QtGlobal>

namespace portlist {
inline constexpr int kEntryCount = 20;

QString entryText(int position);
// The port number an entry stands for; no selection (-1) gives 0.
qint16 portNumberFor(int position);

// Fills the selector with "Com1" to "Com20" and selects "Com1". Failed actions are not retried.
void fill(WindowActions &window);

// Each entry's tooltip over the devices present, in the order they are counted: the device
// behind its number, or "no device".
QStringList entryTooltips(const QStringList &devices);
} // namespace portlist
