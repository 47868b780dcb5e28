#include "system/systemlookups.h"

#include <QFile>

#include <algorithm>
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

// The device number of the process's controlling terminal, field 7 of its stat; 0 for none.
quint64 controllingTerminal(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    // The name in parentheses may hold spaces and parentheses itself.
    const QByteArray line = stat.read(1024);
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    constexpr int kTerminalField = 4;
    if (fields.size() <= kTerminalField)
        return 0;
    const quint64 value = fields.at(kTerminalField).toULongLong();
    const unsigned majorNumber = (value >> 8U) & 0xFFFU;
    const unsigned minorNumber = (value & 0xFFU) | ((value >> 12U) & 0xFFF00U);
    return value == 0 ? 0 : makedev(majorNumber, minorNumber);
}

// A pseudo-terminal is known by its number only within its devpts instance, and a container
// mounts one of its own: the process's controlling terminal is the line only where its own
// /dev/pts holds the line under that number.
bool isTheTerminalOf(qint64 pid, const systemlookups::Node &node)
{
    if (!isPtySlave(node.device))
        return true;
    const QByteArray path = "/proc/" + QByteArray::number(pid) + "/root/dev/pts/" +
                            QByteArray::number(minor(node.device) + (major(node.device) - 136) * 256);
    struct stat info {};
    return ::stat(path.constData(), &info) == 0 && isSameDevice(nodeOf(info), node);
}

// One look at a descriptor table. statx with AT_STATX_DONT_SYNC takes what the kernel knows of
// each file as it is: a plain stat through the link would ask the file's own file system, and
// one that has stopped answering, as a hung FUSE or NFS mount, would keep it waiting for good.
std::optional<bool> tableHasOpen(const QByteArray &path, const systemlookups::Node &node)
{
    DIR *descriptors = ::opendir(path.constData());
    if (!descriptors)
        return errno == ENOENT ? std::optional(false) : std::nullopt;
    std::optional<bool> found = false;
    while (const dirent *entry = ::readdir(descriptors)) {
        if (!isNumber(entry->d_name))
            continue;
        struct statx info {};
        if (::statx(::dirfd(descriptors), entry->d_name, AT_STATX_DONT_SYNC, STATX_TYPE | STATX_INO, &info) ==
            0) {
            if (isSameDevice(nodeOf(info), node)) {
                found = true;
                break;
            }
        } else if (errno == EACCES) {
            // Descriptors this user may list but not follow: none of them will tell.
            found = std::nullopt;
            break;
        }
    }
    ::closedir(descriptors);
    return found;
}

// Threads with a descriptor table of their own (unshare(CLONE_FILES)), and every thread of a
// process whose main thread has gone, which leaves the process's own table empty. A thread
// that shares the main thread's table is not looked at twice.
bool threadsHaveOpen(qint64 pid, const QByteArray &process, const systemlookups::Node &node)
{
    DIR *threads = ::opendir((process + "/task").constData());
    if (!threads)
        return false;
    bool found = false;
    while (const dirent *entry = ::readdir(threads)) {
        if (!isNumber(entry->d_name))
            continue;
        const long thread = std::strtol(entry->d_name, nullptr, 10);
        // 0: the same table. An error: a thread this user may not look into.
        if (thread == pid || ::syscall(SYS_kcmp, pid_t(pid), pid_t(thread), KCMP_FILES, 0, 0) <= 0)
            continue;
        if (tableHasOpen(process + "/task/" + entry->d_name + "/fd", node) == true) {
            found = true;
            break;
        }
    }
    ::closedir(threads);
    return found;
}

} // namespace

bool systemlookups::writePermissionDenied(const QString &devicePath)
{
    return ::access(devicePath.toLocal8Bit().constData(), W_OK) != 0 && errno == EACCES;
}

std::optional<systemlookups::Node> systemlookups::nodeAt(const QString &path)
{
    struct stat info {};
    if (::stat(path.toLocal8Bit().constData(), &info) != 0)
        return std::nullopt;
    return nodeOf(info);
}

bool systemlookups::processExists(qint64 pid)
{
    // A process of another user exists as well, though it may not be signalled.
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// Plain readdir and fstatat: a look through every process's descriptors is one directory
// read a process and one stat a descriptor, and Qt's directory classes cost several times that.
QList<qint64> systemlookups::processIds()
{
    QList<qint64> pids;
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return pids;
    while (const dirent *entry = ::readdir(proc)) {
        if (isNumber(entry->d_name))
            pids.append(std::strtoll(entry->d_name, nullptr, 10));
    }
    ::closedir(proc);
    return pids;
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

std::optional<bool> systemlookups::processHasOpen(qint64 pid, const Node &node)
{
    if (node.isCharacterDevice && controllingTerminal(pid) == node.device && isTheTerminalOf(pid, node))
        return true;
    const QByteArray process = "/proc/" + QByteArray::number(pid);
    const std::optional<bool> leader = tableHasOpen(process + "/fd", node);
    if (leader == true || threadsHaveOpen(pid, process, node))
        return true;
    return leader;
}

std::optional<systemlookups::NodeGroup> systemlookups::groupOf(const QString &path)
{
    struct stat info {};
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
