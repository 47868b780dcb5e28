#include "line/otheropens.h"

#include "line/diagnosis.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <utility>
#include <vector>

namespace {

struct Registry {
    std::mutex lock;
    std::vector<OtherOpens *> watches;
    // The nodes this process is closing, once for each close under way.
    std::vector<nodeopens::Node> closing;
};

// Never destroyed: an OwnHold closed at exit may still announce its close here.
Registry &registry()
{
    static auto *watches = new Registry;
    return *watches;
}

} // namespace

OtherOpens::OtherOpens() : m_watch(nodeopens::newWatch())
{
    if (m_watch < 0) {
        m_watchError = errno;
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_watch, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &OtherOpens::readEvents);
    // An OwnHold may close on any thread; the signals are emitted on this object's own thread.
    connect(this, &OtherOpens::ownEventRead, this, &OtherOpens::tellWhatChanged, Qt::QueuedConnection);
    const std::scoped_lock locked(registry().lock);
    registry().watches.push_back(this);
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

bool OtherOpens::watch(const QString &devicePath)
{
    unwatch();
    if (m_watch < 0)
        return false;
    // Under the registry's lock: a close of this process's that ends meanwhile either reads its
    // event through this watch, or ended before the watch could see it.
    const std::scoped_lock locked(registry().lock);
    const int node = nodeopens::watchNode(m_watch, devicePath);
    if (node < 0) {
        m_watchError = errno;
        return false;
    }
    m_watchError = 0;
    m_devicePath = devicePath;
    m_watchedNode = node;
    m_node = nodeopens::nodeAt(devicePath);
    m_watching = true;
    m_zeroTrusted = true;
    m_eventMark = 0;
    return true;
}

// Events of the old node that nobody has read yet are dropped with it.
void OtherOpens::unwatch()
{
    if (!m_watching)
        return;
    const std::scoped_lock locked(registry().lock);
    takeEvents();
    nodeopens::unwatchNode(m_watch, m_watchedNode);
    m_watching = false;
    m_watchedNode = -1;
    m_node.reset();
    m_others = 0;
    m_ownOpensToCome = 0;
    m_ownClosesToCome = 0;
    m_sharedAsTold = false;
    m_closeToTell = false;
    m_zeroTrusted = true;
    m_searchToAsk = false;
    m_lossToTell = false;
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

bool OtherOpens::zeroIsTrusted() const
{
    const std::scoped_lock locked(registry().lock);
    return m_zeroTrusted;
}

quint64 OtherOpens::searchBegins()
{
    readEvents();
    const std::scoped_lock locked(registry().lock);
    return m_eventMark;
}

bool OtherOpens::searchFoundNobody(quint64 mark)
{
    readEvents();
    const std::scoped_lock locked(registry().lock);
    if (m_watching && mark == m_eventMark)
        m_zeroTrusted = true;
    return m_zeroTrusted;
}

// The kernel merges an event into an identical unread one before it, so our own open's event is
// read at once: another program's open that follows cannot then merge into it.
void OtherOpens::ownOpened(int descriptor)
{
    forEachWatchOf(nodeopens::nodeOf(descriptor), [](OtherOpens &watch) {
        ++watch.m_ownOpensToCome;
        watch.takeEvents();
    });
}

// Announced before the close, so that the close's event always finds it counted; the events
// before it are read first, so that another program's close is not merged into ours. The kernel
// sends the close's event as the close begins, before a driver waits for its output.
OtherOpens::OwnClose::OwnClose(int descriptor) : m_node(nodeopens::nodeOf(descriptor))
{
    forEachWatchOf(m_node, [](OtherOpens &watch) {
        watch.takeEvents();
        ++watch.m_ownClosesToCome;
    });
    if (!m_node)
        return;
    const std::scoped_lock locked(registry().lock);
    registry().closing.push_back(*m_node);
}

OtherOpens::OwnClose::~OwnClose()
{
    forEachWatchOf(m_node, [](OtherOpens &watch) { watch.takeEvents(); });
    if (!m_node)
        return;
    const std::scoped_lock locked(registry().lock);
    std::vector<nodeopens::Node> &closing = registry().closing;
    if (const auto entry = std::ranges::find(closing, *m_node); entry != closing.end())
        closing.erase(entry);
}

void OtherOpens::forEachWatchOf(const std::optional<nodeopens::Node> &node,
                                const std::function<void(OtherOpens &)> &tell)
{
    if (!node)
        return;
    const std::scoped_lock locked(registry().lock);
    for (OtherOpens *watch : registry().watches) {
        if (!watch->m_watching || watch->m_node != node)
            continue;
        tell(*watch);
        emit watch->ownEventRead();
    }
}

void OtherOpens::readEvents()
{
    if (m_watch < 0)
        return;
    {
        const std::scoped_lock locked(registry().lock);
        takeEvents();
    }
    tellWhatChanged();
}

void OtherOpens::takeEvents()
{
    for (const nodeopens::Event &event : nodeopens::readEvents(m_watch)) {
        if (event.kind == nodeopens::Event::Kind::Lost) {
            loseEvents();
            continue;
        }
        // A late event of a node watched before.
        if (!m_watching || event.node != m_watchedNode)
            continue;
        const bool opened = event.kind == nodeopens::Event::Kind::Opened;
        if (opened && m_ownOpensToCome > 0) {
            --m_ownOpensToCome;
            continue;
        }
        if (!opened && m_ownClosesToCome > 0) {
            --m_ownClosesToCome;
            continue;
        }
        // A close of this process's that began before this watch was set: the port's previous
        // line, still closing in the background.
        if (!opened && m_others == 0 &&
            std::ranges::find(registry().closing, m_node) != registry().closing.end()) {
            m_closeToTell = true;
            continue;
        }
        ++m_eventMark;
        m_zeroTrusted = false;
        if (opened) {
            ++m_others;
        } else {
            m_others = std::max(m_others - 1, 0);
            m_closeToTell = true;
            m_searchToAsk = m_searchToAsk || m_others == 0;
        }
    }
}

// This process's own events may be among the lost ones: one still expected would be taken for
// another program's, so none is expected. A close of its own that comes later counts as
// another program's close, which costs only a search.
void OtherOpens::loseEvents()
{
    if (!m_watching)
        return;
    m_others = 0;
    m_ownOpensToCome = 0;
    m_ownClosesToCome = 0;
    m_zeroTrusted = false;
    ++m_eventMark;
    m_searchToAsk = true;
    m_lossToTell = true;
}

void OtherOpens::tellWhatChanged()
{
    bool sharingChanges = false;
    bool closed = false;
    bool searchDue = false;
    bool lost = false;
    int others = 0;
    {
        const std::scoped_lock locked(registry().lock);
        others = m_others;
        sharingChanges = (others > 0) != m_sharedAsTold;
        m_sharedAsTold = others > 0;
        closed = std::exchange(m_closeToTell, false);
        searchDue = std::exchange(m_searchToAsk, false) && others == 0 && !m_zeroTrusted;
        lost = std::exchange(m_lossToTell, false);
    }
    if (lost)
        qCInfo(kestrowPort).noquote() << "eventsLost path=" + m_devicePath;
    if (sharingChanges) {
        if (others > 0)
            qCInfo(kestrowPort).noquote()
                << QStringLiteral("shared path=%1 others=%2").arg(m_devicePath).arg(others);
        else
            qCInfo(kestrowPort).noquote() << "notShared path=" + m_devicePath;
        emit sharingChanged();
    }
    if (closed)
        emit otherClosed();
    if (searchDue)
        emit searchNeeded();
}
