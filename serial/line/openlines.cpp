#include "line/openlines.h"

#include "line/outputline.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

// A line of this process, open or still sending.
struct Entry {
    OutputLine *line = nullptr;
    // Set once the line's port has closed: the line then drains here, owned by the registry.
    std::unique_ptr<OutputLine> draining;
};

struct Registry {
    std::vector<Entry> lines;
    std::vector<std::function<void()>> waitingForNone;
};

// Never destroyed: lines that static objects own are destroyed at exit, after the exit handler
// has finished them, and still find it.
Registry &registry()
{
    static auto *registry = new Registry;
    return *registry;
}

// A line that has just closed is still inside its own signal: closed lines are destroyed at the
// next call from outside, here, after their entries are gone.
void dropClosedLines()
{
    std::vector<std::unique_ptr<OutputLine>> closed;
    std::erase_if(registry().lines, [&](Entry &entry) {
        if (!entry.draining || !entry.draining->isClosed())
            return false;
        closed.push_back(std::move(entry.draining));
        return true;
    });
}

bool noneSends()
{
    const std::vector<Entry> &lines = registry().lines;
    return std::all_of(lines.begin(), lines.end(),
                       [](const Entry &entry) { return !entry.draining || entry.draining->isClosed(); });
}

void onLineClosed()
{
    if (!noneSends())
        return;
    for (const std::function<void()> &then : std::exchange(registry().waitingForNone, {}))
        then();
}

} // namespace

// The exit handler is registered with the first line, after the holds' own: exit handlers run
// in reverse order, so every line is finished before the holds are released.
void openlines::add(OutputLine &line)
{
    static const bool finishedAtExit = std::atexit(finishEveryLine) == 0;
    Q_UNUSED(finishedAtExit);
    registry().lines.push_back({&line, nullptr});
}

void openlines::remove(OutputLine &line)
{
    std::erase_if(registry().lines, [&](const Entry &entry) { return entry.line == &line; });
}

void openlines::finishInBackground(std::unique_ptr<OutputLine> line)
{
    line->finish();
    if (line->isClosed())
        return;
    QObject::connect(line.get(), &OutputLine::closed, onLineClosed);
    dropClosedLines();
    std::vector<Entry> &lines = registry().lines;
    const auto at = std::find_if(lines.begin(), lines.end(),
                                 [&](const Entry &entry) { return entry.line == line.get(); });
    at->draining = std::move(line);
}

bool openlines::isSending(const QString &devicePath)
{
    dropClosedLines();
    const std::vector<Entry> &lines = registry().lines;
    return std::any_of(lines.begin(), lines.end(), [&](const Entry &entry) {
        return entry.draining && entry.draining->devicePath() == devicePath;
    });
}

void openlines::whenNoneSends(std::function<void()> then)
{
    if (noneSends())
        then();
    else
        registry().waitingForNone.push_back(std::move(then));
}

void openlines::finishEveryLine()
{
    std::vector<OutputLine *> lines;
    for (const Entry &entry : registry().lines)
        lines.push_back(entry.line);
    for (OutputLine *line : lines)
        line->finishNow();
}
