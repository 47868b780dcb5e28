#include "devices/devicedescriptions.h"

#include "devices/outsidetext.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

// The context the descriptions are translated in.
struct DeviceDescriptions {
    Q_DECLARE_TR_FUNCTIONS(DeviceDescriptions)
};

// The facts with their control characters written out, as every text here shows them.
DeviceFacts shownFacts(DeviceFacts facts)
{
    for (QString *text : {&facts.path, &facts.manufacturer, &facts.product, &facts.serialNumber,
                          &facts.vendorId, &facts.productId, &facts.driver})
        *text = outsidetext::shown(*text);
    for (QStringList *texts : {&facts.byId, &facts.byPath}) {
        for (QString &text : *texts)
            text = outsidetext::shown(text);
    }
    return facts;
}

} // namespace

QString devicedescriptions::summary(const DeviceFacts &device)
{
    const DeviceFacts facts = shownFacts(device);
    const QString name = QFileInfo(facts.path).fileName();
    if (facts.builtIn)
        return name + QStringLiteral(" · ") + DeviceDescriptions::tr("built-in port");
    if (facts.product.isEmpty())
        return facts.manufacturer.isEmpty() ? name : name + QStringLiteral(" · ") + facts.manufacturer;
    if (facts.manufacturer.isEmpty() || facts.product.contains(facts.manufacturer, Qt::CaseInsensitive))
        return name + QStringLiteral(" · ") + facts.product;
    return QStringLiteral("%1 · %2 · %3").arg(name, facts.product, facts.manufacturer);
}

QString devicedescriptions::shortDescription(const DeviceFacts &device)
{
    if (device.builtIn)
        return DeviceDescriptions::tr("built-in port");
    return outsidetext::shown(device.product.isEmpty() ? device.manufacturer : device.product);
}

QString devicedescriptions::details(const DeviceFacts &device)
{
    const DeviceFacts facts = shownFacts(device);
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
    if (!facts.vendorId.isEmpty())
        add(DeviceDescriptions::tr("VID:PID: %1"), facts.vendorId + u':' + facts.productId);
    add(DeviceDescriptions::tr("Driver: %1"), facts.driver);
    return lines.join(u'\n');
}

QString devicedescriptions::noDevice()
{
    return DeviceDescriptions::tr("no serial device");
}

// The result has one entry per device in the same order, so an index into one fits the other; a
// missing device keeps its place with an empty description.
QList<devicedescriptions::Entry> devicedescriptions::entries(const QList<std::optional<DeviceFacts>> &devices)
{
    QList<Entry> shown;
    for (const std::optional<DeviceFacts> &device : devices) {
        if (device)
            shown.append({summary(*device), details(*device)});
        else
            shown.append({QString(), noDevice()});
    }
    return shown;
}
