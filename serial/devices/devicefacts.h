#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// What udev and sysfs say about a serial device, read without opening it.
struct DeviceFacts {
    QString path;
    QString manufacturer;
    QString product;
    QString serialNumber;
    QString vendorId;
    QString productId;
    QString driver;
    // The tty's own driver as sysfs links it ("ch341-uart"): it decides what the chip runs.
    QString ttyDriver;
    QStringList byId;
    QStringList byPath;
    // A ttyS with a UART behind it.
    bool builtIn = false;
    // What ModemManager's probe decides by: udev's ID_MM_CANDIDATE, a rule's ID_MM_DEVICE_IGNORE,
    // and the number of serial ports of the USB device, this one included.
    bool modemManagerCandidate = false;
    bool modemManagerIgnores = false;
    int portsOfDevice = 0;
};

namespace devicefacts {

// The facts from udev's properties of the device at the path: the device's own strings,
// decoded, or else the hardware database's names.
DeviceFacts fromUdev(const QString &path, const QHash<QString, QString> &properties);
// The number of serial ports, this one included, that sysfs shows under the interfaces of the
// USB device the named tty belongs to; 0 for a tty that is not on a USB device.
int portsOfSameDevice(const QString &sysfsRoot, const QString &name);
// The driver of the named tty's device, as sysfs links it; empty where there is none.
QString ttyDriverOf(const QString &sysfsRoot, const QString &name);
// udev's "_ENC" form, in which "\x20" stands for a space.
QString decodeUdevValue(const QString &value);

} // namespace devicefacts
