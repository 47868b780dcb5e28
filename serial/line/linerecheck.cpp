#include "line/linerecheck.h"

#include "line/diagnosis.h"
#include "system/ttycalls.h"

#include <cerrno>
#include <cstring>

struct LineRecheck::Search {
    otherholders::Look found;
};

LineRecheck::LineRecheck(OtherOpens &otherOpens, const OutputLine &line, const LineSettings &typed)
    : m_otherOpens(otherOpens), m_line(line), m_typed(typed)
{
    // Queued: the count is read inside a write too, which ends first.
    connect(
        &m_otherOpens, &OtherOpens::searchNeeded, this,
        [this] {
            if (!m_work && m_otherOpens.lastCount() == 0)
                startSearch();
        },
        Qt::QueuedConnection);
    // A program may have opened the line during the open's own search, and closed it again.
    if (!m_otherOpens.zeroIsTrusted() && m_otherOpens.count() == 0)
        startSearch();
}

// A search still under way finishes unobserved.
LineRecheck::~LineRecheck() = default;

std::optional<linerecheck::Refusal> LineRecheck::beforeWrite()
{
    if (m_otherOpens.count() > 0)
        return linerecheck::Shared{};
    if (!m_work && (m_found || !m_otherOpens.zeroIsTrusted()))
        startSearch();
    if (m_work || m_found)
        return refusal();
    // A line that cannot be read back has hung up; the write finds that and says so.
    const int descriptor = m_line.descriptor();
    const std::optional<LineSettings> applied =
        descriptor >= 0 ? ttycalls::appliedFrame(descriptor) : std::nullopt;
    if (applied && !carriesAsTyped(m_typed, *applied)) {
        qCInfo(kestrowPort).noquote()
            << "frameChanged path=" + m_line.devicePath() + " frame=" + diagnosis::frameText(*applied);
        startSearch();
        return refusal();
    }
    return std::nullopt;
}

std::optional<linerecheck::Refusal> LineRecheck::refusal() const
{
    if (m_otherOpens.lastCount() > 0)
        return linerecheck::Shared{};
    if (m_found)
        return m_found;
    if (m_work || !m_otherOpens.zeroIsTrusted())
        return linerecheck::Checking{};
    return std::nullopt;
}

// What the last search found stays the reason until this one ends.
void LineRecheck::startSearch()
{
    m_searchMark = m_otherOpens.searchBegins();
    m_search = std::make_shared<Search>();
    BackgroundWork::Start started = BackgroundWork::start(
        [search = m_search, devicePath = m_line.devicePath(), ownLock = m_line.lockPath()] {
            search->found = otherholders::otherHolder(devicePath, ownLock);
        });
    if (!started.work) {
        qCInfo(kestrowPort).noquote() << "searchNotStarted path=" + m_line.devicePath();
        m_found = linerecheck::SearchNotStarted{started.error};
    } else {
        m_work = std::move(started.work);
        connect(m_work.get(), &BackgroundWork::finished, this, &LineRecheck::onSearchFinished);
    }
    emit refusalChanged();
}

// The work object goes once the event loop has it back: this slot runs inside its signal.
void LineRecheck::onSearchFinished()
{
    m_work.release()->deleteLater();
    const QString path = m_line.devicePath();
    if (const auto *holder = std::get_if<otherholders::Holder>(&m_search->found)) {
        qCInfo(kestrowPort).noquote()
            << QStringLiteral("searched path=%1 holder=%2").arg(path).arg(holder->pid);
        m_found = linerecheck::HeldBy{*holder};
    } else if (const auto *failure = std::get_if<systemlookups::LookFailure>(&m_search->found)) {
        qCInfo(kestrowPort).noquote() << "searched path=" + path + " failed=" + failure->path;
        m_found = linerecheck::SearchFailed{*failure};
    } else if (!m_otherOpens.searchFoundNobody(m_searchMark)) {
        // Another program opened or closed the line while the search ran.
        qCInfo(kestrowPort).noquote() << "searched path=" + path + " holder=none again=yes";
        m_found.reset();
        if (m_otherOpens.lastCount() == 0) {
            startSearch();
            return;
        }
    } else {
        qCInfo(kestrowPort).noquote() << "searched path=" + path + " holder=none";
        m_found = setFrameAsTyped();
    }
    emit refusalChanged();
}

std::optional<linerecheck::Refusal> LineRecheck::setFrameAsTyped()
{
    const int descriptor = m_line.descriptor();
    const std::optional<LineSettings> applied =
        descriptor >= 0 ? ttycalls::appliedFrame(descriptor) : std::nullopt;
    if (!applied || carriesAsTyped(m_typed, *applied))
        return std::nullopt;
    if (!ttycalls::applyFrame(descriptor, m_typed)) {
        qCInfo(kestrowPort).noquote()
            << "frameNotSet path=" + m_line.devicePath() +
                   " error=" + diagnosis::quoted(QString::fromLocal8Bit(std::strerror(errno)));
        return linerecheck::FrameNotSet{*applied};
    }
    const std::optional<LineSettings> again = ttycalls::appliedFrame(descriptor);
    if (!again || !carriesAsTyped(m_typed, *again))
        return linerecheck::FrameNotSet{again.value_or(*applied)};
    qCInfo(kestrowPort).noquote() << "frameSetAgain path=" + m_line.devicePath() +
                                         " was=" + diagnosis::frameText(*applied) +
                                         " frame=" + diagnosis::frameText(*again);
    return std::nullopt;
}
