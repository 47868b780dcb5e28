#include "devices/brltty.h"

#include "system/systemlookups.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

bool brltty::hasClaimedUsb(const QString &sysfsRoot)
{
    // brltty reads its USB devices through usbfs, so their interfaces show that driver.
    const QDir interfaces(sysfsRoot + QStringLiteral("/bus/usb/devices"));
    const QStringList entries =
        interfaces.entryList({QStringLiteral("*:*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    const bool claimed = std::any_of(entries.begin(), entries.end(), [&](const QString &entry) {
        return QFileInfo(QFile::symLinkTarget(interfaces.filePath(entry + QStringLiteral("/driver"))))
                   .fileName() == u"usbfs";
    });
    if (!claimed)
        return false;
    const std::variant<QList<qint64>, systemlookups::LookFailure> listed = systemlookups::processIds();
    const auto *pids = std::get_if<QList<qint64>>(&listed);
    return pids && std::any_of(pids->begin(), pids->end(),
                               [](qint64 pid) { return systemlookups::processName(pid) == u"brltty"; });
}
