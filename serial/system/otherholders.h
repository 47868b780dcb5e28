#pragma once

#include "system/lockfiles.h"
#include "system/systemlookups.h"

#include <QString>

#include <optional>
#include <variant>

// Searches for another program that holds a serial line. The calling process does not count.
// 1. Lock files under any name of the line in every lock directory, judged by the lock rules.
// 2. A lock on the device in /proc/locks.
// 3. A process with the device open in any of its threads, or as its controlling terminal.
// A holder this user cannot see, such as another user's process seen by an ordinary user, is not
// found here. A scan that the system refused (no /proc, no descriptor left) is a failure, never
// taken for no holder.
namespace otherholders {

// What holds a line:
// - a process, by its id and the name it gives itself (empty when that cannot be read);
// - a lock file that blocks the line though no program is known to use it: one that cannot be
//   read, one that is not a regular file, one that names no process, one whose live process
//   does not use the line, a stale one the tool could not replace, or the lock of another line
//   of this process, still open or still closing.
// A lock directory that could not be read blocks the line too.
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
// What the search for another holder found: nobody, a holder, or what it could not read.
using Look = std::variant<Nobody, Holder, systemlookups::LookFailure>;

// Another program's hold on the line. `ownLock` is the path of the lock file this open made, or
// nothing where it made none. Every process is scanned, several at a time, and the one with the
// lowest pid is named; a holder found counts even where another part of the scan failed.
Look otherHolder(const QString &devicePath, const std::optional<QString> &ownLock);

} // namespace otherholders
