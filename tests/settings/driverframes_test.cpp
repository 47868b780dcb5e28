#include "settings/driverframes.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct Ch341Case {
    qint32 typed;
    qint32 runs;
    bool carried;
    driverframes::Prescaler prescaler = driverframes::Prescaler::Full;
};

void PrintTo(const Ch341Case &c, std::ostream *out)
{
    *out << c.typed << (c.prescaler == driverframes::Prescaler::Limited ? " limited" : "");
}

class Ch341Rates : public testing::TestWithParam<Ch341Case> {};

TEST_P(Ch341Rates, runTheDivisorsRateAndMissBeyondTwoPercent)
{
    const LineSettings typed{.baudRate = GetParam().typed};
    const ChipFrame run = driverframes::ch341(typed, GetParam().prescaler);
    EXPECT_EQ(run.baudRate, GetParam().runs);
    EXPECT_EQ(driverframes::runsAsTyped(typed, run), GetParam().carried);
}

// The first four were measured at the device end; 4000000 is clamped to the chip's highest rate.
INSTANTIATE_TEST_SUITE_P(Rates, Ch341Rates,
                         testing::Values(Ch341Case{.typed = 115200, .runs = 115385, .carried = true},
                                         Ch341Case{.typed = 9600, .runs = 9615, .carried = true},
                                         Ch341Case{.typed = 3000000, .runs = 3000000, .carried = true},
                                         Ch341Case{.typed = 2500000, .runs = 2000000, .carried = false},
                                         Ch341Case{.typed = 1843200, .runs = 2000000, .carried = false},
                                         Ch341Case{.typed = 4000000, .runs = 3000000, .carried = false},
                                         Ch341Case{.typed = 921600, .runs = 923077, .carried = true},
                                         Ch341Case{.typed = 45, .runs = 46, .carried = false},
                                         Ch341Case{.typed = 1200,
                                                   .runs = 1202,
                                                   .carried = true,
                                                   .prescaler = driverframes::Prescaler::Limited}));

TEST(Ch341Rates, missAtManyRatesBetweenHalfAMillionAndThreeMillion)
{
    int missed = 0;
    for (qint32 rate = 491000; rate <= 3000000; rate += 1000) {
        const LineSettings typed{.baudRate = rate};
        missed += driverframes::runsAsTyped(typed, driverframes::ch341(typed)) ? 0 : 1;
    }
    EXPECT_EQ(missed, 1830);
}

struct Pl2303Case {
    LineSettings typed;
    ChipFrame::StopBits runs;
};

class Pl2303StopBits : public testing::TestWithParam<Pl2303Case> {};

TEST_P(Pl2303StopBits, becomeOneAndAHalfOnlyWithFiveDataBits)
{
    const ChipFrame run = driverframes::pl2303(GetParam().typed);
    EXPECT_EQ(run.stopBits, GetParam().runs);
    EXPECT_EQ(driverframes::runsAsTyped(GetParam().typed, run),
              GetParam().runs != ChipFrame::StopBits::OneAndAHalf);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, Pl2303StopBits,
    testing::Values(Pl2303Case{{.baudRate = 9600, .dataBits = 5, .stopBits = 2},
                               ChipFrame::StopBits::OneAndAHalf},
                    Pl2303Case{{.baudRate = 9600, .dataBits = 5, .stopBits = 1}, ChipFrame::StopBits::One},
                    Pl2303Case{{.baudRate = 9600, .dataBits = 6, .stopBits = 2}, ChipFrame::StopBits::Two}));

// Only the drivers whose read-back is the frame asked get a rule; the others are trusted.
TEST(ChipFrames, comeFromTheDriverThatSysfsNames)
{
    const LineSettings typed{.baudRate = 2500000, .dataBits = 5, .stopBits = 2};
    const std::optional<ChipFrame> ch341 = driverframes::chipFrame(QStringLiteral("ch341-uart"), typed);
    const std::optional<ChipFrame> pl2303 = driverframes::chipFrame(QStringLiteral("pl2303"), typed);
    ASSERT_TRUE(ch341 && pl2303);
    EXPECT_EQ(ch341->baudRate, 2000000);
    EXPECT_EQ(pl2303->stopBits, ChipFrame::StopBits::OneAndAHalf);
    EXPECT_FALSE(driverframes::chipFrame(QStringLiteral("cp210x"), typed));
    EXPECT_FALSE(driverframes::chipFrame(QString(), typed));
}

} // namespace
