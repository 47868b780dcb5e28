#include "system/lockfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qsizetype kBinaryPidSize = 4;
constexpr qsizetype kReadLimit = 4096;

bool isPid(qint64 value, qint64 pidMax)
{
    return value > 0 && value <= pidMax;
}

lockfiles::Found::Kind kindOf(mode_t mode)
{
    using Kind = lockfiles::Found::Kind;
    if (S_ISREG(mode))
        return Kind::Regular;
    if (S_ISFIFO(mode))
        return Kind::NamedPipe;
    if (S_ISDIR(mode))
        return Kind::Directory;
    if (S_ISSOCK(mode))
        return Kind::Socket;
    return Kind::Device;
}

// O_NOFOLLOW: a link is reported, never followed. O_NONBLOCK: a named pipe opens at once instead
// of waiting for a writer. `directory` is AT_FDCWD or an open listing's descriptor, which dirfd
// always has on Linux; a bad one would only make the entry unreadable (EBADF).
lockfiles::Found readAt(int directory, const QByteArray &name, const QString &path)
{
    // NOLINTBEGIN(clang-analyzer-unix.StdCLibraryFunctions)
    const int descriptor =
        ::openat(directory, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    // NOLINTEND(clang-analyzer-unix.StdCLibraryFunctions)
    using Kind = lockfiles::Found::Kind;
    if (descriptor < 0) {
        switch (errno) {
        case ENOENT: return {Kind::Absent, {}, false, path};
        case ELOOP: return {Kind::SymbolicLink, {}, false, path};
        case ENXIO: return {Kind::Socket, {}, false, path};
        default: return {.kind = Kind::Unreadable, .path = path, .error = errno};
        }
    }
    struct stat info{};
    lockfiles::Found found{.path = path};
    if (::fstat(descriptor, &info) != 0) {
        found.kind = Kind::Unreadable;
        found.error = errno;
    } else {
        found.kind = kindOf(info.st_mode);
        found.usersOwn = info.st_uid == ::geteuid();
        found.device = info.st_dev;
        found.inode = info.st_ino;
    }
    if (found.kind == Kind::Regular) {
        found.content.resize(kReadLimit);
        const ssize_t length = ::read(descriptor, found.content.data(), kReadLimit);
        found.content.resize(std::max<ssize_t>(length, 0));
    }
    ::close(descriptor);
    return found;
}

// A directory that cannot be listed but can be searched still shows a lock under a name asked for.
void readEachName(const QString &directory, const QSet<QByteArray> &names, QList<lockfiles::Found> &locks)
{
    for (const QByteArray &name : names) {
        lockfiles::Found found = readAt(AT_FDCWD, QFile::encodeName(directory) + '/' + name,
                                        directory + u'/' + QFile::decodeName(name));
        if (found.kind != lockfiles::Found::Kind::Absent)
            locks.append(std::move(found));
    }
}

// Reads a link's target as a path, without following it, and resolves it no further.
QString linkTarget(const QString &link)
{
    char target[4096];
    const ssize_t length = ::readlink(QFile::encodeName(link).constData(), target, sizeof target);
    if (length <= 0 || std::size_t(length) == sizeof target)
        return {};
    const QString text = QFile::decodeName(QByteArray(target, length));
    return QDir::cleanPath(text.startsWith(u'/') ? text : QFileInfo(link).path() + u'/' + text);
}

bool isLink(const QString &path)
{
    struct stat info{};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Whether a link leads to one of the targets, read hop by hop as long as each hop stays in the
// device directory, so that no link into another file system is ever asked about.
bool leadsTo(const QString &link, const QStringList &targets, const QString &deviceDirectory)
{
    constexpr int kMostHops = 8;
    QString at = link;
    for (int hop = 0; hop < kMostHops; ++hop) {
        at = linkTarget(at);
        if (at.isEmpty())
            return false;
        if (targets.contains(at))
            return true;
        if (!at.startsWith(deviceDirectory + u'/') || !isLink(at))
            return false;
    }
    return false;
}

// A directory anyone may write in, such as /dev/shm, holds no links to a device, and may hold any
// number of files.
bool isWorldWritable(const QString &directory)
{
    struct stat info{};
    return ::lstat(QFile::encodeName(directory).constData(), &info) != 0 || (info.st_mode & S_IWOTH) != 0;
}

// udev's links lie two levels down (/dev/serial/by-id); no deeper directory is searched.
void collectLinks(const QString &directory, int depthLeft, const QStringList &targets,
                  const QString &deviceDirectory, QStringList &links)
{
    DIR *listing = ::opendir(QFile::encodeName(directory).constData());
    if (!listing)
        return;
    while (const dirent *entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const QString path = directory + u'/' + QFile::decodeName(name);
        if (entry->d_type == DT_DIR && depthLeft > 0 && !isWorldWritable(path))
            collectLinks(path, depthLeft - 1, targets, deviceDirectory, links);
        else if (entry->d_type == DT_LNK && leadsTo(path, targets, deviceDirectory))
            links.append(path);
    }
    ::closedir(listing);
}

} // namespace

QString lockfiles::nameFor(const QString &devicePath)
{
    QString name = devicePath;
    if (name.startsWith(u"/dev/"))
        name.remove(0, 5);
    return QStringLiteral("LCK..") + name.replace(u'/', u'_');
}

QStringList lockfiles::namesFor(const QString &devicePath)
{
    const QString path = QDir::cleanPath(QFileInfo(devicePath).absoluteFilePath());
    // udev's links to /dev/ttyUSB0 lie in /dev/serial, whichever of them the path is.
    const QString deviceDirectory =
        path.startsWith(u"/dev/") ? QStringLiteral("/dev") : QFileInfo(path).path();
    QStringList paths{path};
    if (const QString node = QFileInfo(path).canonicalFilePath(); !node.isEmpty() && node != path)
        paths.append(node);
    constexpr int kLinkDepth = 2;
    collectLinks(deviceDirectory, kLinkDepth, QStringList(paths), deviceDirectory, paths);
    QStringList names;
    for (const QString &each : paths) {
        for (const QString &name : {nameFor(each), QStringLiteral("LCK..") + QFileInfo(each).fileName()}) {
            if (!names.contains(name))
                names.append(name);
        }
    }
    return names;
}

const QStringList &lockfiles::directories()
{
    static const QStringList kDirectories{
        QStringLiteral("/run/lock"),        QStringLiteral("/var/lock"),        QStringLiteral("/etc/locks"),
        QStringLiteral("/var/spool/locks"), QStringLiteral("/var/spool/uucp"),  QStringLiteral("/tmp"),
        QStringLiteral("/var/tmp"),         QStringLiteral("/var/lock/lockdev")};
    return kDirectories;
}

// Anyone may write in /tmp and /var/tmp, and nobody searches / for a lock.
std::optional<QString> lockfiles::writableDirectory(const QStringList &candidates)
{
    static const QStringList kNever{QStringLiteral("/"), QStringLiteral("/tmp"), QStringLiteral("/var/tmp")};
    for (const QString &candidate : candidates) {
        const QFileInfo info(candidate);
        QString real = info.canonicalFilePath();
        if (real.isEmpty() || kNever.contains(real) || !info.isDir())
            continue;
        if (::faccessat(AT_FDCWD, QFile::encodeName(real).constData(), W_OK | X_OK, AT_EACCESS) == 0)
            return real;
    }
    return std::nullopt;
}

std::optional<qint64> lockfiles::owner(const QByteArray &content, qint64 pidMax)
{
    const bool looksLikeText = std::all_of(content.begin(), content.end(), [](char c) {
        return (c >= '0' && c <= '9') || c == ' ' || c == '\n';
    });
    if (content.size() == kBinaryPidSize && !looksLikeText) {
        qint32 pid = 0;
        std::memcpy(&pid, content.constData(), sizeof pid);
        return isPid(pid, pidMax) ? std::optional<qint64>(pid) : std::nullopt;
    }
    const qsizetype lineEnd = content.indexOf('\n');
    const QByteArray firstLine = (lineEnd < 0 ? content : content.left(lineEnd)).trimmed();
    // More digits than any pid has would only overflow.
    constexpr qsizetype kMostDigits = 10;
    const bool digitsOnly =
        !firstLine.isEmpty() && firstLine.size() <= kMostDigits &&
        std::all_of(firstLine.begin(), firstLine.end(), [](char c) { return c >= '0' && c <= '9'; });
    const qint64 pid = digitsOnly ? firstLine.toLongLong() : 0;
    return isPid(pid, pidMax) ? std::optional<qint64>(pid) : std::nullopt;
}

lockfiles::Found lockfiles::read(const QString &path)
{
    return readAt(AT_FDCWD, QFile::encodeName(path), path);
}

// Listed once, and only the names asked for are opened.
lockfiles::Survey lockfiles::survey(const QStringList &names)
{
    QSet<QByteArray> wanted;
    for (const QString &name : names)
        wanted.insert(QFile::encodeName(name));
    Survey survey;
    QSet<QString> seen;
    for (const QString &directory : directories()) {
        // The same directory may be reached by more than one name: /var/lock is a link.
        const QString real = QFileInfo(directory).canonicalFilePath();
        if (real.isEmpty() || seen.contains(real))
            continue;
        seen.insert(real);
        DIR *listing = ::opendir(QFile::encodeName(real).constData());
        if (!listing) {
            if (errno == EACCES) {
                readEachName(real, wanted, survey.locks);
            } else if (errno != ENOENT && errno != ENOTDIR) {
                survey.unreadDirectory = real;
                survey.error = errno;
                return survey;
            }
            continue;
        }
        while (const dirent *entry = ::readdir(listing)) {
            const QByteArray name(entry->d_name);
            if (!wanted.contains(name))
                continue;
            Found found = readAt(::dirfd(listing), name, real + u'/' + QFile::decodeName(name));
            if (found.kind != Found::Kind::Absent)
                survey.locks.append(std::move(found));
        }
        ::closedir(listing);
    }
    return survey;
}
