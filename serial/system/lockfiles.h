#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// The UUCP lock files by which Linux programs mark a line as theirs: "LCK..ttyUSB0", holding the
// owner's pid. Anyone may write in some lock directories, so a lock file is read without
// following a link and without waiting on it, and a pid is taken only where one can be.
namespace lockfiles {

// "LCK..ttyUSB0" for /dev/ttyUSB0.
QString nameFor(const QString &devicePath);
// Where programs put them; the tool writes its own in the first.
const QStringList &directories();

// The pid a lock file names, in any form found in the wild: ASCII, padded or not, with more
// lines after it, or a 4-byte binary pid. Nothing unless it is a pid the system can have.
std::optional<qint64> owner(const QByteArray &content, qint64 pidMax);

// What stands under a lock file's name.
struct Found {
    enum class Kind { Absent, Unreadable, Regular, SymbolicLink, NamedPipe, Directory, Device, Socket };
    Kind kind = Kind::Absent;
    // The first bytes of a regular file.
    QByteArray content{};
    // Whether it belongs to the calling user, who may then judge it.
    bool usersOwn = false;
};
Found read(const QString &path);

// The tool's own lock: made atomically, in the UUCP ASCII form other programs read, and removed
// at the end only while it is still the file the tool made.
class OwnLock {
public:
    enum class Outcome { Made, LockPresent, Impossible };

    // LockPresent: another lock of that name is there already. Impossible: the directory is missing or
    // not writable, and the line's own exclusive mode and flock must do.
    static std::unique_ptr<OwnLock> make(const QString &path, Outcome &outcome);
    ~OwnLock();
    OwnLock(const OwnLock &) = delete;
    OwnLock &operator=(const OwnLock &) = delete;

    bool isStillOurs() const;
    const QString &path() const { return m_path; }

private:
    OwnLock(QString path, quint64 device, quint64 inode);

    QString m_path;
    quint64 m_device;
    quint64 m_inode;
};

} // namespace lockfiles
