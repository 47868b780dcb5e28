#include "portlist.h"

QString portlist::entryText(int position)
{
    return QStringLiteral("Com%1").arg(portNumberFor(position));
}

qint16 portlist::portNumberFor(int position)
{
    return static_cast<qint16>(position + 1);
}

void fillPortList(WindowActions &window)
{
    for (int position = 0; position < portlist::kEntryCount; ++position)
        (void)window.addPortEntry(position, portlist::entryText(position));
    (void)window.selectPortEntry(0);
}
