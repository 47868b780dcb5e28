#include "system/systemlookups.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/kcmp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

systemlookups::Node nodeOf(const struct stat &info)
{
    return {major(info.st_dev), minor(info.st_dev), info.st_ino, info.st_rdev, S_ISCHR(info.st_mode)};
}

systemlookups::Node nodeOf(const struct statx &info)
{
    return {info.stx_dev_major, info.stx_dev_minor, info.stx_ino,
            makedev(info.stx_rdev_major, info.stx_rdev_minor), S_ISCHR(info.stx_mode)};
}

// Pseudo-terminal slaves: each devpts mount (a container's, a chroot's) numbers its own from 0.
bool isPtySlave(dev_t device)
{
    constexpr unsigned kFirstMajor = 136;
    constexpr unsigned kLastMajor = 143;
    return major(device) >= kFirstMajor && major(device) <= kLastMajor;
}

bool isSameFileSystem(const systemlookups::Node &a, const systemlookups::Node &b)
{
    return a.fileSystemMajor == b.fileSystemMajor && a.fileSystemMinor == b.fileSystemMinor;
}

bool isSameDevice(const systemlookups::Node &opened, const systemlookups::Node &device)
{
    // A device node is the device wherever it was made, but two pseudo-terminals of the same
    // number are one only within one devpts mount.
    if (device.isCharacterDevice)
        return opened.isCharacterDevice && opened.device == device.device &&
               (!isPtySlave(device.device) || isSameFileSystem(opened, device));
    return isSameFileSystem(opened, device) && opened.inode == device.inode;
}

bool isNumber(const char *name)
{
    return *name != '\0' &&
           std::all_of(name, name + std::strlen(name), [](char c) { return c >= '0' && c <= '9'; });
}

bool processHasGroup(gid_t group)
{
    if (::getegid() == group)
        return true;
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(count, 0)));
    if (count <= 0 || ::getgroups(count, groups.data()) != count)
        return false;
    return std::find(groups.begin(), groups.end(), group) != groups.end();
}

bool userIsMember(gid_t group)
{
    const passwd *user = ::getpwuid(::getuid());
    if (!user)
        return false;
    int count = 0;
    ::getgrouplist(user->pw_name, user->pw_gid, nullptr, &count);
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    if (::getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0)
        return false;
    return std::find(groups.begin(), groups.end(), group) != groups.end();
}

using systemlookups::LookFailure;
using systemlookups::Sight;
using ProcessSearch = std::variant<Sight, LookFailure>;

LookFailure failureAt(const QByteArray &path, int error)
{
    return {QString::fromLocal8Bit(path), error};
}

// Hands each entry's name to `visit` until it returns false or the entries end; the error of a
// read that failed, or 0.
template <typename Visit>
int forEachEntry(DIR *directory, Visit visit)
{
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(directory);
        if (!entry)
            return errno;
        if (!visit(entry->d_name))
            return 0;
    }
}

bool isFound(const ProcessSearch &search)
{
    return !std::holds_alternative<Sight>(search) || std::get<Sight>(search) == Sight::Open;
}

// The device number of the process's controlling terminal, field 7 of its stat; 0 for none, and
// for a process that has gone or that this user may not read.
std::variant<quint64, LookFailure> controllingTerminal(qint64 pid)
{
    const QByteArray path = "/proc/" + QByteArray::number(pid) + "/stat";
    const int descriptor = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        if (errno == ENOENT || errno == ESRCH || errno == EACCES)
            return quint64(0);
        return failureAt(path, errno);
    }
    constexpr qsizetype kStatSize = 1024;
    QByteArray line(kStatSize, '\0');
    const ssize_t length = ::read(descriptor, line.data(), std::size_t(line.size()));
    const int error = errno;
    ::close(descriptor);
    if (length < 0 && error == ESRCH)
        return quint64(0);
    if (length < 0)
        return failureAt(path, error);
    line.truncate(length);
    // The name in parentheses may contain spaces and parentheses itself.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    constexpr int kTerminalField = 4;
    if (fields.size() <= kTerminalField)
        return quint64(0);
    const quint64 value = fields.at(kTerminalField).toULongLong();
    const unsigned majorNumber = (value >> 8U) & 0xFFFU;
    const unsigned minorNumber = (value & 0xFFU) | ((value >> 12U) & 0xFFF00U);
    return value == 0 ? 0 : quint64(makedev(majorNumber, minorNumber));
}

// A pty number names a device only within its devpts instance, and a container mounts its own.
// So a process's controlling terminal is the line only if the process's own /dev/pts has the
// line under that number; a root this user may not enter, or one without that number, does not.
std::variant<bool, LookFailure> isTheTerminalOf(qint64 pid, const systemlookups::Node &node)
{
    if (!isPtySlave(node.device))
        return true;
    const QByteArray path = "/proc/" + QByteArray::number(pid) + "/root/dev/pts/" +
                            QByteArray::number(minor(node.device) + (major(node.device) - 136) * 256);
    struct stat info{};
    if (::stat(path.constData(), &info) == 0)
        return isSameDevice(nodeOf(info), node);
    for (const int notThere : {ENOENT, ENOTDIR, ELOOP, ESRCH, EACCES}) {
        if (errno == notThere)
            return false;
    }
    return failureAt(path, errno);
}

std::variant<bool, LookFailure> hasAsTerminal(qint64 pid, const systemlookups::Node &node)
{
    if (!node.isCharacterDevice)
        return false;
    const std::variant<quint64, LookFailure> terminal = controllingTerminal(pid);
    if (const auto *failure = std::get_if<LookFailure>(&terminal))
        return *failure;
    if (std::get<quint64>(terminal) != node.device)
        return false;
    return isTheTerminalOf(pid, node);
}

// ENOENT and ESRCH: the process or the descriptor went away during the search.
bool hasGone(int error)
{
    return error == ENOENT || error == ESRCH;
}

// Searches one descriptor table. statx with AT_STATX_DONT_SYNC uses what the kernel has cached
// about each file: a plain stat through the link would ask the file's own file system, and one
// that has stopped answering, such as a hung FUSE or NFS mount, would block it for good. A
// process or descriptor that has gone is not a holder; EACCES is a table this user may not read;
// any other error is a failed search.
ProcessSearch tableHasOpen(const QByteArray &path, const systemlookups::Node &node)
{
    DIR *descriptors = ::opendir(path.constData());
    if (!descriptors) {
        if (hasGone(errno))
            return Sight::NotOpen;
        if (errno == EACCES)
            return Sight::Hidden;
        return failureAt(path, errno);
    }
    ProcessSearch found = Sight::NotOpen;
    const int error = forEachEntry(descriptors, [&](const char *name) {
        if (!isNumber(name))
            return true;
        struct statx info{};
        if (::statx(::dirfd(descriptors), name, AT_STATX_DONT_SYNC, STATX_TYPE | STATX_INO, &info) == 0) {
            if (!isSameDevice(nodeOf(info), node))
                return true;
            found = Sight::Open;
        } else if (errno == EACCES) {
            // Descriptors this user may list but not follow, such as those of a process with
            // capabilities the user lacks: none of them can be read.
            found = Sight::Hidden;
        } else if (hasGone(errno)) {
            return true;
        } else {
            found = failureAt(path + '/' + name, errno);
        }
        return false;
    });
    ::closedir(descriptors);
    if (error != 0 && !hasGone(error))
        return failureAt(path, error);
    return found;
}

// Searches the threads that have a descriptor table of their own (unshare(CLONE_FILES)), and every
// thread of a process whose main thread has exited, which leaves /proc/PID/fd empty. A thread
// that shares the main thread's table is not searched twice.
ProcessSearch threadsHaveOpen(qint64 pid, const QByteArray &process, const systemlookups::Node &node)
{
    const QByteArray path = process + "/task";
    DIR *threads = ::opendir(path.constData());
    if (!threads) {
        if (hasGone(errno) || errno == EACCES)
            return Sight::NotOpen;
        return failureAt(path, errno);
    }
    ProcessSearch found = Sight::NotOpen;
    const int error = forEachEntry(threads, [&](const char *name) {
        if (!isNumber(name))
            return true;
        const long thread = std::strtol(name, nullptr, 10);
        // kcmp gives 0 for the same table, EPERM for a thread this user may not inspect and ESRCH
        // for one that has gone. Where the kernel has no kcmp, every thread's table is searched.
        if (thread == pid)
            return true;
        const long compared = ::syscall(SYS_kcmp, pid_t(pid), pid_t(thread), KCMP_FILES, 0, 0);
        if (compared == 0 || (compared < 0 && (errno == EPERM || errno == ESRCH)))
            return true;
        ProcessSearch table = tableHasOpen(path + '/' + name + "/fd", node);
        if (!isFound(table))
            return true;
        found = std::move(table);
        return false;
    });
    ::closedir(threads);
    if (error != 0 && !hasGone(error))
        return failureAt(path, error);
    return found;
}

} // namespace

std::optional<systemlookups::Node> systemlookups::nodeAt(const QString &path)
{
    struct stat info{};
    if (::stat(path.toLocal8Bit().constData(), &info) != 0)
        return std::nullopt;
    return nodeOf(info);
}

bool systemlookups::processExists(qint64 pid)
{
    // A process of another user exists as well, though it may not be signalled.
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// Plain readdir and statx: a scan of every process's descriptors costs one directory read per
// process and one stat per descriptor, and Qt's directory classes cost several times that.
// A /proc in which this process cannot find itself is not mounted, or is an empty directory or
// another PID namespace's: its processes are not the ones that could have the line open here.
std::variant<QList<qint64>, LookFailure> systemlookups::processIds()
{
    std::array<char, 32> self{};
    if (::readlink("/proc/self", self.data(), self.size() - 1) < 0)
        return failureAt("/proc/self", errno);
    if (std::strtoll(self.data(), nullptr, 10) != ::getpid())
        return failureAt("/proc/self", ESRCH);
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return failureAt("/proc", errno);
    QList<qint64> pids;
    const int error = forEachEntry(proc, [&](const char *name) {
        if (isNumber(name))
            pids.append(std::strtoll(name, nullptr, 10));
        return true;
    });
    ::closedir(proc);
    if (error != 0)
        return failureAt("/proc", error);
    return pids;
}

std::variant<QByteArray, LookFailure> systemlookups::fileLocks()
{
    const char *path = "/proc/locks";
    const int descriptor = ::open(path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return failureAt(path, errno);
    QByteArray table;
    std::array<char, 4096> buffer{};
    ssize_t length = 0;
    while ((length = ::read(descriptor, buffer.data(), buffer.size())) > 0)
        table.append(buffer.data(), length);
    const int error = errno;
    ::close(descriptor);
    if (length < 0)
        return failureAt(path, error);
    return table;
}

unsigned systemlookups::usableProcessors()
{
    cpu_set_t usable;
    CPU_ZERO(&usable);
    if (::sched_getaffinity(0, sizeof usable, &usable) != 0)
        return 1;
    return unsigned(std::max(CPU_COUNT(&usable), 1));
}

// A thread's nice value is its own on Linux.
void systemlookups::yieldToOtherThreads()
{
    constexpr int kNice = 10;
    ::setpriority(PRIO_PROCESS, id_t(::gettid()), kNice);
}

qint64 systemlookups::pidMax()
{
    // The kernel's own bound when the setting cannot be read.
    constexpr qint64 kLimit = 4194304;
    QFile setting(QStringLiteral("/proc/sys/kernel/pid_max"));
    bool ok = false;
    const qint64 value = setting.open(QIODevice::ReadOnly) ? setting.readAll().trimmed().toLongLong(&ok) : 0;
    return ok && value > 0 ? value : kLimit;
}

std::variant<Sight, LookFailure> systemlookups::lookIntoProcess(qint64 pid, const Node &node)
{
    const std::variant<bool, LookFailure> terminal = hasAsTerminal(pid, node);
    if (const auto *failure = std::get_if<LookFailure>(&terminal))
        return *failure;
    if (std::get<bool>(terminal))
        return Sight::Open;
    const QByteArray process = "/proc/" + QByteArray::number(pid);
    ProcessSearch leader = tableHasOpen(process + "/fd", node);
    if (isFound(leader))
        return leader;
    ProcessSearch threads = threadsHaveOpen(pid, process, node);
    if (isFound(threads))
        return threads;
    return leader;
}

std::optional<bool> systemlookups::processHasOpen(qint64 pid, const Node &node)
{
    const std::variant<Sight, LookFailure> search = lookIntoProcess(pid, node);
    const Sight *sight = std::get_if<Sight>(&search);
    if (!sight || *sight == Sight::Hidden)
        return std::nullopt;
    return *sight == Sight::Open;
}

std::optional<systemlookups::NodeGroup> systemlookups::groupOf(const QString &path)
{
    struct stat info{};
    if (::stat(path.toLocal8Bit().constData(), &info) != 0)
        return std::nullopt;
    const group *entry = ::getgrgid(info.st_gid);
    const QString name = entry ? QString::fromLocal8Bit(entry->gr_name) : QString::number(info.st_gid);
    return NodeGroup{name, userIsMember(info.st_gid), processHasGroup(info.st_gid)};
}

QString systemlookups::processName(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(comm.readAll()).trimmed();
}
