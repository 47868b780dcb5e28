#pragma once

#include "system/lockfiles.h"

#include <QString>

#include <memory>

namespace lockfiles {

// The tool's own lock: made atomically, in the UUCP ASCII form other programs read, and removed
// at the end only while it is still the file the tool made.
class OwnLock {
public:
    enum class Outcome {
        Made,
        // Another lock has that name already.
        LockPresent,
        // What stood under the name was no longer the stale lock judged: it is back in place.
        Changed,
        // The stale lock could not be replaced; `error` says why.
        ReplacementRefused,
        // The lock could not be written; the line's own exclusive mode and flock must do.
        Impossible,
    };
    struct Making {
        std::unique_ptr<OwnLock> lock;
        Outcome outcome = Outcome::Impossible;
        int error = 0;
    };

    // Under a name that is free.
    static Making make(const QString &path);
    // In place of `stale`, a lock read and judged stale: the two are swapped in one step, so
    // that the name is never without a lock, and only the very file judged is removed.
    static Making replace(const Found &stale);

    // The safety net: a lock not removed by remove() is removed here.
    ~OwnLock();
    OwnLock(const OwnLock &) = delete;
    OwnLock &operator=(const OwnLock &) = delete;

    // Removes the lock file while it is still the file the tool made; once only.
    void remove();
    bool isStillOurs() const;
    const QString &path() const { return m_path; }
    // The file the tool made, which alone it ever removes.
    quint64 device() const { return m_device; }
    quint64 inode() const { return m_inode; }

    // Whether a lock file is one that a live OwnLock of this process made: the lock of a line
    // this process still has open or is still closing.
    static bool isHeldByThisProcess(const Found &found);

private:
    OwnLock(QString path, quint64 device, quint64 inode);

    QString m_path;
    quint64 m_device;
    quint64 m_inode;
    bool m_removed = false;
};

} // namespace lockfiles
