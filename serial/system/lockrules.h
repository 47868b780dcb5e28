#pragma once

#include "system/lockfiles.h"
#include "system/otherholders.h"
#include "system/ownlock.h"
#include "system/systemlookups.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <variant>

// The rule for a lock file found under a name of the line: whether it leaves the line free, is
// stale and may be replaced, or blocks the line, and who it stands for. The tool takes its own
// lock by this rule, and the search for other holders judges every lock file by it.
namespace lockrules {

// What the rule needs to know of the line itself besides the lock file, read at the first
// question and kept for the rest of the action:
// - the node the device path leads to;
// - the processes other than this one that /proc/locks shows holding a lock on that node.
class LineFacts {
public:
    explicit LineFacts(QString devicePath);

    const std::optional<systemlookups::Node> &node();
    const QList<qint64> &lockers();
    // The node or /proc/locks could not be read.
    const std::optional<systemlookups::LookFailure> &failure();

private:
    void readOnce();

    QString m_devicePath;
    bool m_read = false;
    std::optional<systemlookups::Node> m_node;
    QList<qint64> m_lockers;
    std::optional<systemlookups::LookFailure> m_failure;
};

// No lock file, or the lock file of this very open.
struct Free {};
// The lock names a process that has gone: any program may replace it.
struct Stale {};
// The verdict on one lock file; a holder is what blocks the line.
using Judgement = std::variant<Free, Stale, otherholders::Holder>;

// Judges a lock file read once. `ownLock` is the path of the lock file this open made, if any.
Judgement judge(const lockfiles::Found &lock, LineFacts &line, const std::optional<QString> &ownLock);

// The tool's own lock, made. It is null where no lock directory can be written, or the lock
// cannot be written there: the line's exclusive mode and flock must do then.
struct Taken {
    std::unique_ptr<lockfiles::OwnLock> lock;
};
// Another program changed the lock at every try.
struct KeptChanging {};
// What taking the tool's own lock came to: the lock, the holder that blocks the line, or a lock
// that kept changing.
using Taking = std::variant<Taken, otherholders::Holder, KeptChanging>;

// Takes the tool's own lock for the line in the first writable lock directory:
// 1. reads the lock file under the line's name;
// 2. makes the tool's lock where there is none, or replaces a stale one in one step;
// 3. reads the lock file again and starts over when another program changed it meanwhile,
//    a few times at most.
Taking takeOwnLock(const QString &devicePath);

// The processes that /proc/locks shows holding a lock on the node.
QList<qint64> lockingProcesses(const QByteArray &procLocks, const systemlookups::Node &node);

} // namespace lockrules
