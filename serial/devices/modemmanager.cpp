#include "devices/modemmanager.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <algorithm>

namespace {

// A file that cannot be opened reads as empty, which the callers' parsing then rejects; this
// covers a process that ends during the scan.
QByteArray readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(4096);
}

// Field 22 of /proc/PID/stat: the start time in clock ticks since boot. The fields are split
// after the name in parentheses, which may contain spaces; the first one after it is field 3.
std::optional<qint64> startTicks(const QByteArray &stat)
{
    // The last parenthesis is sought because the name may contain parentheses too.
    const qsizetype nameEnd = stat.lastIndexOf(')');
    if (nameEnd < 0)
        return std::nullopt;
    const QList<QByteArray> fields = stat.mid(nameEnd + 1).simplified().split(' ');
    // The list starts at field 3, so field 22 has index 19.
    constexpr qsizetype kStartField = 22 - 3;
    if (fields.size() <= kStartField)
        return std::nullopt;
    bool ok = false;
    const qint64 ticks = fields.at(kStartField).toLongLong(&ok);
    return ok ? std::optional(ticks) : std::nullopt;
}

// The time since boot that /proc/uptime gives, on the clock the start times count by.
std::optional<std::chrono::milliseconds> uptime(const QString &procRoot)
{
    bool ok = false;
    const double seconds =
        readSmallFile(procRoot + QStringLiteral("/uptime")).split(' ').value(0).toDouble(&ok);
    if (!ok)
        return std::nullopt;
    // An uptime of 350.5 seconds becomes 350500 ms.
    return std::chrono::milliseconds(qint64(seconds * 1000));
}

} // namespace

bool modemmanager::probesPort(const DeviceFacts &facts)
{
    return facts.modemManagerCandidate && !facts.modemManagerIgnores && facts.portsOfDevice > 1;
}

std::optional<modemmanager::Process> modemmanager::findProcess(const QString &procRoot)
{
    const std::optional<std::chrono::milliseconds> sinceBoot = uptime(procRoot);
    const QStringList entries = QDir(procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        const QString processDir = procRoot + u'/' + entry;
        // The pid test comes first, so comm is read only in directories with a numeric name.
        if (!isPid || readSmallFile(processDir + QStringLiteral("/comm")).trimmed() != "ModemManager")
            continue;
        const std::optional<qint64> ticks = startTicks(readSmallFile(processDir + QStringLiteral("/stat")));
        // The process is still reported when its start is unknown; its zero running time makes it
        // count as just started.
        if (!ticks || !sinceBoot)
            return Process{pid, {}};
        // Ticks become milliseconds: 45000 ticks at 100 per second are 450 s, so with an uptime of
        // 500 s the process has run for 50 s. The uptime was read before the scan, so a process
        // started since would come out negative without the clamp to zero.
        const auto started = std::chrono::milliseconds(*ticks * 1000 / sysconf(_SC_CLK_TCK));
        return Process{pid, std::max(*sinceBoot - started, std::chrono::milliseconds{})};
    }
    return std::nullopt;
}

std::optional<std::chrono::milliseconds> modemmanager::nodeAge(const QString &path)
{
    const QFileInfo node(path);
    const QDateTime changed = node.metadataChangeTime();
    if (!node.exists() || !changed.isValid())
        return std::nullopt;
    // The wall clock may have been set back since the change; the age is then zero, not negative.
    return std::chrono::milliseconds(std::max<qint64>(changed.msecsTo(QDateTime::currentDateTime()), 0));
}

// A process or node whose age is unknown counts as young: the probe may be under way.
bool modemmanager::mayBeProbing(const DeviceFacts &facts, const std::optional<Process> &process,
                                std::optional<std::chrono::milliseconds> nodeAge)
{
    if (!process || !probesPort(facts))
        return false;
    // The smaller age belongs to the later event: a process running for an hour and a node 5 s old
    // give 5 s, within the probe time. At exactly 20 s the probe counts as over.
    const std::chrono::milliseconds sinceProbeBegan =
        std::min(process->running, nodeAge.value_or(std::chrono::milliseconds{}));
    return sinceProbeBegan < kProbeTime;
}
