#include "line/linedrains.h"

#include "line/outputline.h"

#include <algorithm>
#include <vector>

namespace {

std::vector<std::unique_ptr<OutputLine>> &drainingLines()
{
    static std::vector<std::unique_ptr<OutputLine>> lines;
    std::erase_if(lines, [](const auto &line) { return line->isClosed(); });
    return lines;
}

} // namespace

void linedrains::finishInBackground(std::unique_ptr<OutputLine> line)
{
    line->finish();
    if (!line->isClosed())
        drainingLines().push_back(std::move(line));
}

bool linedrains::isSending(const QString &devicePath)
{
    const std::vector<std::unique_ptr<OutputLine>> &draining = drainingLines();
    return std::any_of(draining.begin(), draining.end(),
                       [&](const auto &line) { return line->devicePath() == devicePath; });
}
