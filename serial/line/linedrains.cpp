/*
 * Owns lines that outlive their port until they have sent their queue. Each line's closed signal
 * leads to a check of the whole list, and the last one to close runs the callbacks that wait. The
 * lists are plain statics without a lock.
 */
#include "line/linedrains.h"

#include "line/outputline.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Closed lines stay until the next look from outside: one that has just closed is still
// inside its own signal.
std::vector<std::unique_ptr<OutputLine>> &lines()
{
    static std::vector<std::unique_ptr<OutputLine>> lines;
    return lines;
}

std::vector<std::unique_ptr<OutputLine>> &drainingLines()
{
    std::erase_if(lines(), [](const auto &line) { return line->isClosed(); });
    return lines();
}

std::vector<std::function<void()>> &waitingForNone()
{
    static std::vector<std::function<void()>> waiting;
    return waiting;
}

bool noneSends()
{
    // Only looks and erases nothing, because it also runs inside a line's closed signal.
    return std::all_of(lines().begin(), lines().end(), [](const auto &line) { return line->isClosed(); });
}

void onLineClosed()
{
    if (!noneSends())
        return;
    // The list is emptied first, so a callback that registers another does not change the one
    // being walked.
    for (const std::function<void()> &then : std::exchange(waitingForNone(), {}))
        then();
}

} // namespace

void linedrains::finishInBackground(std::unique_ptr<OutputLine> line)
{
    line->finish();
    // A line that closed within finish() is never listed and is destroyed as this call ends.
    if (line->isClosed())
        return;
    QObject::connect(line.get(), &OutputLine::closed, onLineClosed);
    drainingLines().push_back(std::move(line));
}

bool linedrains::isSending(const QString &devicePath)
{
    const std::vector<std::unique_ptr<OutputLine>> &draining = drainingLines();
    return std::any_of(draining.begin(), draining.end(),
                       [&](const auto &line) { return line->devicePath() == devicePath; });
}

void linedrains::whenNoneSends(std::function<void()> then)
{
    if (noneSends())
        then();
    else
        waitingForNone().push_back(std::move(then));
}
