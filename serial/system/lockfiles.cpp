#include "system/lockfiles.h"

#include <QCoreApplication>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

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

} // namespace

QString lockfiles::nameFor(const QString &devicePath)
{
    QString name = devicePath;
    if (name.startsWith(u"/dev/"))
        name.remove(0, 5);
    return QStringLiteral("LCK..") + name.replace(u'/', u'_');
}

const QStringList &lockfiles::directories()
{
    static const QStringList kDirectories{
        QStringLiteral("/var/lock"),         QStringLiteral("/etc/locks"), QStringLiteral("/var/spool/locks"),
        QStringLiteral("/var/spool/uucp"),   QStringLiteral("/tmp"),       QStringLiteral("/var/tmp"),
        QStringLiteral("/var/lock/lockdev"), QStringLiteral("/run/lock")};
    return kDirectories;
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

// O_NOFOLLOW: a link is reported, never followed. O_NONBLOCK: a named pipe opens at once instead
// of waiting for a writer.
lockfiles::Found lockfiles::read(const QString &path)
{
    const int descriptor =
        ::open(path.toLocal8Bit().constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) {
        switch (errno) {
        case ENOENT: return {Found::Kind::Absent};
        case ELOOP: return {Found::Kind::SymbolicLink};
        case ENXIO: return {Found::Kind::Socket};
        default: return {Found::Kind::Unreadable};
        }
    }
    struct stat info {};
    Found found;
    if (::fstat(descriptor, &info) != 0) {
        found.kind = Found::Kind::Unreadable;
    } else {
        found.kind = kindOf(info.st_mode);
        found.usersOwn = info.st_uid == ::geteuid();
    }
    if (found.kind == Found::Kind::Regular) {
        found.content.resize(kReadLimit);
        const ssize_t length = ::read(descriptor, found.content.data(), kReadLimit);
        found.content.resize(std::max<ssize_t>(length, 0));
    }
    ::close(descriptor);
    return found;
}

// Written under a name of its own first, then linked to the lock's name, which fails when that
// name is taken: the lock appears whole, and a program that writes its pid into it afterwards
// is never overwritten.
std::unique_ptr<lockfiles::OwnLock> lockfiles::OwnLock::make(const QString &path, Outcome &outcome)
{
    outcome = Outcome::Impossible;
    const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid());
    const QByteArray name = path.toLocal8Bit();
    const QByteArray draft = name + ".draft." + pid;
    const int descriptor =
        ::open(draft.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
    if (descriptor < 0)
        return nullptr;
    // printf '%10d\n', as UUCP programs write it and read it.
    const QByteArray content = pid.rightJustified(10, ' ') + '\n';
    struct stat info {};
    const bool written =
        ::write(descriptor, content.constData(), std::size_t(content.size())) == content.size() &&
        ::fstat(descriptor, &info) == 0;
    ::close(descriptor);
    const bool linked = written && ::link(draft.constData(), name.constData()) == 0;
    const int linkError = errno;
    ::unlink(draft.constData());
    if (!linked) {
        if (written && linkError == EEXIST)
            outcome = Outcome::LockPresent;
        return nullptr;
    }
    outcome = Outcome::Made;
    return std::unique_ptr<OwnLock>(new OwnLock(path, info.st_dev, info.st_ino));
}

lockfiles::OwnLock::OwnLock(QString path, quint64 device, quint64 inode)
    : m_path(std::move(path)), m_device(device), m_inode(inode)
{
}

// A program that wrote its own lock over the tool's owns that file now.
lockfiles::OwnLock::~OwnLock()
{
    if (isStillOurs())
        ::unlink(m_path.toLocal8Bit().constData());
}

// The same file, still naming the tool: a program may also write its pid into it in place.
bool lockfiles::OwnLock::isStillOurs() const
{
    struct stat info {};
    if (::lstat(m_path.toLocal8Bit().constData(), &info) != 0 || info.st_dev != m_device ||
        info.st_ino != m_inode)
        return false;
    const Found found = read(m_path);
    return found.kind == Found::Kind::Regular &&
           owner(found.content, std::numeric_limits<qint64>::max()) == QCoreApplication::applicationPid();
}
