#pragma once

#include "devices/devicedescriptions.h"
#include "devices/portmap.h"

#include <QObject>

// The window's view of the port map: what each entry of the list stands for, and when that
// changes. It reads the numbers and never holds or changes one.
class PortListing final : public QObject {
    Q_OBJECT

public:
    explicit PortListing(PortMap &map, QObject *parent = nullptr);

    QList<devicedescriptions::Entry> entries() const;
    // For a handler of the window: no change reaches it, or anyone, before the handler ends.
    PortMap::Deferral deferChanges() const;

signals:
    // A number now stands for another device, or for none.
    void changed();

private:
    PortMap &m_map;
};
