#pragma once

#include "system/ownlock.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Tells of each hold of this process that is let go, as a return that met the lock of a line
// this process was letting go of waits to hear.
class HoldReleases final : public QObject {
    Q_OBJECT

public:
    static HoldReleases &instance();

signals:
    void letGo();

private:
    HoldReleases() = default;
};

// The tool's own hold on a line, taken before anything looks for other holders, so that no
// program can come between the look and the open unseen: its lock file, made atomically, then
// the line opened and put in exclusive mode, then an flock on it. A program that opens the
// line after that gets EBUSY, unless it runs as root, and then finds the lock and the flock.
// Released in reverse; the line's settings are put back as they were, and an exclusive mode
// the tool did not set is never cleared. The line's close runs on a thread of its own, since
// the kernel's close may wait for output the device never takes; the lock goes only once that
// close has returned, and an open of the same line or name waits for it (isClosing). Every
// end of the process lets the holds go that are still taken: exit() at its handlers, also
// where nothing would destroy their owner, as when the display connection breaks; a fatal
// signal in its handler (see holdrecords.h).
class OwnHold {
public:
    // Why a hold could not be taken, built when asked: in the user's language for the window,
    // in the source language for the diagnosis.
    using Refusal = std::function<QString()>;
    // Either the hold, or why it could not be taken.
    struct Taking {
        std::unique_ptr<OwnHold> hold;
        Refusal refusal;
        // The refusal is a line of this process that holds the device's lock still, as one that
        // drains does: it ends when that line is let go.
        bool heldByThisProcess = false;
        // The refusal is another program that has the line, which may let go of it at any time.
        bool heldByAnotherProgram = false;
        // The kernel refused the open: the line is in another program's exclusive mode.
        bool inExclusiveMode = false;

        QString reason() const { return refusal ? refusal() : QString(); }
    };
    static Taking take(const QString &devicePath);

    // A close still under way at the end of the program is waited for this long; its lock file
    // then stays, naming a process that has gone, which the next open replaces as stale.
    static constexpr std::chrono::milliseconds kCloseAtExitBound{2000};

    // Lets the hold go; `then` runs on this thread once it is wholly let go, the line closed and
    // the lock gone: at once when no line was open.
    static void letGo(std::unique_ptr<OwnHold> hold, std::function<void()> then);
    // Whether a hold of this process is still closing the line the path leads to, or a line
    // whose lock bears the name this path's would.
    static bool isClosing(const QString &devicePath);

    ~OwnHold();
    OwnHold(const OwnHold &) = delete;
    OwnHold &operator=(const OwnHold &) = delete;

    int descriptor() const { return m_descriptor; }
    // Whether another program holds an flock on the line.
    bool flockRefused() const { return m_flockRefused; }
    // Whether the tool's own lock file is still there and still names the tool; true where the
    // lock directory let the tool make none.
    bool lockIsStillOurs() const;
    // The path of the tool's own lock file; nothing where the lock directory let the tool make none.
    std::optional<QString> lockPath() const
    {
        return m_lock ? std::optional<QString>(m_lock->path()) : std::nullopt;
    }
    // Keeps the settings the line had, to put them back at the release.
    void keepSettingsToRestore();
    // The release first waits for the transmitter to send the last byte the kernel took.
    void drainAtRelease() { m_drainAtRelease = true; }

    // Lets every hold of the process go, for the end of the program; after the lines' own
    // exit handler, which has closed theirs. Closes under way are waited for, within
    // kCloseAtExitBound.
    static void releaseEveryHold();

private:
    OwnHold(std::unique_ptr<lockfiles::OwnLock> lock, int record);
    void release();

    std::unique_ptr<lockfiles::OwnLock> m_lock;
    int m_record = -1;
    int m_descriptor = -1;
    bool m_released = false;
    bool m_madeExclusive = false;
    bool m_flockRefused = false;
    bool m_drainAtRelease = false;
    QString m_devicePath;
    std::optional<quint64> m_lineDevice;
    QByteArray m_settingsBefore;
    std::function<void()> m_afterRelease;
};
