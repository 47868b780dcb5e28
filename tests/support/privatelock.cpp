#include "privatelock.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString g_whyNot = QStringLiteral("the test did not ask for a lock directory of its own");
bool g_realRoot = false;

QString systemError(const char *what)
{
    return QStringLiteral("%1 failed: %2")
        .arg(QLatin1StringView(what), QString::fromLocal8Bit(std::strerror(errno)));
}

bool writeFile(const char *path, const QByteArray &text)
{
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// Maps the caller's own user and group to root inside the new user namespace.
QString mapToRoot(uid_t uid, gid_t gid)
{
    if (!writeFile("/proc/self/setgroups", "deny") ||
        !writeFile("/proc/self/uid_map", QByteArray("0 ") + QByteArray::number(uid) + " 1") ||
        !writeFile("/proc/self/gid_map", QByteArray("0 ") + QByteArray::number(gid) + " 1"))
        return QStringLiteral("the user namespace's id maps could not be written");
    return {};
}

QString mountFreshTmpfs(const char *directory)
{
    if (::mount("kestrow-test-lock", directory, "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=1777") != 0)
        return systemError("mounting a tmpfs on a lock directory");
    return {};
}

// A test's X servers are display :0 of the test's own network namespace, which holds the
// displays' abstract sockets, with a socket directory and a keymap directory of the test's own:
// two tests at once never reach each other's display, and a server that probes a display never
// deletes another's socket. /tmp itself stays shared, since a build tree may live there.
QString makeDisplaysPrivate()
{
    // A fresh system has none until its first X server makes it; weston does not make it.
    constexpr mode_t kSocketDirMode = 01777;
    if (::mkdir("/tmp/.X11-unix", kSocketDirMode) == 0)
        ::chmod("/tmp/.X11-unix", kSocketDirMode);
    if (QString why = mountFreshTmpfs("/tmp/.X11-unix"); !why.isEmpty())
        return why;
    // An X server compiles its keymap into a file named by its display.
    if (QFileInfo(QStringLiteral("/var/lib/xkb")).isDir())
        return mountFreshTmpfs("/var/lib/xkb");
    return {};
}

QString enterOrSayWhy()
{
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    g_realRoot = ::geteuid() == 0;
    // weston listens on a display whose abstract socket another server has, and its clients
    // then reach that server: the test's displays have a network namespace of their own.
    const int flags = CLONE_NEWNS | CLONE_NEWNET | (g_realRoot ? 0 : CLONE_NEWUSER);
    if (::unshare(flags) != 0)
        return systemError(g_realRoot ? "unshare(CLONE_NEWNS | CLONE_NEWNET)"
                                      : "unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET)");
    if (!g_realRoot) {
        if (QString why = mapToRoot(uid, gid); !why.isEmpty())
            return why;
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return systemError("making the mounts private");
    if (QString why = mountFreshTmpfs("/run/lock"); !why.isEmpty())
        return why;
    if (QString why = makeDisplaysPrivate(); !why.isEmpty())
        return why;
    // On Debian /var/lock is a link to /run/lock; where it is a directory of its own, the tool may
    // write there.
    if (const QFileInfo varLock(QStringLiteral("/var/lock")); varLock.isDir() && !varLock.isSymLink())
        return mountFreshTmpfs("/var/lock");
    return {};
}

} // namespace

void privatelock::enter()
{
    g_whyNot = enterOrSayWhy();
}

bool privatelock::isPrivate()
{
    return g_whyNot.isEmpty();
}

QString privatelock::whyNot()
{
    return QStringLiteral("no lock directory of the test's own (%1); tests that open a line are skipped")
        .arg(g_whyNot);
}

bool privatelock::isRealRoot()
{
    return g_realRoot;
}
