/*
 * Turns selector positions, counted from 0, into port numbers, counted from 1, and device facts
 * into the texts shown beside them.
 */
#include "portlist.h"

#include "ignorefailure.h"

QString portlist::entryText(int position)
{
    return QStringLiteral("Com%1").arg(portNumberFor(position));
}

qint16 portlist::portNumberFor(int position)
{
    return static_cast<qint16>(position + 1);
}

void portlist::fill(WindowActions &window)
{
    for (int position = 0; position < kEntryCount; ++position)
        steps::ignoreFailure(window.addPortEntry(position, entryText(position)));
    steps::ignoreFailure(window.selectPortEntry(0));
}

QList<portlist::Shown> portlist::shownEntries(const QList<std::optional<DeviceFacts>> &devices)
{
    QList<Shown> shown;
    for (const std::optional<DeviceFacts> &device : devices) {
        // A number without a device still gets an entry, so that index 2 keeps standing for Com3.
        if (device)
            shown.append({devicefacts::summary(*device), devicefacts::details(*device)});
        else
            shown.append({QString(), kNoDevice.toString()});
    }
    return shown;
}
