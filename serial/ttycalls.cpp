/*
 * Answers two kinds of question with plain system calls: how an open serial line stands, and who
 * else in the system has to do with a device node. For the second, nodeAt turns a path into a
 * Node, processIds lists the candidates, and processHasOpen compares each descriptor of one
 * process with that Node. groupOf and writePermissionDenied tell of the access rights on a path.
 * Nothing is cached, so each answer holds only for the moment of the call.
 */
#include "ttycalls.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <asm/termbits.h>
#include <dirent.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// st_dev is the file system that holds the node and st_rdev the device it stands for; st_rdev has
// meaning only when the last field is true.
ttycalls::Node nodeOf(const struct stat &info)
{
    return {major(info.st_dev), minor(info.st_dev), info.st_ino, info.st_rdev, S_ISCHR(info.st_mode)};
}

// Pseudo-terminal slaves: each devpts mount (a container's, a chroot's) numbers its own from 0.
bool isPtySlave(dev_t device)
{
    // Linux numbers its Unix98 pseudo-terminal slaves with these majors, so /dev/pts/3 is device
    // 136:3.
    constexpr unsigned kFirstMajor = 136;
    constexpr unsigned kLastMajor = 143;
    return major(device) >= kFirstMajor && major(device) <= kLastMajor;
}

bool isSameFileSystem(const ttycalls::Node &a, const ttycalls::Node &b)
{
    return a.fileSystemMajor == b.fileSystemMajor && a.fileSystemMinor == b.fileSystemMinor;
}

// For anything but a character device the comparison falls to the inode, which is unique only
// within its file system, so both must agree.
bool isSameDevice(const ttycalls::Node &opened, const ttycalls::Node &device)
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
    // The empty name needs its own test, as all_of is true for an empty range. Names such as
    // "self", "." and ".." are turned away.
    return *name != '\0' &&
           std::all_of(name, name + std::strlen(name), [](char c) { return c >= '0' && c <= '9'; });
}

bool processHasGroup(gid_t group)
{
    // getgroups may leave out the effective group, so it is checked apart.
    if (::getegid() == group)
        return true;
    // A size of zero asks only for the number of groups; the second call fills the list. If the
    // two disagree, the answer is no.
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(count, 0)));
    if (count <= 0 || ::getgroups(count, groups.data()) != count)
        return false;
    return std::find(groups.begin(), groups.end(), group) != groups.end();
}

// Asks the group database by the real user's name, so a membership added since login shows here
// though processHasGroup does not see it.
bool userIsMember(gid_t group)
{
    const passwd *user = ::getpwuid(::getuid());
    if (!user)
        return false;
    // With room for none, the first getgrouplist call stores the number needed in count, and the
    // vector is sized from that. The user's primary group is passed in and so is part of the list.
    int count = 0;
    ::getgrouplist(user->pw_name, user->pw_gid, nullptr, &count);
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    if (::getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0)
        return false;
    return std::find(groups.begin(), groups.end(), group) != groups.end();
}

} // namespace

bool ttycalls::writePermissionDenied(const QString &devicePath)
{
    // access judges by the real user, not the effective one. Only EACCES counts: a missing node
    // (ENOENT) or a read-only file system (EROFS) is no lack of permission.
    return ::access(devicePath.toLocal8Bit().constData(), W_OK) != 0 && errno == EACCES;
}

std::optional<int> ttycalls::queuedOutputBytes(int descriptor)
{
    int queued = 0;
    if (::ioctl(descriptor, TIOCOUTQ, &queued) != 0)
        return std::nullopt;
    return queued;
}

// What tcdrain does; termbits.h, which the read-back needs, cannot stand beside termios.h.
void ttycalls::drainTransmitter(int descriptor)
{
    ::ioctl(descriptor, TCSBRK, 1);
}

ttycalls::WriteResult ttycalls::writeSome(int descriptor, QByteArrayView bytes)
{
    const ssize_t written = ::write(descriptor, bytes.data(), static_cast<std::size_t>(bytes.size()));
    if (written >= 0)
        return {written, false};
    // EAGAIN and EINTR leave the line usable with nothing taken, so the caller can offer the same
    // bytes again.
    return {0, errno != EAGAIN && errno != EINTR};
}

bool ttycalls::waitForRoom(int descriptor, std::chrono::milliseconds timeout)
{
    pollfd room{descriptor, POLLOUT, 0};
    // The mask is checked because poll can also return for an error or a hang-up alone, which is
    // no room to write.
    return ::poll(&room, 1, static_cast<int>(timeout.count())) > 0 && (room.revents & POLLOUT) != 0;
}

bool ttycalls::hasHungUp(int descriptor)
{
    pollfd line{descriptor, POLLOUT, 0};
    // poll reports these three conditions whether asked for or not, and the zero timeout keeps the
    // call from blocking.
    return ::poll(&line, 1, 0) > 0 && (line.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void ttycalls::discardInput(int descriptor)
{
    ::ioctl(descriptor, TCFLSH, TCIFLUSH);
}

std::optional<LineSettings> ttycalls::appliedFrame(int descriptor)
{
    termios2 line{};
    if (::ioctl(descriptor, TCGETS2, &line) != 0)
        return std::nullopt;
    LineSettings frame;
    // The output speed stands for the line's rate; a separate input speed is not reported.
    frame.baudRate = static_cast<qint32>(line.c_ospeed);
    switch (line.c_cflag & CSIZE) {
    case CS5: frame.dataBits = QSerialPort::Data5; break;
    case CS6: frame.dataBits = QSerialPort::Data6; break;
    case CS7: frame.dataBits = QSerialPort::Data7; break;
    default: frame.dataBits = QSerialPort::Data8; break;
    }
    // Parity takes three bits: PARENB turns it on, CMSPAR makes it constant, and PARODD chooses
    // odd over even, or mark over space.
    if ((line.c_cflag & PARENB) == 0)
        frame.parity = QSerialPort::NoParity;
    else if ((line.c_cflag & CMSPAR) != 0)
        frame.parity = (line.c_cflag & PARODD) != 0 ? QSerialPort::MarkParity : QSerialPort::SpaceParity;
    else
        frame.parity = (line.c_cflag & PARODD) != 0 ? QSerialPort::OddParity : QSerialPort::EvenParity;
    frame.stopBits = (line.c_cflag & CSTOPB) != 0 ? QSerialPort::TwoStop : QSerialPort::OneStop;
    return frame;
}

bool ttycalls::lockExclusively(int descriptor)
{
    // LOCK_NB makes a lock held elsewhere an immediate failure instead of a wait.
    return ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
}

std::optional<ttycalls::Node> ttycalls::nodeAt(const QString &path)
{
    // A link that leads nowhere fails in stat and gives nothing.
    struct stat info {};
    if (::stat(path.toLocal8Bit().constData(), &info) != 0)
        return std::nullopt;
    return nodeOf(info);
}

// Signal 0 delivers nothing and only checks the target. Ids of zero or below must be kept out, as
// kill takes them for process groups or for every process.
bool ttycalls::processExists(qint64 pid)
{
    // A process of another user exists as well, though it may not be signalled.
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// Plain readdir and fstatat: a look through every process's descriptors is one directory
// read a process and one stat a descriptor, and Qt's directory classes cost several times that.
QList<qint64> ttycalls::processIds()
{
    QList<qint64> pids;
    DIR *proc = ::opendir("/proc");
    // An unreadable /proc gives an empty list.
    if (!proc)
        return pids;
    while (const dirent *entry = ::readdir(proc)) {
        // /proc names each process's directory by its id, among others such as "meminfo" that are
        // skipped.
        if (isNumber(entry->d_name))
            pids.append(std::strtoll(entry->d_name, nullptr, 10));
    }
    ::closedir(proc);
    return pids;
}

// Walks /proc/<pid>/fd and stops at the first descriptor that leads to the node.
std::optional<bool> ttycalls::processHasOpen(qint64 pid, const Node &node)
{
    const QByteArray path = "/proc/" + QByteArray::number(pid) + "/fd";
    DIR *descriptors = ::opendir(path.constData());
    // ENOENT means the process has gone, and so holds nothing open; with any other error, such as
    // EACCES, the answer stays unknown.
    if (!descriptors)
        return errno == ENOENT ? std::optional(false) : std::nullopt;
    bool found = false;
    while (const dirent *entry = ::readdir(descriptors)) {
        struct stat info {};
        // Flags of 0 make fstatat follow the entry to the open file itself. A descriptor closed
        // since the directory was read fails here and is passed over.
        if (isNumber(entry->d_name) && ::fstatat(::dirfd(descriptors), entry->d_name, &info, 0) == 0 &&
            isSameDevice(nodeOf(info), node)) {
            found = true;
            break;
        }
    }
    ::closedir(descriptors);
    return found;
}

std::optional<ttycalls::NodeGroup> ttycalls::groupOf(const QString &path)
{
    struct stat info {};
    if (::stat(path.toLocal8Bit().constData(), &info) != 0)
        return std::nullopt;
    const group *entry = ::getgrgid(info.st_gid);
    // A group without an entry in the database is shown by its number, for example "1005".
    const QString name = entry ? QString::fromLocal8Bit(entry->gr_name) : QString::number(info.st_gid);
    // The two answers can differ: a user just added to the group is a member, but this process
    // lacks it until a new login.
    return NodeGroup{name, userIsMember(info.st_gid), processHasGroup(info.st_gid)};
}
