#include "line/outputline.h"

#include "line/diagnosis.h"
#include "line/openlines.h"
#include "system/ttycalls.h"

#include <algorithm>
#include <thread>
#include <utility>

using std::chrono::milliseconds;

namespace {

milliseconds remainingOf(const QDeadlineTimer &deadline)
{
    return std::max(milliseconds(deadline.remainingTime()), milliseconds(0));
}

QString kernelQueueText(std::optional<int> kernelQueue)
{
    return kernelQueue ? QString::number(*kernelQueue) : QStringLiteral("unknown");
}

} // namespace

OutputLine::OutputLine(std::unique_ptr<OwnHold> hold, QString devicePath, LineSettings settings)
    : m_hold(std::move(hold)), m_descriptor(m_hold->descriptor()), m_devicePath(std::move(devicePath)),
      m_settings(settings), m_room(m_descriptor, QSocketNotifier::Write),
      m_lineWatch(m_descriptor, QSocketNotifier::Read)
{
    m_room.setEnabled(false);
    m_step.setSingleShot(true);
    connect(&m_room, &QSocketNotifier::activated, this, &OutputLine::handOver);
    connect(&m_lineWatch, &QSocketNotifier::activated, this, &OutputLine::checkLine);
    connect(&m_step, &QTimer::timeout, this, &OutputLine::onStep);
    openlines::add(*this);
}

// The safety net: a line destroyed while open is finished here, waiting, so that its output is
// never dropped silently.
OutputLine::~OutputLine()
{
    finishNow();
    openlines::remove(*this);
}

void OutputLine::send(const QByteArray &bytes)
{
    if (m_phase != Phase::Open)
        return;
    m_queue += bytes;
    handOver();
}

void OutputLine::finish()
{
    if (m_phase != Phase::Open)
        return;
    m_phase = Phase::HandingOver;
    qCInfo(kestrowPort).noquote()
        << QStringLiteral("closing path=%1 waiting=%2").arg(m_devicePath).arg(m_queue.size());
    m_deadline.setRemainingTime(kHandOverBound);
    m_step.start(kHandOverBound);
    handOver();
}

void OutputLine::finishNow()
{
    if (m_phase == Phase::Open)
        finish();
    while (m_phase == Phase::HandingOver && ttycalls::waitForRoom(m_descriptor, remainingOf(m_deadline)))
        handOver();
    if (m_phase == Phase::HandingOver)
        onStep();
    while (m_phase == Phase::Draining) {
        std::this_thread::sleep_for(m_step.remainingTimeAsDuration());
        checkDrained();
    }
}

// Writes what the kernel takes now; the notifier asks for the rest once the line has room.
// The kernel's queue is not read while the line is open: the diagnosis logs when bytes were
// handed to the kernel, and at the close whether its queue had sent them.
void OutputLine::handOver()
{
    const QByteArray waiting = kestrowPort().isInfoEnabled() ? m_queue : QByteArray();
    qsizetype handed = 0;
    while (!m_queue.isEmpty()) {
        const ttycalls::WriteResult result = ttycalls::writeSome(m_descriptor, m_queue);
        if (result.lineGone) {
            lineGone();
            return;
        }
        if (result.taken == 0)
            break;
        m_queue.remove(0, result.taken);
        handed += result.taken;
    }
    if (handed > 0)
        qCInfo(kestrowPort).noquote() << QStringLiteral("handed path=%1 bytes=%2 data=%3 waiting=%4")
                                             .arg(m_devicePath)
                                             .arg(handed)
                                             .arg(diagnosis::quoted(waiting.left(handed)))
                                             .arg(m_queue.size());
    m_room.setEnabled(!m_queue.isEmpty());
    if (m_queue.isEmpty() && m_phase == Phase::HandingOver)
        startDraining();
}

void OutputLine::onStep()
{
    if (m_phase == Phase::Draining) {
        checkDrained();
        return;
    }
    // The bound passed with output the line never took: it is dropped, and what the kernel
    // holds still drains.
    qCInfo(kestrowPort).noquote()
        << QStringLiteral("bound path=%1 dropped=%2").arg(m_devicePath).arg(m_queue.size());
    m_queue.clear();
    m_room.setEnabled(false);
    m_handOverBoundPassed = true;
    startDraining();
}

void OutputLine::checkLine()
{
    if (ttycalls::hasHungUp(m_descriptor))
        lineGone();
    else
        ttycalls::discardInput(m_descriptor);
}

// Closing restores the line's old settings, so what the kernel still holds would leave at the
// old baud rate. The kernel's queue is read again each time it should have left.
void OutputLine::startDraining()
{
    m_phase = Phase::Draining;
    const std::optional<int> queued = ttycalls::queuedOutputBytes(m_descriptor);
    if (!queued || *queued == 0) {
        close(queued);
        return;
    }
    m_deadline.setRemainingTime(2 * wireTime(*queued) + kDrainMargin);
    m_step.start(wireTime(*queued));
}

void OutputLine::checkDrained()
{
    const std::optional<int> queued = ttycalls::queuedOutputBytes(m_descriptor);
    if (!queued || *queued == 0 || m_deadline.hasExpired()) {
        close(queued);
        return;
    }
    m_step.start(std::min(wireTime(*queued), remainingOf(m_deadline)));
}

// Bytes the kernel still holds when a bound has passed are dropped, not left to go out under
// the old settings, nor as a partial command the device would take at the next open.
void OutputLine::close(std::optional<int> kernelQueue)
{
    // A kernel queue that still holds bytes here is one whose bound has passed.
    const char *left = !kernelQueue ? "unknown" : *kernelQueue == 0 ? "yes" : "no";
    const bool flush = m_handOverBoundPassed || kernelQueue != 0;
    qCInfo(kestrowPort).noquote() << QStringLiteral(
                                         "closed path=%1 kernelQueue=%2 leftWithinBound=%3 flushed=%4")
                                         .arg(m_devicePath, kernelQueueText(kernelQueue), QLatin1String(left),
                                              QLatin1String(flush ? "yes" : "no"));
    if (flush)
        ttycalls::discardOutput(m_descriptor);
    else
        // With the queue empty, the drain only waits for the transmitter itself.
        m_hold->drainAtRelease();
    closePort();
}

void OutputLine::lineGone()
{
    qCInfo(kestrowPort).noquote()
        << QStringLiteral("hungUp path=%1 dropped=%2").arg(m_devicePath).arg(m_queue.size());
    m_queue.clear();
    closePort();
    emit hungUp();
}

void OutputLine::closePort()
{
    m_step.stop();
    m_room.setEnabled(false);
    m_lineWatch.setEnabled(false);
    OwnHold::release(std::move(m_hold));
    m_phase = Phase::Closed;
    emit closed();
}

milliseconds OutputLine::wireTime(int bytes) const
{
    constexpr qint64 kBitsPerFrame = 12;
    const qint64 baud = std::max<qint64>(m_settings.baudRate, 1);
    // Rounded up, so that a short queue is read again once it has left, not before.
    return milliseconds(std::max<qint64>((bytes * kBitsPerFrame * 1000 + baud - 1) / baud, 1));
}
