#pragma once

#include "line/otheropens.h"
#include "line/outputline.h"
#include "settings/linesettings.h"
#include "system/backgroundwork.h"
#include "system/otherholders.h"
#include "system/systemlookups.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <variant>

namespace linerecheck {

// Another program has the line open, by the count of its opens.
struct Shared {};
// The count cannot vouch for a free line, or the frame has changed: a search for other holders
// is under way.
struct Checking {};
// The last search found a holder.
struct HeldBy {
    otherholders::Holder holder;
};
// The last search could not read what it needs.
struct SearchFailed {
    systemlookups::LookFailure failure;
};
// No thread could be started for the search.
struct SearchNotStarted {
    QString error;
};
// Another program left the line at another frame, and setting the typed one again failed.
struct FrameNotSet {
    LineSettings applied;
};
// Why the open line takes no output now.
using Refusal = std::variant<Shared, Checking, HeldBy, SearchFailed, SearchNotStarted, FrameNotSet>;

} // namespace linerecheck

// Decides before each write whether the open line may take it: free of other programs, and set
// to the frame typed.
// 1. A count of other opens above zero refuses the write.
// 2. Where the count's zero is not trusted (another program opened or closed the line, events
//    were lost, or the last search found a holder), a search for other holders runs on a thread
//    of its own, at once; every write before it has found nobody is refused.
// 3. Each write reads the frame back; a frame other than the one typed means a program the count
//    did not see may have the line, and the search runs too.
// 4. Once a search finds nobody, a frame that differs from the one typed is set again and read
//    back; until it reads as typed, nothing is sent.
// With a trusted zero and the frame as typed, a write costs a read of the watch and one ioctl.
class LineRecheck final : public QObject {
    Q_OBJECT

public:
    LineRecheck(OtherOpens &otherOpens, const OutputLine &line, const LineSettings &typed);
    ~LineRecheck() override;

    LineRecheck(const LineRecheck &) = delete;
    LineRecheck &operator=(const LineRecheck &) = delete;

    // Why the line may not take a write now, or nothing when it may; starts a search where one
    // is due.
    std::optional<linerecheck::Refusal> beforeWrite();
    // Why the line takes no output now, as last found; reads nothing from the line.
    std::optional<linerecheck::Refusal> refusal() const;

signals:
    void refusalChanged();

private:
    struct Search;

    void startSearch();
    void onSearchFinished();
    // Sets the typed frame again where another program left another one; why that failed, or
    // nothing.
    std::optional<linerecheck::Refusal> setFrameAsTyped();

    OtherOpens &m_otherOpens;
    const OutputLine &m_line;
    LineSettings m_typed;
    std::shared_ptr<Search> m_search;
    std::unique_ptr<BackgroundWork> m_work;
    quint64 m_searchMark = 0;
    // What kept the last search from clearing the line, until the next search begins.
    std::optional<linerecheck::Refusal> m_found;
};
