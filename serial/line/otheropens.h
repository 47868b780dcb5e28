#pragma once

#include "system/nodeopens.h"

#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Counts how many times other programs have the port's device node open, from the inotify
// events that the kernel sends for every open and close of the node, root's included.
//  1. The watch is set before the tool's own open, so every later open is counted. Opens from
//     before it are for the search for other holders to find; their closes never take the count
//     below zero.
//  2. The OwnHolds of this process announce their own opens and closes (ownOpened, OwnClose),
//     and those are not counted.
//  3. Events are read as they arrive, on the thread that made the watch, and again before each
//     count().
//  4. The count is a lower bound: the kernel merges an event into an identical unread one
//     before it, so two opens with no read between them count once, and a full queue drops
//     events. After another program's open or close, or a loss, a count of zero is not
//     trusted until a search for other holders that began after the last event finds none.
class OtherOpens final : public QObject {
    Q_OBJECT

public:
    // Makes the inotify descriptor; watch() points it at a node.
    OtherOpens();
    ~OtherOpens() override;

    OtherOpens(const OtherOpens &) = delete;
    OtherOpens &operator=(const OtherOpens &) = delete;

    // Watches the node the path leads to instead of the previous one, from a count of zero; false
    // when the watch or the inotify descriptor could not be made. The port keeps one inotify
    // descriptor from node to node: closing one that has watched a node waits for the kernel for
    // milliseconds, and removing a node's watch does not.
    bool watch(const QString &devicePath);
    // Watches no node.
    void unwatch();
    // Whether the watch is set; without it the count stays zero.
    bool isWatching() const { return m_watching; }
    // Why the last watch could not be set, as errno.
    int watchError() const { return m_watchError; }
    // Whether the inotify descriptor could not be made, so that nothing can be watched.
    bool hasNoDescriptor() const { return m_watch < 0; }
    // The count after reading every pending event.
    int count();
    // The count as last read.
    int lastCount() const;
    // Whether a count of zero means that no other program has the node open: no other open,
    // close or loss of events has come since the watch was set or since a search found nobody.
    bool zeroIsTrusted() const;
    // A search for other holders begins; the mark it returns dates its finding.
    quint64 searchBegins();
    // The search that began at `mark` found no other holder: a zero is trusted again, unless an
    // event came after the search began. Whether it is trusted now.
    bool searchFoundNobody(quint64 mark);

    // An OwnHold of this process has opened the node of `descriptor`; called on the watches' thread.
    static void ownOpened(int descriptor);
    // Lives around an OwnHold's close of the node of `descriptor`, on any thread.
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
    // The count is zero, but not trusted: another program closed the node, or events were lost.
    void searchNeeded();
    // Events were read for an OwnHold of this process, perhaps on another thread.
    void ownEventRead();

private:
    // Runs `tell` on each watch on the node, under the registry's lock.
    static void forEachWatchOf(const std::optional<nodeopens::Node> &node,
                               const std::function<void(OtherOpens &)> &tell);
    void readEvents();
    // Reads the pending events into the count; called under the registry's lock.
    void takeEvents();
    // The kernel's queue overflowed: nothing the count holds is known any longer.
    void loseEvents();
    // Emits the signals for what changed since the last call, on this object's thread.
    void tellWhatChanged();

    int m_watch = -1;
    int m_watchedNode = -1;
    QString m_devicePath;
    int m_watchError = 0;
    bool m_watching = false;
    std::optional<nodeopens::Node> m_node;
    std::unique_ptr<QSocketNotifier> m_notifier;
    // Guarded by the registry's lock: the count, this process's own events still to arrive, and
    // what is yet to be signalled.
    int m_others = 0;
    int m_ownOpensToCome = 0;
    int m_ownClosesToCome = 0;
    bool m_sharedAsTold = false;
    bool m_closeToTell = false;
    // Whether a zero may be trusted, and how many other programs' events have come, which dates
    // a search's finding.
    bool m_zeroTrusted = true;
    quint64 m_eventMark = 0;
    bool m_searchToAsk = false;
    bool m_lossToTell = false;
};
