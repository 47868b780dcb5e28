#include "devices/devicescan.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

// The number after a prefix, or nothing when the name is not prefix + decimal digits.
std::optional<int> deviceIndex(const QString &name, QLatin1StringView prefix)
{
    if (!name.startsWith(prefix) || name.size() == prefix.size())
        return std::nullopt;
    bool ok = false;
    const int index = QStringView(name).sliced(prefix.size()).toInt(&ok, 10);
    // toInt alone would accept a sign, so that "ttyS+1" would pass as number 1.
    const bool digitsOnly =
        std::all_of(name.begin() + prefix.size(), name.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (!ok || !digitsOnly)
        return std::nullopt;
    return index;
}

// Sorting by the parsed number puts ttyUSB2 before ttyUSB10, which a sort by name would reverse.
// Names matched by the wildcard but without a plain number, such as ttySAC0, drop out here.
QStringList namesInNumericOrder(const QStringList &entries, QLatin1StringView prefix)
{
    std::vector<std::pair<int, QString>> numbered;
    for (const QString &entry : entries) {
        if (const auto index = deviceIndex(entry, prefix))
            numbered.emplace_back(*index, entry);
    }
    std::sort(numbered.begin(), numbered.end());
    QStringList names;
    for (const auto &[index, name] : numbered)
        names.append(name);
    return names;
}

// Most ttyS nodes exist whether or not a UART is fitted; sysfs shows which have one, without the
// open that would probe them.
bool hasUart(const QString &sysfsRoot, const QString &ttySName)
{
    QFile type(sysfsRoot + QStringLiteral("/class/tty/") + ttySName + QStringLiteral("/type"));
    if (!type.open(QIODevice::ReadOnly))
        return false;
    // The value ends in a newline; untrimmed, it would not equal "0" and an empty port would count
    // as fitted.
    const QByteArray value = type.readAll().trimmed();
    return !value.isEmpty() && value != "0";
}

} // namespace

QStringList devicescan::present(const SystemRoots &roots)
{
    // Device nodes are listed only with QDir::System; QDir::Files lets regular files stand in for
    // them.
    const QStringList entries =
        QDir(roots.deviceDir)
            .entryList({QStringLiteral("ttyS*"), QStringLiteral("ttyUSB*"), QStringLiteral("ttyACM*")},
                       QDir::System | QDir::Files | QDir::NoDotAndDotDot);

    QStringList devices;
    for (const auto prefix : {QLatin1StringView("ttyUSB"), QLatin1StringView("ttyACM")}) {
        for (const QString &name : namesInNumericOrder(entries, prefix))
            devices.append(roots.deviceDir + u'/' + name);
    }
    for (const QString &name : namesInNumericOrder(entries, QLatin1StringView("ttyS"))) {
        if (hasUart(roots.sysfsRoot, name))
            devices.append(roots.deviceDir + u'/' + name);
    }
    return devices;
}
