#include "devices/udevfacts.h"

#include <QFileInfo>

#include <libudev.h>

// For a tree other than the system's own the context stays null, which factsOf() takes as no
// database.
UdevFacts::UdevFacts(const SystemRoots &roots)
    : m_sysfsRoot(roots.sysfsRoot), m_udev(roots.isTheSystemsOwn() ? udev_new() : nullptr)
{
}

UdevFacts::~UdevFacts()
{
    if (m_udev)
        udev_unref(m_udev);
}

DeviceFacts UdevFacts::factsOf(const QString &devicePath) const
{
    const QByteArray name = QFileInfo(devicePath).fileName().toLocal8Bit();
    QHash<QString, QString> properties;
    if (udev_device *device =
            m_udev ? udev_device_new_from_subsystem_sysname(m_udev, "tty", name.constData()) : nullptr) {
        for (udev_list_entry *entry = udev_device_get_properties_list_entry(device); entry;
             entry = udev_list_entry_get_next(entry)) {
            properties.insert(QString::fromUtf8(udev_list_entry_get_name(entry)),
                              QString::fromUtf8(udev_list_entry_get_value(entry)));
        }
        udev_device_unref(device);
    }
    DeviceFacts facts = devicefacts::fromUdev(devicePath, properties);
    facts.builtIn = name.startsWith("ttyS");
    facts.ttyDriver = devicefacts::ttyDriverOf(m_sysfsRoot, QString::fromLocal8Bit(name));
    facts.portsOfDevice = devicefacts::portsOfSameDevice(m_sysfsRoot, QString::fromLocal8Bit(name));
    return facts;
}
