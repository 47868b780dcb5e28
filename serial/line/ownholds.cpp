#include "line/ownholds.h"

#include "line/diagnosis.h"
#include "line/holdrecords.h"
#include "line/ownhold.h"
#include "system/ttycalls.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace {

// Runs on the thread that took the hold, after its line is closed.
void removeLock(OwnHolds::Closing &closing)
{
    if (closing.lock)
        closing.lock->remove();
    holdrecords::release(closing.record);
}

// Logged before the lock file goes, so that the diagnosis never shows a lock file removed before
// its line's close.
void logClosed(const OwnHolds::Closing &closing)
{
    qCInfo(kestrowPort).noquote() << QStringLiteral("released path=%1 closeMs=%2")
                                         .arg(closing.devicePath)
                                         .arg(closing.closeTime.elapsed());
}

} // namespace

// Never destroyed: a close still under way at the end of the program stays here, its lock file
// with it.
OwnHolds &OwnHolds::instance()
{
    static auto *holds = new OwnHolds;
    return *holds;
}

// The exit handler is registered with the first hold, before any line exists: exit handlers run
// in reverse order, so the lines' handler (openlines.h) has finished every line before this one
// runs.
void OwnHolds::add(OwnHold &hold)
{
    static const bool releasedAtExit = std::atexit([] { instance().releaseEveryHold(); }) == 0;
    Q_UNUSED(releasedAtExit);
    m_entries.emplace_back(&hold);
}

void OwnHolds::closeInBackground(OwnHold &hold, std::unique_ptr<Closing> closing)
{
    const Closing *ended = closing.get();
    QObject::connect(closing->work.get(), &BackgroundWork::finished, closing->work.get(),
                     [this, ended] { endClose(ended); });
    std::erase(m_entries, Entry(&hold));
    m_entries.emplace_back(std::move(closing));
}

void OwnHolds::closedHere(OwnHold &hold, Closing &closing)
{
    std::erase(m_entries, Entry(&hold));
    if (closing.closeTime.isValid())
        logClosed(closing);
    finish(closing);
}

// A device back under the old one's name is another line, but the old one's lock file, still in
// place until its close returns, has the same name.
bool OwnHolds::isClosing(const QString &devicePath) const
{
    const std::optional<quint64> line = ttycalls::lineDevice(devicePath);
    const QString lockName = lockfiles::nameFor(devicePath);
    return std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry &entry) {
        const auto *closing = std::get_if<std::unique_ptr<Closing>>(&entry);
        if (!closing)
            return false;
        const Closing &hold = **closing;
        return (line && hold.lineDevice == line) ||
               (hold.lock && lockfiles::nameFor(hold.devicePath) == lockName);
    });
}

// Each close that returns within the bound has its lock file removed; no signal is emitted, as
// nothing is left to hear it.
void OwnHolds::releaseEveryHold()
{
    std::vector<OwnHold *> held;
    for (const Entry &entry : m_entries) {
        if (OwnHold *const *hold = std::get_if<OwnHold *>(&entry))
            held.push_back(*hold);
    }
    for (OwnHold *hold : held)
        hold->beginRelease({});
    const QDeadlineTimer deadline(OwnHold::kCloseAtExitBound);
    std::erase_if(m_entries, [&](Entry &entry) {
        auto *closing = std::get_if<std::unique_ptr<Closing>>(&entry);
        if (!closing || !(*closing)->work->waitForEnd(std::chrono::milliseconds(deadline.remainingTime())))
            return false;
        removeLock(**closing);
        return true;
    });
}

void OwnHolds::endClose(const Closing *ended)
{
    const auto at = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry &entry) {
        const auto *closing = std::get_if<std::unique_ptr<Closing>>(&entry);
        return closing && closing->get() == ended;
    });
    if (at == m_entries.end())
        return;
    std::unique_ptr<Closing> closing = std::move(std::get<std::unique_ptr<Closing>>(*at));
    m_entries.erase(at);
    // The work is inside its own signal: it is deleted from the event loop.
    closing->work.release()->deleteLater();
    logClosed(*closing);
    finish(*closing);
}

// What waited for the release may show a message box, whose event loop ends other closes
// meanwhile: `then` is taken out first.
void OwnHolds::finish(Closing &closing)
{
    const std::function<void()> then = std::move(closing.then);
    removeLock(closing);
    emit released();
    if (then)
        then();
}
