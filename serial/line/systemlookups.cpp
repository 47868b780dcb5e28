/*
 * Answers, through stat, /proc and the user and group database, which device a path leads to,
 * which processes have it open and whether the user may write to it. A search can take the Node
 * from nodeAt, walk processIds and ask processHasOpen for each pid. Nothing is cached, so an
 * answer holds for the moment it was taken.
 */
#include "systemlookups.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

systemlookups::Node nodeOf(const struct stat &info)
{
    return {major(info.st_dev), minor(info.st_dev), info.st_ino, info.st_rdev, S_ISCHR(info.st_mode)};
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
    // An inode number is unique only within its file system, so both must match.
    return isSameFileSystem(opened, device) && opened.inode == device.inode;
}

bool isNumber(const char *name)
{
    // all_of is true for an empty range, so the empty name is ruled out first.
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
    // With room for no groups, the first getgrouplist call fails and sets count to the size
    // needed; the second fills the list. It reads the database, so it also finds a group joined
    // since login, which processHasGroup misses.
    int count = 0;
    ::getgrouplist(user->pw_name, user->pw_gid, nullptr, &count);
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    if (::getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0)
        return false;
    return std::find(groups.begin(), groups.end(), group) != groups.end();
}

} // namespace

bool systemlookups::writePermissionDenied(const QString &devicePath)
{
    // errno is read only after access has failed. A missing path gives false, since its error is
    // ENOENT.
    return ::access(devicePath.toLocal8Bit().constData(), W_OK) != 0 && errno == EACCES;
}

std::optional<systemlookups::Node> systemlookups::nodeAt(const QString &path)
{
    struct stat info {};
    if (::stat(path.toLocal8Bit().constData(), &info) != 0)
        return std::nullopt;
    return nodeOf(info);
}

// Signal 0 only checks and sends nothing. The pid must be above 0, as kill takes 0 and negative
// numbers for groups of processes.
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

std::optional<bool> systemlookups::processHasOpen(qint64 pid, const Node &node)
{
    const QByteArray path = "/proc/" + QByteArray::number(pid) + "/fd";
    DIR *descriptors = ::opendir(path.constData());
    // ENOENT means that the process has gone and holds nothing; another error, such as EACCES for
    // another user's process, leaves the answer unknown.
    if (!descriptors)
        return errno == ENOENT ? std::optional(false) : std::nullopt;
    bool found = false;
    while (const dirent *entry = ::readdir(descriptors)) {
        struct stat info {};
        // Flags of 0 make fstatat follow the descriptor's link to the open file. A descriptor
        // closed meanwhile fails here and is passed over.
        if (isNumber(entry->d_name) && ::fstatat(::dirfd(descriptors), entry->d_name, &info, 0) == 0 &&
            isSameDevice(nodeOf(info), node)) {
            found = true;
            break;
        }
    }
    ::closedir(descriptors);
    return found;
}

std::optional<systemlookups::NodeGroup> systemlookups::groupOf(const QString &path)
{
    struct stat info {};
    if (::stat(path.toLocal8Bit().constData(), &info) != 0)
        return std::nullopt;
    const group *entry = ::getgrgid(info.st_gid);
    // The name is copied at once, since a later lookup may overwrite getgrgid's result. A group
    // without an entry is shown by its number.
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
