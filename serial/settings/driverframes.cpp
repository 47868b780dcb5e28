#include "settings/driverframes.h"

#include <QtNumeric>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

ChipFrame asAsked(const LineSettings &asked)
{
    return {.baudRate = asked.baudRate,
            .parity = asked.parity,
            .dataBits = asked.dataBits,
            .stopBits = asked.stopBits == 2 ? ChipFrame::StopBits::Two : ChipFrame::StopBits::One};
}

constexpr std::uint32_t kCh341Clock = 48'000'000;

// The clock's divider for prescaler `ps` and factor `fact`.
constexpr std::uint32_t ch341ClockDivider(int ps, std::uint32_t fact)
{
    return 1U << (12 - 3 * ps - static_cast<int>(fact));
}

// The lowest rate each prescaler reaches with a divisor below 512.
constexpr std::uint32_t ch341MinimumRate(int ps)
{
    return kCh341Clock / (ch341ClockDivider(ps, 1) * 512);
}

constexpr std::uint32_t kCh341Lowest =
    (kCh341Clock + ch341ClockDivider(0, 0) * 256 - 1) / (ch341ClockDivider(0, 0) * 256);
constexpr std::uint32_t kCh341Highest = kCh341Clock / (ch341ClockDivider(3, 0) * 2);

// ch341_get_divisor's steps, in its unsigned arithmetic; every rate in the clamped range finds
// a prescaler and a divisor of at least 2.
qint32 ch341Rate(qint32 asked, driverframes::Prescaler prescaler)
{
    const std::uint32_t speed =
        std::clamp(static_cast<std::uint32_t>(std::max(asked, 0)), kCh341Lowest, kCh341Highest);
    std::uint32_t fact = 1;
    int ps = 3;
    while (ps > 0 && speed <= ch341MinimumRate(ps))
        --ps;
    std::uint32_t clockDivider = ch341ClockDivider(ps, fact);
    std::uint32_t divisor = kCh341Clock / (clockDivider * speed);
    const bool forceFactorZero = ps < 3 && prescaler == driverframes::Prescaler::Limited;
    if (divisor < 9 || divisor > 255 || forceFactorZero) {
        divisor /= 2;
        clockDivider *= 2;
        fact = 0;
    }
    // The next divisor where its rate is at least as near; scaled by 16 as the driver does.
    if (16 * kCh341Clock / (clockDivider * divisor) - 16 * speed >=
        16 * speed - 16 * kCh341Clock / (clockDivider * (divisor + 1)))
        ++divisor;
    if (fact == 1 && divisor % 2 == 0) {
        divisor /= 2;
        fact = 0;
    }
    return qRound(double(kCh341Clock) / (ch341ClockDivider(ps, fact) * divisor));
}

} // namespace

ChipFrame driverframes::ch341(const LineSettings &asked, Prescaler prescaler)
{
    ChipFrame run = asAsked(asked);
    run.baudRate = ch341Rate(asked.baudRate, prescaler);
    return run;
}

ChipFrame driverframes::pl2303(const LineSettings &asked)
{
    ChipFrame run = asAsked(asked);
    if (asked.dataBits == 5 && asked.stopBits == 2)
        run.stopBits = ChipFrame::StopBits::OneAndAHalf;
    return run;
}

std::optional<ChipFrame> driverframes::chipFrame(const QString &driver, const LineSettings &reported)
{
    if (driver == u"ch341-uart") {
        const ChipFrame full = ch341(reported, Prescaler::Full);
        const ChipFrame limited = ch341(reported, Prescaler::Limited);
        const auto offBy = [&](const ChipFrame &run) {
            return std::abs(qint64(run.baudRate) - reported.baudRate);
        };
        return offBy(limited) > offBy(full) ? limited : full;
    }
    if (driver == u"pl2303")
        return pl2303(reported);
    return std::nullopt;
}

bool driverframes::runsAsTyped(const LineSettings &typed, const ChipFrame &run)
{
    return run.stopBits != ChipFrame::StopBits::OneAndAHalf &&
           carriesAsTyped(typed, LineSettings{.baudRate = run.baudRate,
                                              .parity = run.parity,
                                              .dataBits = run.dataBits,
                                              .stopBits = run.stopBits == ChipFrame::StopBits::Two ? 2 : 1});
}
