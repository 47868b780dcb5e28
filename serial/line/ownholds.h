#pragma once

#include "system/backgroundwork.h"
#include "system/ownlock.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class OwnHold;

// The one registry of this process's own holds, each either held or closing, with the signal
// that one has been released.
// - A hold is added when it is taken.
// - When its line closes on a thread of its own, its entry says closing.
// - Once that close has returned, the lock file is removed, the entry goes and released() is
//   emitted.
// A fatal signal's handler cannot read this registry: holdrecords.h keeps its signal-safe copy.
class OwnHolds final : public QObject {
    Q_OBJECT

public:
    // What is left of a hold while its line closes.
    struct Closing {
        std::unique_ptr<lockfiles::OwnLock> lock;
        int record = -1;
        std::optional<quint64> lineDevice;
        QString devicePath;
        std::function<void()> then;
        // Started only when there is a line to close.
        QElapsedTimer closeTime;
        std::unique_ptr<BackgroundWork> work;
    };

    static OwnHolds &instance();

    void add(OwnHold &hold);
    // The hold's line closes on the thread of `closing.work`; the lock file is removed once that
    // close has returned.
    void closeInBackground(OwnHold &hold, std::unique_ptr<Closing> closing);
    // The hold's line is closed already, on this thread, or it had none: the lock file is
    // removed now.
    void closedHere(OwnHold &hold, Closing &closing);
    // Whether a hold of this process is still closing the line the path leads to, or a line
    // whose lock file has the name this path's would have.
    bool isClosing(const QString &devicePath) const;
    // For the end of the program, after every line is finished: releases every hold still held,
    // then waits for the closes under way, within OwnHold::kCloseAtExitBound. A close that has
    // not returned by then keeps its lock file.
    void releaseEveryHold();

signals:
    // A hold of this process has closed its line and removed its lock file.
    void released();

private:
    OwnHolds() = default;
    void endClose(const Closing *ended);
    void finish(Closing &closing);

    using Entry = std::variant<OwnHold *, std::unique_ptr<Closing>>;
    std::vector<Entry> m_entries;
};
