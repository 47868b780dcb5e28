#include "line/otheropens.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <utility>
#include <vector>

namespace {

struct Registry {
    std::mutex lock;
    std::vector<OtherOpens *> watches;
};

// Never destroyed: a hold let go at exit may still tell of its close.
Registry &registry()
{
    static auto *watches = new Registry;
    return *watches;
}

} // namespace

OtherOpens::OtherOpens() : m_watch(nodeopens::newWatch())
{
    if (m_watch < 0)
        m_watchError = errno;
}

bool OtherOpens::watch(const QString &devicePath)
{
    if (m_watch < 0 || m_watching)
        return m_watching;
    if (!nodeopens::watchNode(m_watch, devicePath)) {
        m_watchError = errno;
        return false;
    }
    m_watching = true;
    m_node = nodeopens::nodeAt(devicePath);
    {
        const std::scoped_lock locked(registry().lock);
        registry().watches.push_back(this);
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_watch, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &OtherOpens::readEvents);
    return true;
}

OtherOpens::~OtherOpens()
{
    m_notifier.reset();
    {
        const std::scoped_lock locked(registry().lock);
        std::erase(registry().watches, this);
    }
    nodeopens::endWatch(m_watch);
}

int OtherOpens::count()
{
    readEvents();
    return lastCount();
}

int OtherOpens::lastCount() const
{
    const std::scoped_lock locked(registry().lock);
    return m_others;
}

// The kernel merges an event into the one before it while that one is unread and the same: what
// waits is read before the hold's own event joins the queue, as far as the tool can time it, and
// the open's own event at once after it.
void OtherOpens::ownOpened(int descriptor)
{
    forEachWatchOf(descriptor, [](OtherOpens &watch) {
        ++watch.m_ownOpensToCome;
        watch.takeEvents();
    });
}

// Told before the close, so that its event always finds it told.
void OtherOpens::ownClosing(int descriptor)
{
    forEachWatchOf(descriptor, [](OtherOpens &watch) {
        watch.takeEvents();
        ++watch.m_ownClosesToCome;
    });
}

void OtherOpens::forEachWatchOf(int descriptor, const std::function<void(OtherOpens &)> &tell)
{
    const std::optional<nodeopens::Node> node = nodeopens::nodeOf(descriptor);
    if (!node)
        return;
    const std::scoped_lock locked(registry().lock);
    for (OtherOpens *watch : registry().watches) {
        if (watch->m_node != node)
            continue;
        tell(*watch);
        // A hold may be let go on any thread; the watch tells what changed on its own.
        QMetaObject::invokeMethod(watch, [watch] { watch->tellWhatChanged(); }, Qt::QueuedConnection);
    }
}

void OtherOpens::readEvents()
{
    if (!m_watching)
        return;
    {
        const std::scoped_lock locked(registry().lock);
        takeEvents();
    }
    tellWhatChanged();
}

void OtherOpens::takeEvents()
{
    for (const nodeopens::Event event : nodeopens::readEvents(m_watch)) {
        if (event == nodeopens::Event::Opened && m_ownOpensToCome > 0) {
            --m_ownOpensToCome;
        } else if (event == nodeopens::Event::Opened) {
            ++m_others;
        } else if (m_ownClosesToCome > 0) {
            --m_ownClosesToCome;
        } else {
            m_others = std::max(m_others - 1, 0);
            m_closeToTell = true;
        }
    }
}

void OtherOpens::tellWhatChanged()
{
    bool sharingChanges = false;
    bool closed = false;
    {
        const std::scoped_lock locked(registry().lock);
        sharingChanges = (m_others > 0) != m_sharedAsTold;
        m_sharedAsTold = m_others > 0;
        closed = std::exchange(m_closeToTell, false);
    }
    if (sharingChanges)
        emit sharingChanged();
    if (closed)
        emit otherClosed();
}
