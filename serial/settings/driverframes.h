#pragma once

#include "settings/linesettings.h"

#include <QString>
#include <QtGlobal>

#include <optional>

// The frame a chip runs, which may differ from the one its driver reports. Its stop bits may be
// 1.5, which no settings text asks for.
struct ChipFrame {
    enum class StopBits { One, OneAndAHalf, Two };
    qint32 baudRate = 115200;
    Parity parity = Parity::None;
    int dataBits = 8;
    StopBits stopBits = StopBits::One;

    friend bool operator==(const ChipFrame &, const ChipFrame &) = default;
};

namespace driverframes {

// Whether the chip has the ch341 driver's "limited prescaler" quirk: the driver finds it at
// probe time and shows it nowhere but in the kernel log.
enum class Prescaler { Full, Limited };

// What a ch341 runs for the frame it was asked: the driver clamps the rate to 46..3000000 and
// picks the nearest rate that a prescaler and divisor of the 48 MHz clock give, as
// ch341_get_divisor does in Linux 6.1.
ChipFrame ch341(const LineSettings &asked, Prescaler prescaler = Prescaler::Full);
// What a pl2303 runs: 2 stop bits become 1.5 with 5 data bits.
ChipFrame pl2303(const LineSettings &asked);
// What the chip behind a tty with this driver (sysfs's name, "ch341-uart") runs for the frame
// the driver reports, where the report is the frame asked rather than the one set; nothing for
// a driver whose read-back is the frame it set. For a ch341 it is the prescaler that runs
// further from the asked rate, as the tool cannot see the quirk.
std::optional<ChipFrame> chipFrame(const QString &driver, const LineSettings &reported);
// Whether a chip running `run` carries the frame `typed`, as carriesAsTyped() judges a read-back.
bool runsAsTyped(const LineSettings &typed, const ChipFrame &run);

} // namespace driverframes
