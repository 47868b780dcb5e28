#pragma once

#include "system/ownlock.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// The tool's own hold on a line, taken before the scan for other holders, so that no program
// can come between the scan and the open unseen:
// 1. its lock file, made atomically;
// 2. the line, opened and put in exclusive mode: a later opener gets EBUSY unless it is root;
// 3. an flock on the line, which programs that lock with flock see as busy.
// release() undoes them in reverse; the lock file goes only once the line's close has returned.
class OwnHold {
public:
    // Why a hold could not be taken, built when asked: in the user's language for the window,
    // in the source language for the diagnosis.
    using ReasonText = std::function<QString()>;
    // Either the hold, or why it could not be taken.
    struct Taking {
        std::unique_ptr<OwnHold> hold;
        ReasonText why;
        // The refusal is a line of this process that still holds the device's lock file, as one
        // that drains does: it ends when that line is released.
        bool heldByThisProcess = false;
        // The refusal is another program that has the line, which may close it at any time.
        bool heldByAnotherProgram = false;
        // The kernel refused the open: the line is in another program's exclusive mode.
        bool inExclusiveMode = false;

        QString reason() const { return why ? why() : QString(); }
    };
    static Taking take(const QString &devicePath);

    // A close still under way at the end of the program is waited for this long; its lock file
    // then stays, naming a process that has gone, which the next open replaces as stale.
    static constexpr std::chrono::milliseconds kCloseAtExitBound{2000};

    // Releases the hold: restores the line's settings, clears the exclusive mode the tool set
    // (never another program's), closes the line on a thread of its own, since the kernel's
    // close may wait for output the device never takes, then removes the lock file. `then`
    // runs on this thread once all of that is done; at once when there is no hold.
    static void release(std::unique_ptr<OwnHold> hold, std::function<void()> then = {});
    // Whether a hold of this process is still closing the line the path leads to, or a line
    // whose lock file has the name this path's would have.
    static bool isClosing(const QString &devicePath);

    // The safety net: a hold destroyed without release() is released here.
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
    // Keeps the settings the line has now, to put them back at the release.
    void keepSettingsToRestore();
    // The release first waits for the transmitter to send the last byte the kernel took.
    void drainAtRelease() { m_drainAtRelease = true; }

private:
    // The registry releases every hold still held at exit.
    friend class OwnHolds;

    OwnHold(std::unique_ptr<lockfiles::OwnLock> lock, int record);
    // Starts the release; the line's close may then continue on a thread of its own.
    void beginRelease(std::function<void()> then);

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
};
