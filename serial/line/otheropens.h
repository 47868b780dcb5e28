#pragma once

#include "system/nodeopens.h"

#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// How many times programs other than this one have a device node open, counted from the node's
// opens and closes as the kernel tells them to any reader of the node, root's among them. The
// watch is set before the tool's own open, so the count holds every open after that; those
// from before it are the look for other holders' to find, and the close of one counts nothing:
// the count never goes below zero. The holds of this process tell of their own opens and closes
// (ownOpened, OwnClose), which count nothing either. The events are read as they come, on the
// thread that made the watch, and again before each count is asked for: the kernel merges an
// event into the one before it while that one is unread and the same, so two opens in a row
// that nobody read between them count once. One watch follows a port from node to node: the end
// of a whole inotify watch that has watched a node waits for the kernel, for milliseconds at a
// time, and a node's own end does not.
class OtherOpens final : public QObject {
    Q_OBJECT

public:
    // Takes the watch's descriptor; watch() points it at a node.
    OtherOpens();
    ~OtherOpens() override;

    OtherOpens(const OtherOpens &) = delete;
    OtherOpens &operator=(const OtherOpens &) = delete;

    // Watches the node the path leads to, instead of the one before, from a count of zero; false
    // when that, or the descriptor, could not be had.
    bool watch(const QString &devicePath);
    // Watches no node.
    void unwatch();
    // Whether the watch is set; without it the count stays zero.
    bool isWatching() const { return m_watching; }
    // Why it could not be, as errno.
    int watchError() const { return m_watchError; }
    // Whether the watch's own descriptor could not be had, so that it never watches anything.
    bool hasNoDescriptor() const { return m_watch < 0; }
    // The count with every event so far read.
    int count();
    // The count as last read.
    int lastCount() const;

    // A hold of this process opened the node of `descriptor`, on the watches' thread.
    static void ownOpened(int descriptor);
    // A hold of this process closes the node of `descriptor` while this lives; on any thread.
    class OwnClose {
    public:
        explicit OwnClose(int descriptor);
        ~OwnClose();
        OwnClose(const OwnClose &) = delete;
        OwnClose &operator=(const OwnClose &) = delete;

    private:
        std::optional<nodeopens::Node> m_node;
    };

signals:
    // The count went from zero to more, or back to zero.
    void sharingChanged();
    // Another program closed the node, whether or not its open was counted.
    void otherClosed();
    // Events were read for a hold of this process, maybe on another thread.
    void ownEventRead();

private:
    // Runs `tell` on each watch on the node, under the registry's lock.
    static void forEachWatchOf(const std::optional<nodeopens::Node> &node,
                               const std::function<void(OtherOpens &)> &tell);
    void readEvents();
    // Reads what waits on the watch into the count; under the registry's lock.
    void takeEvents();
    // Tells what changed since the last time, on the watch's own thread.
    void tellWhatChanged();

    int m_watch = -1;
    int m_watchedNode = -1;
    QString m_devicePath;
    int m_watchError = 0;
    bool m_watching = false;
    std::optional<nodeopens::Node> m_node;
    std::unique_ptr<QSocketNotifier> m_notifier;
    // These are kept under the registry's lock: the count, the own events still to come on the
    // watch, and what is yet to be told.
    int m_others = 0;
    int m_ownOpensToCome = 0;
    int m_ownClosesToCome = 0;
    bool m_sharedAsTold = false;
    bool m_closeToTell = false;
};
