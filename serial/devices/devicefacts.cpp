#include "devices/devicefacts.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Earlier keys win, and a blank value is passed over like a missing one.
QString firstOf(const QHash<QString, QString> &properties, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        QString value = properties.value(QLatin1StringView(key)).trimmed();
        if (!value.isEmpty())
            return value;
    }
    return {};
}

// The device's own string, or the hardware database's name where it has none: udev then puts
// the numeric id in the string's place.
QString nameOf(const QHash<QString, QString> &properties, const char *encodedKey, const char *idKey,
               const char *databaseKey)
{
    // Decoding comes before trimming, since padding may be written as "\x20".
    QString own = devicefacts::decodeUdevValue(properties.value(QLatin1StringView(encodedKey))).trimmed();
    if (!own.isEmpty() && own != properties.value(QLatin1StringView(idKey)))
        return own;
    // With no database name either, the result is empty rather than the numeric id.
    return firstOf(properties, {databaseKey});
}

} // namespace

// cdc_acm puts its port in a "tty" folder of the interface; the USB serial drivers put theirs
// in the interface itself.
int devicefacts::portsOfSameDevice(const QString &sysfsRoot, const QString &name)
{
    const QString interface =
        QFileInfo(sysfsRoot + QStringLiteral("/class/tty/") + name + QStringLiteral("/device"))
            .canonicalFilePath();
    // The canonical path is empty when the link does not exist, as for an unknown name.
    if (interface.isEmpty())
        return 0;
    const QDir usbDevice(QFileInfo(interface).path());
    if (!usbDevice.exists(QStringLiteral("idVendor")))
        return 0;
    int count = 0;
    for (const QString &entry :
         usbDevice.entryList({QStringLiteral("*:*")}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QDir each(usbDevice.filePath(entry));
        // The "tty" folder itself matches "tty*", so listing the interface where there is one
        // would count the folder instead of the ports in it. An interface without ports adds 0, as
        // the data interface of a CDC ACM pair does.
        const QDir ports(each.exists(QStringLiteral("tty")) ? each.filePath(QStringLiteral("tty"))
                                                            : each.path());
        count += int(ports.entryList({QStringLiteral("tty*")}, QDir::Dirs | QDir::NoDotAndDotDot).size());
    }
    return count;
}

QString devicefacts::ttyDriverOf(const QString &sysfsRoot, const QString &name)
{
    const QString link = sysfsRoot + QStringLiteral("/class/tty/") + name + QStringLiteral("/device/driver");
    return QFileInfo(QFileInfo(link).symLinkTarget()).fileName();
}

QString devicefacts::decodeUdevValue(const QString &value)
{
    // Decoded as bytes, because a character outside ASCII takes several escapes: "\xc3\xa9"
    // becomes "é" only when the whole is read as UTF-8.
    const QByteArray encoded = value.toUtf8();
    QByteArray decoded;
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        bool ok = false;
        // An escape cut short by the end of the value, or one without hex digits, is kept as plain
        // text.
        if (encoded.at(i) == '\\' && i + 3 < encoded.size() && encoded.at(i + 1) == 'x') {
            const int byte = encoded.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                decoded.append(static_cast<char>(byte));
                i += 3;
                continue;
            }
        }
        decoded.append(encoded.at(i));
    }
    return QString::fromUtf8(decoded);
}

DeviceFacts devicefacts::fromUdev(const QString &path, const QHash<QString, QString> &properties)
{
    DeviceFacts facts;
    facts.path = path;
    facts.manufacturer = nameOf(properties, "ID_VENDOR_ENC", "ID_VENDOR_ID", "ID_VENDOR_FROM_DATABASE");
    facts.product = nameOf(properties, "ID_MODEL_ENC", "ID_MODEL_ID", "ID_MODEL_FROM_DATABASE");
    facts.serialNumber = firstOf(properties, {"ID_SERIAL_SHORT"});
    facts.vendorId = firstOf(properties, {"ID_VENDOR_ID"});
    facts.productId = firstOf(properties, {"ID_MODEL_ID"});
    facts.driver = firstOf(properties, {"ID_USB_DRIVER"});
    // Only the exact value "1" sets these two flags; a missing property reads as an empty string
    // and gives false.
    facts.modemManagerCandidate = properties.value(QStringLiteral("ID_MM_CANDIDATE")) == u"1";
    facts.modemManagerIgnores = properties.value(QStringLiteral("ID_MM_DEVICE_IGNORE")) == u"1";
    for (const QString &link : properties.value(QStringLiteral("DEVLINKS")).split(u' ', Qt::SkipEmptyParts)) {
        if (link.startsWith(QLatin1StringView("/dev/serial/by-id/")))
            facts.byId.append(link);
        else if (link.startsWith(QLatin1StringView("/dev/serial/by-path/")))
            facts.byPath.append(link);
    }
    return facts;
}
