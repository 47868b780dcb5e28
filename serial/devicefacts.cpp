/*
 * Turns udev's properties of a serial device into a DeviceFacts record, and turns such a record
 * into text for display. A property that is missing or blank ends up as an empty field, and the
 * text functions take an empty field to mean that the fact is unknown and leave it out. The text
 * functions read nothing but the record, and no state is kept between calls. fromUdev does not set
 * builtIn, so the caller has to do so before asking for text.
 */
#include "devicefacts.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

// The context the descriptions are translated in.
struct DeviceDescriptions {
    Q_DECLARE_TR_FUNCTIONS(DeviceDescriptions)
};

// The order of the keys is their precedence: a value of only spaces counts as missing and the next
// key is tried. Empty when none has a value.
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
    // Trimmed after decoding, because padding written as "\x20" becomes spaces only then. With
    // "0403" as both string and id, the string is dropped for the database's name.
    QString own = devicefacts::decodeUdevValue(properties.value(QLatin1StringView(encodedKey))).trimmed();
    if (!own.isEmpty() && own != properties.value(QLatin1StringView(idKey)))
        return own;
    return firstOf(properties, {databaseKey});
}

} // namespace

QString devicefacts::decodeUdevValue(const QString &value)
{
    // An escape stands for one byte, not one character: "\xc3\xa9" is a single "é", so the bytes
    // are gathered first and read as UTF-8 at the end.
    const QByteArray encoded = value.toUtf8();
    QByteArray decoded;
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        bool ok = false;
        // Needs two characters after the "\x"; a value that ends in "\x2" keeps those three
        // characters as they are.
        if (encoded.at(i) == '\\' && i + 3 < encoded.size() && encoded.at(i + 1) == 'x') {
            const int byte = encoded.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                decoded.append(static_cast<char>(byte));
                // Three here and one from the loop step over the four characters of the escape.
                i += 3;
                continue;
            }
        }
        // After a malformed escape such as "\xzz" only the backslash is copied here; the rest
        // follows in the next rounds.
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
    // DEVLINKS is one string of links separated by spaces; links outside these two folders are
    // dropped.
    for (const QString &link : properties.value(QStringLiteral("DEVLINKS")).split(u' ', Qt::SkipEmptyParts)) {
        if (link.startsWith(QLatin1StringView("/dev/serial/by-id/")))
            facts.byId.append(link);
        else if (link.startsWith(QLatin1StringView("/dev/serial/by-path/")))
            facts.byPath.append(link);
    }
    return facts;
}

QString devicefacts::summary(const DeviceFacts &facts)
{
    const QString name = QFileInfo(facts.path).fileName();
    if (facts.builtIn)
        return name + QStringLiteral(" · ") + DeviceDescriptions::tr("built-in port");
    if (facts.product.isEmpty())
        return facts.manufacturer.isEmpty() ? name : name + QStringLiteral(" · ") + facts.manufacturer;
    // A product "FTDI Serial" by "ftdi" already names its maker, so it is not named twice.
    if (facts.manufacturer.isEmpty() || facts.product.contains(facts.manufacturer, Qt::CaseInsensitive))
        return name + QStringLiteral(" · ") + facts.product;
    return QStringLiteral("%1 · %2 · %3").arg(name, facts.product, facts.manufacturer);
}

QString devicefacts::shortDescription(const DeviceFacts &facts)
{
    if (facts.builtIn)
        return DeviceDescriptions::tr("built-in port");
    return facts.product.isEmpty() ? facts.manufacturer : facts.product;
}

QString devicefacts::details(const DeviceFacts &facts)
{
    QStringList lines{facts.path};
    lines += facts.byId;
    lines += facts.byPath;
    const auto add = [&](const QString &label, const QString &value) {
        if (!value.isEmpty())
            lines.append(label.arg(value));
    };
    if (facts.builtIn)
        lines.append(DeviceDescriptions::tr("Built-in serial port"));
    add(DeviceDescriptions::tr("Manufacturer: %1"), facts.manufacturer);
    add(DeviceDescriptions::tr("Product: %1"), facts.product);
    add(DeviceDescriptions::tr("Serial number: %1"), facts.serialNumber);
    // The check is needed here because the colon keeps the joined text from ever being empty, so
    // add would not skip it.
    if (!facts.vendorId.isEmpty())
        add(DeviceDescriptions::tr("VID:PID: %1"), facts.vendorId + u':' + facts.productId);
    add(DeviceDescriptions::tr("Driver: %1"), facts.driver);
    return lines.join(u'\n');
}
