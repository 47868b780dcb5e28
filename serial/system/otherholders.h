#pragma once

#include "system/lockfiles.h"
#include "system/systemlookups.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

// Finds another program that holds a serial line: a live owner of its lock file in any lock
// directory, a lock on the device in /proc/locks, or a process with the device open in any of
// its threads, or as its controlling terminal. The calling process does not count. A holder
// this user cannot see, another user's process seen by an ordinary user, is not found here; a
// look the system refused (no /proc, no descriptor left) is never taken for no holder.
namespace otherholders {

// What holds a line: a process, by its id and the name it gives itself (empty when that cannot
// be read); a program the tool cannot see; or a lock file that blocks the line though no
// program is known to use it: one that cannot be read, one that is not a file, one that names
// no process, one whose live process does not use the line, a stale one the tool could not
// replace, and one that a line of this process holds still. A lock directory that could not be
// read blocks the line too.
struct Holder {
    enum class Kind {
        Process,
        LockUnreadable,
        LockNotAFile,
        LockNamesNoProcess,
        LockOfUnrelatedProcess,
        LockOfGoneProcess,
        LockOfThisProgram,
    };
    Kind kind = Kind::Process;
    qint64 pid = 0;
    QString name{};
    QString lockFile{};
    lockfiles::Found::Kind lockKind = lockfiles::Found::Kind::Regular;
    // Whether the lock is the user's own, which the user may judge and remove.
    bool lockIsUsers = false;
    // Why a stale lock could not be replaced, or the lock directory not read.
    int error = 0;
};

// No other program visibly holds the line.
struct Nobody {};
// What the look for another holder found: nobody, a holder, or what it could not read.
using Look = std::variant<Nobody, Holder, systemlookups::LookFailure>;

// Another program's hold on the line: a lock under any name of the line in any lock directory,
// then the processes. It looks through every process, several at a time, and names the one with
// the lowest pid; a holder found counts even where another part of the look failed.
Look otherHolder(const QString &devicePath);
// The holder that one lock file, read once, stands for; nothing for a stale one.
std::optional<Holder> lockHolder(const QString &devicePath, const lockfiles::Found &lock);
// Whether a lock file names a process that has gone, which any program may then replace.
bool isStale(const lockfiles::Found &lock);

// The processes that /proc/locks shows holding a lock on the node.
QList<qint64> lockingProcesses(const QByteArray &procLocks, const systemlookups::Node &node);

} // namespace otherholders
