#pragma once

#include "line/ownhold.h"
#include "settings/linesettings.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

// An open line and the output queued for it. Bytes go to the kernel as fast as the line takes
// them and never keep the caller waiting; the rest waits here, in order.
// - finish() sends what is queued, within its bounds, then closes.
// - A hang-up drops the queue and closes the line at once: a kept descriptor would hold the
//   device's name, and a returning adapter would come back under another one.
// Either way closePort() releases the hold, whose close never keeps this thread waiting either
// (see ownhold.h). Every line is known to the registry in openlines.h.
class OutputLine final : public QObject {
    Q_OBJECT

public:
    // Handing the queue to the kernel may take this long at the close; the kernel's own queue
    // then gets twice its time on the wire, and a margin. What is left when a bound passes is
    // dropped, the kernel's part too, before the line's old settings come back.
    static constexpr std::chrono::milliseconds kHandOverBound{1000};
    static constexpr std::chrono::milliseconds kDrainMargin{250};

    // Takes the hold on a line set to `settings`.
    OutputLine(std::unique_ptr<OwnHold> hold, QString devicePath, LineSettings settings);
    // The safety net: a line destroyed while open is finished here, waiting.
    ~OutputLine() override;

    OutputLine(const OutputLine &) = delete;
    OutputLine &operator=(const OutputLine &) = delete;

    // What the line is set to, as the driver reported it.
    const LineSettings &settings() const { return m_settings; }
    const QString &devicePath() const { return m_devicePath; }
    qint64 bytesToWrite() const { return m_queue.size(); }
    bool isClosed() const { return m_phase == Phase::Closed; }
    // The open line's descriptor, to read its frame back and set it again; -1 once closed.
    int descriptor() const { return isClosed() ? -1 : m_descriptor; }
    // The tool's own lock file for the line, which a search for other holders passes over.
    std::optional<QString> lockPath() const { return m_hold ? m_hold->lockPath() : std::nullopt; }

    void send(const QByteArray &bytes);
    // Closes once everything queued is on the wire or its bound has passed, in the event loop.
    void finish();
    // The same, waiting here; for the end of the program.
    void finishNow();

signals:
    // The line hung up and is closed; what was queued is dropped.
    void hungUp();
    // The line is closed and its hold released, whatever the reason.
    void closed();

private:
    enum class Phase { Open, HandingOver, Draining, Closed };

    void handOver();
    void onStep();
    void checkLine();
    void startDraining();
    void checkDrained();
    // What the kernel still held for the line, when it could tell.
    void close(std::optional<int> kernelQueue);
    void lineGone();
    // Releases the hold: the one place the line is closed.
    void closePort();
    std::chrono::milliseconds wireTime(int bytes) const;

    std::unique_ptr<OwnHold> m_hold;
    const int m_descriptor;
    QString m_devicePath;
    LineSettings m_settings;
    QByteArray m_queue;
    QSocketNotifier m_room;
    QSocketNotifier m_lineWatch;
    QTimer m_step;
    QDeadlineTimer m_deadline;
    Phase m_phase = Phase::Open;
    // The hand-over's bound passed with output the kernel did not take: the kernel is full,
    // whether or not it can tell how full (a pty cannot).
    bool m_handOverBoundPassed = false;
};
