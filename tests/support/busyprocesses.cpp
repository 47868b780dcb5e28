/*
 * Starts the busyfarm program and waits for its one-line reply, after checking that the system's
 * limits leave room for the processes asked for. Whatever prevents the full number ends up as text
 * in m_why, which the caller has to look at, as nothing is thrown. The farm runs until the
 * destructor closes its input.
 */
#include "busyprocesses.h"

#include "endprocess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QList>

#include <cstring>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// Gives one whitespace-separated field of a file as a number, or -1 when the file cannot be
// opened, the field is absent or it is no number. Callers skip a limit that is not positive.
long long numberIn(const char *path, int field = 0)
{
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = file.readAll().simplified().split(' ');
    bool ok = false;
    const long long value = field < fields.size() ? fields.at(field).toLongLong(&ok) : 0;
    return ok ? value : -1;
}

// Why `count` more processes with `filesEach` files open each cannot all run here; empty when
// they can.
std::string whyNoRoomFor(int count, int filesEach)
{
    // The caller's threads, the scan's, fuser and the rest of the system need pids too.
    constexpr long long kSpare = 512;
    // What a child inherits open besides its own files.
    constexpr long long kInherited = 16;
    // With a limit of 1024, 1008 files each still fit beside the 16 reserved, and 1009 do not.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY &&
        static_cast<rlim_t>(filesEach + kInherited) > files.rlim_cur)
        return std::to_string(filesEach) + " files each is past the open-file limit of " +
               std::to_string(files.rlim_cur);
    // "0.10 0.20 0.30 2/180 4321": the fourth field counts every thread there is.
    QFile loadavg(QStringLiteral("/proc/loadavg"));
    const QList<QByteArray> load =
        loadavg.open(QIODevice::ReadOnly) ? loadavg.readAll().simplified().split(' ') : QList<QByteArray>{};
    // "2/180" gives 180; an unreadable file gives 0, which leaves only the new processes and the
    // spare ones to count.
    const long long tasks = load.size() > 3 ? load.at(3).split('/').value(1).toLongLong() : 0;
    const long long pidMax = numberIn("/proc/sys/kernel/pid_max");
    if (pidMax > 0 && tasks + count + kSpare > pidMax)
        return std::to_string(count) + " processes beside " + std::to_string(tasks) +
               " threads running do not fit under pid_max " + std::to_string(pidMax);
    const long long threadsMax = numberIn("/proc/sys/kernel/threads-max");
    if (threadsMax > 0 && tasks + count + kSpare > threadsMax)
        return std::to_string(count) + " processes do not fit under threads-max " +
               std::to_string(threadsMax);
    rlimit processes{};
    // Root is left out because the kernel does not hold it to this limit.
    if (::geteuid() != 0 && ::getrlimit(RLIMIT_NPROC, &processes) == 0 &&
        processes.rlim_cur != RLIM_INFINITY && static_cast<rlim_t>(count + kSpare) > processes.rlim_cur)
        return std::to_string(count) + " processes are past the process limit of " +
               std::to_string(processes.rlim_cur);
    // /proc/sys/fs/file-nr: allocated, free, most.
    const long long allocated = numberIn("/proc/sys/fs/file-nr");
    const long long fileMax = numberIn("/proc/sys/fs/file-nr", 2);
    // Widened before multiplying, so that a large count times filesEach cannot overflow int.
    if (fileMax > 0 && allocated + static_cast<long long>(count) * filesEach > fileMax)
        return std::to_string(static_cast<long long>(count) * filesEach) +
               " more open files are past file-max " + std::to_string(fileMax);
    return {};
}

} // namespace

BusyProcesses::BusyProcesses(int count, int filesEach)
{
    m_why = whyNoRoomFor(count, filesEach);
    // A count of 0 starts no farm and leaves the reason empty, as nothing is lacking.
    if (!m_why.empty() || count == 0)
        return;
    m_farm.start(QStringLiteral(BUSY_FARM_PATH), {QString::number(count), QString::number(filesEach)});
    // Thousands of forks, each opening its files, on a loaded machine.
    const QDeadlineTimer deadline(std::chrono::minutes(1));
    // Output may arrive in pieces, so this goes on until a whole line is there; the wait fails
    // once the deadline has passed or the farm has exited.
    while (!m_farm.canReadLine() && m_farm.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
    }
    // "made 1000 error 0"
    const QList<QByteArray> reply = m_farm.readLine().simplified().split(' ');
    // value() gives an empty array for a missing word, so a short or empty reply reads as 0 here
    // and is caught by the size check.
    const int made = reply.value(1).toInt();
    const int error = reply.value(3).toInt();
    if (reply.size() != 4)
        m_why = "the busy processes' farm did not say how many it made";
    else if (made < count || error != 0)
        m_why = std::to_string(made) + " of " + std::to_string(count) +
                " processes were made with their files open: " + std::strerror(error);
}

BusyProcesses::~BusyProcesses()
{
    // At the end of its input the farm kills its children and reaps them before it exits.
    endProcess(m_farm, AskToEnd::CloseInput);
}
