#include "portlist.h"

#include "ignorefailure.h"
#include "portresolver.h"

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

QStringList portlist::entryTooltips(const QStringList &devices)
{
    QStringList tooltips;
    for (int position = 0; position < kEntryCount; ++position) {
        const auto device = PortResolver::devicePathIn(devices, portNumberFor(position));
        tooltips.append(device.value_or(QStringLiteral("no device")));
    }
    return tooltips;
}
