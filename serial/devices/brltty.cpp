#include "devices/brltty.h"

#include "system/systemlookups.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

// brltty talks to a USB device through usbfs, so the interface shows the usbfs driver while
// brltty probes it. When the probe fails, the interface is left with no driver; only a
// vendor-specific interface (class ff) counts then, as a USB serial chip's is.
bool brltty::hasClaimedUsb(const QString &sysfsRoot)
{
    const QDir interfaces(sysfsRoot + QStringLiteral("/bus/usb/devices"));
    const QStringList entries =
        interfaces.entryList({QStringLiteral("*:*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    const bool claimed = std::any_of(entries.begin(), entries.end(), [&](const QString &entry) {
        const QString driver = QFile::symLinkTarget(interfaces.filePath(entry + QStringLiteral("/driver")));
        if (driver.isEmpty()) {
            QFile interfaceClass(interfaces.filePath(entry + QStringLiteral("/bInterfaceClass")));
            return interfaceClass.open(QIODevice::ReadOnly) && interfaceClass.readAll().trimmed() == "ff";
        }
        return QFileInfo(driver).fileName() == u"usbfs";
    });
    if (!claimed)
        return false;
    const std::variant<QList<qint64>, systemlookups::LookFailure> listed = systemlookups::processIds();
    const auto *pids = std::get_if<QList<qint64>>(&listed);
    return pids && std::any_of(pids->begin(), pids->end(),
                               [](qint64 pid) { return systemlookups::processName(pid) == u"brltty"; });
}
