/*
 * Passes the map's changes on and describes its entries afresh at each call; the map must outlive
 * this object.
 */
#include "devices/portlisting.h"

PortListing::PortListing(PortMap &map, QObject *parent) : QObject(parent), m_map(map)
{
    connect(&m_map, &PortMap::changed, this, &PortListing::changed);
}

QList<devicedescriptions::Entry> PortListing::entries() const
{
    return devicedescriptions::entries(m_map.entries());
}

PortMap::Deferral PortListing::deferChanges() const
{
    return PortMap::Deferral(m_map);
}
