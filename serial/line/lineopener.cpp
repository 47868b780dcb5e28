#include "line/lineopener.h"

#include "line/linedrains.h"
#include "line/reasons.h"
#include "system/offthread.h"
#include "system/otherholders.h"
#include "system/ttycalls.h"

#include <cerrno>
#include <cstring>

namespace {

LineOpening refused(const QString &reason)
{
    return {nullptr, reason};
}

// Whoever held the line before the tool's hold, looked for on other threads.
struct Look {
    otherholders::Look found;
};

} // namespace

// The tool's own hold comes first, and the look for other holders after it: a program that
// comes after the hold is refused by the kernel or meets the tool's lock and flock, and one
// that came before is found. The line's settings change only once no other holder is found.
LineOpening openLine(const QString &devicePath, const LineSettings &settings)
{
    if (linedrains::isSending(devicePath))
        return refused(reasons::stillSending(devicePath));
    OwnHold::Taking taking = OwnHold::take(devicePath);
    if (!taking.hold)
        return refused(taking.refusal);
    auto look = std::make_shared<Look>();
    if (!runOffThread([look, devicePath] { look->found = otherholders::otherHolder(devicePath); }))
        return refused(reasons::ending());
    if (const auto *holder = std::get_if<otherholders::Holder>(&look->found))
        return refused(reasons::heldBy(devicePath, *holder));
    if (const auto *failure = std::get_if<systemlookups::LookFailure>(&look->found))
        return refused(reasons::lookFailed(devicePath, *failure));
    // A hold the look cannot name, or a program that wrote its lock over the tool's.
    if (taking.hold->flockRefused() || !taking.hold->lockIsStillOurs())
        return refused(reasons::inUseByAnotherProgram(devicePath));

    taking.hold->keepSettingsToRestore();
    const int descriptor = taking.hold->descriptor();
    if (!ttycalls::applyFrame(descriptor, settings))
        return refused(reasons::otherOpenError(devicePath, QString::fromLocal8Bit(std::strerror(errno))));
    // Drivers may force, round or keep some parameters without a word (a pty forces 8 data
    // bits and no parity): nothing goes out in a frame other than the one typed.
    const std::optional<LineSettings> applied = ttycalls::appliedFrame(descriptor);
    if (!applied)
        return refused(reasons::settingsNotReadBack(devicePath));
    if (!carriesAsTyped(settings, *applied))
        return refused(reasons::lineCannotCarry(settings, *applied));
    LineOpening opened;
    opened.line = std::make_unique<OutputLine>(std::move(taking.hold), devicePath, *applied);
    return opened;
}
