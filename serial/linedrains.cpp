/*
 * Keeps two records of the process's lines: unowned pointers to the tracked ones, and ownership of
 * those still draining. Closed lines are dropped at the next call of finishInBackground or
 * isSending, not when they close.
 */
#include "linedrains.h"

#include "outputline.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <vector>

namespace {

struct Lines {
    std::set<OutputLine *> live;
    std::vector<std::unique_ptr<OutputLine>> draining;

    void dropClosed()
    {
        std::erase_if(draining, [](const auto &line) { return line->isClosed(); });
    }
};

// Made before the exit handler is registered, so that it outlives the handler.
Lines &lines()
{
    static Lines all;
    static const bool finishedAtExit = std::atexit(linedrains::finishAll) == 0;
    Q_UNUSED(finishedAtExit);
    return all;
}

} // namespace

void linedrains::finishInBackground(std::unique_ptr<OutputLine> line)
{
    line->finish();
    Lines &all = lines();
    all.dropClosed();
    if (!line->isClosed())
        all.draining.push_back(std::move(line));
}

bool linedrains::isSending(const QString &devicePath)
{
    Lines &all = lines();
    all.dropClosed();
    return std::any_of(all.draining.begin(), all.draining.end(),
                       [&](const auto &line) { return line->devicePath() == devicePath; });
}

void linedrains::finishAll()
{
    Lines &all = lines();
    // Walked as a copy, since an untrack during the loop would change the set itself.
    const std::vector<OutputLine *> live(all.live.begin(), all.live.end());
    for (OutputLine *line : live)
        line->finishNow();
    // Destroyed only after the loop, as the copy may point to these lines too.
    all.draining.clear();
}

void linedrains::track(OutputLine *line)
{
    lines().live.insert(line);
}

void linedrains::untrack(OutputLine *line)
{
    lines().live.erase(line);
}
