/*
 * Builds a text that tells one USB serial interface from another by walking up sysfs from the
 * tty's device, for example "usb 0403:6001 serial A1 interface 00". A tty with no USB device above
 * it has no identity.
 */
#include "devices/deviceidentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// A missing, unreadable or empty attribute gives the same empty string, which the walk takes as
// "not at this level".
QString attribute(const QDir &dir, const QString &name)
{
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll().trimmed());
}

} // namespace

// The tty's device is the USB interface (ttyACM) or a port below it (ttyUSB); the USB device
// is the first directory above that has a vendor id.
std::optional<QString> deviceidentity::of(const QString &sysfsRoot, const QString &deviceName)
{
    const QString device =
        QFileInfo(sysfsRoot + QStringLiteral("/class/tty/") + deviceName + QStringLiteral("/device"))
            .canonicalFilePath();
    if (device.isEmpty())
        return std::nullopt;
    // Resolved like the device's path so that the prefixes compare; the final slash ends the walk
    // at the root itself.
    const QString root = QFileInfo(sysfsRoot).canonicalFilePath() + u'/';
    QString interfaceNumber;
    for (QString path = device; path.startsWith(root); path = QFileInfo(path).path()) {
        const QDir dir(path);
        if (interfaceNumber.isEmpty())
            interfaceNumber = attribute(dir, QStringLiteral("bInterfaceNumber"));
        const QString vendor = attribute(dir, QStringLiteral("idVendor"));
        if (vendor.isEmpty())
            continue;
        const QString serial = attribute(dir, QStringLiteral("serial"));
        const QString product = attribute(dir, QStringLiteral("idProduct"));
        // Without a serial number the folder's name, such as "1-2", stands in, so the identity
        // then changes with the USB socket.
        const QString where =
            serial.isEmpty() ? QStringLiteral("port ") + dir.dirName() : QStringLiteral("serial ") + serial;
        return QStringLiteral("usb %1:%2 %3 interface %4").arg(vendor, product, where, interfaceNumber);
    }
    return std::nullopt;
}
