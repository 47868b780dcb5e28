#include "lineholders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cstring>

namespace {

using lineholders::Holder;

// The directories Qt's open looks in for a lock, and so may delete one from.
const QStringList kLockDirectories{
    QStringLiteral("/var/lock"),         QStringLiteral("/etc/locks"), QStringLiteral("/var/spool/locks"),
    QStringLiteral("/var/spool/uucp"),   QStringLiteral("/tmp"),       QStringLiteral("/var/tmp"),
    QStringLiteral("/var/lock/lockdev"), QStringLiteral("/run/lock")};

constexpr qsizetype kBinaryPidSize = 4;
constexpr qsizetype kLockReadLimit = 4096;

bool isPid(qint64 value)
{
    return value > 0;
}

struct Scan {
    QString devicePath;
    systemlookups::Node device;
    qint64 self = 0;
    QList<qint64> lockers;
};

// A lock file whose owner lives: the owner holds the line, unless it plainly does not use it.
// One that names no owner, or cannot be read, blocks the line too: it may be a program's,
// written in a form not known here, and only the user can tell.
std::optional<Holder> heldByLockFile(const Scan &scan)
{
    QSet<QString> seen;
    for (const QString &directory : kLockDirectories) {
        const QFileInfo info(directory + u'/' + lineholders::lockFileName(scan.devicePath));
        // The same file may be reached through more than one directory: /var/lock is a link.
        const QString path = info.canonicalFilePath();
        if (path.isEmpty() || seen.contains(path))
            continue;
        seen.insert(path);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return Holder{.kind = Holder::Kind::LockUnreadable, .lockFile = path};
        const std::optional<qint64> owner = lineholders::lockOwner(file.read(kLockReadLimit));
        if (!owner)
            return Holder{.kind = Holder::Kind::LockNamesNoProcess, .lockFile = path};
        // The lock of a process that has gone is stale, and Qt's open takes it over.
        if (*owner == scan.self || !systemlookups::processExists(*owner))
            continue;
        const QString name = systemlookups::processName(*owner);
        if (!scan.lockers.contains(*owner) && systemlookups::processHasOpen(*owner, scan.device) == false)
            return Holder{Holder::Kind::LockOfUnrelatedProcess, *owner, name, path};
        return Holder{Holder::Kind::Process, *owner, name, path};
    }
    return std::nullopt;
}

} // namespace

bool lineholders::brlttyHasClaimedUsb(const QString &sysfsRoot)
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
    const QList<qint64> pids = systemlookups::processIds();
    return std::any_of(pids.begin(), pids.end(),
                       [](qint64 pid) { return systemlookups::processName(pid) == u"brltty"; });
}

QString lineholders::lockFileName(const QString &devicePath)
{
    QString name = devicePath;
    if (name.startsWith(u"/dev/"))
        name.remove(0, 5);
    return QStringLiteral("LCK..") + name.replace(u'/', u'_');
}

std::optional<qint64> lineholders::lockOwner(const QByteArray &content)
{
    const bool looksLikeText = std::all_of(content.begin(), content.end(), [](char c) {
        return (c >= '0' && c <= '9') || c == ' ' || c == '\n';
    });
    if (content.size() == kBinaryPidSize && !looksLikeText) {
        qint32 pid = 0;
        std::memcpy(&pid, content.constData(), sizeof pid);
        return isPid(pid) ? std::optional<qint64>(pid) : std::nullopt;
    }
    const qsizetype lineEnd = content.indexOf('\n');
    const QByteArray firstLine = (lineEnd < 0 ? content : content.left(lineEnd)).trimmed();
    const bool digitsOnly = !firstLine.isEmpty() && std::all_of(firstLine.begin(), firstLine.end(),
                                                                [](char c) { return c >= '0' && c <= '9'; });
    bool ok = false;
    const qint64 pid = firstLine.toLongLong(&ok);
    return digitsOnly && ok && isPid(pid) ? std::optional<qint64>(pid) : std::nullopt;
}

QList<qint64> lineholders::lockingProcesses(const QByteArray &procLocks, const systemlookups::Node &node)
{
    // "1: FLOCK  ADVISORY  WRITE 1234 00:05:3 0 EOF"; a line with "->" is a process still waiting.
    const QByteArray id = QByteArray::number(node.fileSystemMajor, 16).rightJustified(2, '0') + ':' +
                          QByteArray::number(node.fileSystemMinor, 16).rightJustified(2, '0') + ':' +
                          QByteArray::number(node.inode);
    QList<qint64> pids;
    for (const QByteArray &line : procLocks.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || fields[1] == "->" || fields[5] != id)
            continue;
        bool ok = false;
        const qint64 pid = fields[4].toLongLong(&ok);
        if (ok && isPid(pid))
            pids.append(pid);
    }
    return pids;
}

std::optional<Holder> lineholders::otherHolder(const QString &devicePath)
{
    const std::optional<systemlookups::Node> device = systemlookups::nodeAt(devicePath);
    if (!device)
        return std::nullopt;
    QFile procLocks(QStringLiteral("/proc/locks"));
    Scan scan{devicePath, *device, QCoreApplication::applicationPid(),
              procLocks.open(QIODevice::ReadOnly) ? lockingProcesses(procLocks.readAll(), *device)
                                                  : QList<qint64>()};
    scan.lockers.removeAll(scan.self);

    if (std::optional<Holder> holder = heldByLockFile(scan))
        return holder;
    if (!scan.lockers.isEmpty())
        return Holder{.pid = scan.lockers.first(), .name = systemlookups::processName(scan.lockers.first())};
    for (const qint64 pid : systemlookups::processIds()) {
        if (pid != scan.self && systemlookups::processHasOpen(pid, *device) == true)
            return Holder{.pid = pid, .name = systemlookups::processName(pid)};
    }
    return std::nullopt;
}
