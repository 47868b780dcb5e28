#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The UUCP lock files by which Linux programs mark a line as theirs, such as "LCK..ttyUSB0"
// holding the owner's pid. Anyone may write in some lock directories, so a lock file is read
// without following a symbolic link and without waiting on a named pipe, and its content counts
// as a pid only when it is one the system can give.
namespace lockfiles {

// "LCK..ttyUSB0" for /dev/ttyUSB0, "LCK..serial_by-id_usb-x" for /dev/serial/by-id/usb-x.
QString nameFor(const QString &devicePath);
// Every name a program may have locked the line under. The paths are the one given, the node it
// leads to, and each symbolic link in the device directory that leads there too (/dev/serial/by-id,
// /dev/serial/by-path and any other). Each path gives two names: the one nameFor gives, and
// "LCK.." with the path's last part alone, as programs that lock by base name write it. Links are
// read, never followed.
QStringList namesFor(const QString &devicePath);

// The directories programs put lock files in; each is searched for every name of the line.
const QStringList &directories();
// Where the tool writes its own lock: the first of the candidates that is a directory this
// process may write in, as its real path; nothing when none is.
std::optional<QString> writableDirectory(const QStringList &candidates = {QStringLiteral("/run/lock"),
                                                                          QStringLiteral("/var/lock")});

// The pid a lock file names, in any form found in the wild: ASCII, padded or not, with more
// lines after it, or a 4-byte binary pid. Nothing unless it is a pid the system can have.
std::optional<qint64> owner(const QByteArray &content, qint64 pidMax);

// What is found under a lock file's name.
struct Found {
    enum class Kind { Absent, Unreadable, Regular, SymbolicLink, NamedPipe, Directory, Device, Socket };
    Kind kind = Kind::Absent;
    // The first bytes of a regular file.
    QByteArray content{};
    // Whether it belongs to the calling user, who may then judge it and remove it.
    bool usersOwn = false;
    QString path{};
    // Which file it is, for a regular file: a replacement takes that file and no other.
    quint64 device = 0;
    quint64 inode = 0;
    // Why an unreadable one could not be read.
    int error = 0;
};
Found read(const QString &path);

// The locks under any of the names in every lock directory, each directory read once. A
// directory that is not there is passed over; one that could not be read is named.
struct Survey {
    QList<Found> locks;
    QString unreadDirectory{};
    int error = 0;
};
Survey survey(const QStringList &names);

} // namespace lockfiles
