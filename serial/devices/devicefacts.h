#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// What the system knows of a serial device, from udev's properties and sysfs; the device is
// never opened to learn it.
struct DeviceFacts {
    QString path;
    QString manufacturer;
    QString product;
    QString serialNumber;
    QString vendorId;
    QString productId;
    QString driver;
    QStringList byId;
    QStringList byPath;
    // A ttyS with a UART behind it.
    bool builtIn = false;
    // What ModemManager's probe goes by: udev's mark on a port it may probe, a rule's word that
    // it is to ignore the device, and how many serial ports the USB device has, this one too.
    bool modemManagerCandidate = false;
    bool modemManagerIgnores = false;
    int portsOfDevice = 0;
};

namespace devicefacts {

// The facts in udev's properties of the device at the path: the device's own strings, decoded,
// else the hardware database's names.
DeviceFacts fromUdev(const QString &path, const QHash<QString, QString> &properties);
// The serial ports of the USB device that the tty of that name belongs to, it too, as sysfs
// shows them under the device's interfaces; 0 for a tty of no USB device.
int portsOfSameDevice(const QString &sysfsRoot, const QString &name);
// udev's "_ENC" form, in which "\x20" stands for a space.
QString decodeUdevValue(const QString &value);

} // namespace devicefacts
