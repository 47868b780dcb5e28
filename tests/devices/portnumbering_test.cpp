#include "devices/portnumbering.h"
#include "qtprinting.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One step of a run: the devices present, or a number reserved for the open port's device or
// released, and then the whole map from numbers to devices. "/dev/ttyUSB0#A" is a device with identity A, as
// a USB adapter's serial number gives one; a device without "#" has none.
struct Step {
    QStringList present;
    std::optional<QString> reserved;
    bool changesReservation = false;
    QStringList expected;
};

struct Run {
    const char *name;
    std::vector<Step> steps;
};

Step scan(QStringList present, QStringList expected)
{
    return {std::move(present), std::nullopt, false, std::move(expected)};
}

Step reserving(std::optional<QString> device, QStringList expected)
{
    return {{}, std::move(device), true, std::move(expected)};
}

// The devices of numbers 1 to the highest in use, "-" for a free number.
QStringList mapOf(const PortNumbering &numbering)
{
    // Just the paths are compared, so two devices with one path but different identities look
    // alike, as in {U0, U1, U0}.
    QStringList map;
    for (int number = 1; number <= 20; ++number)
        if (const std::optional<PortNumbering::Device> device = numbering.deviceFor(number))
            map.append(device->path);
        else
            map.append(QStringLiteral("-"));
    // Free numbers at the end go, so {"-", U1} stands for 1 free, 2 taken and the rest free.
    while (!map.isEmpty() && map.last() == "-")
        map.removeLast();
    return map;
}

PortNumbering::Device deviceOf(const QString &text)
{
    if (!text.contains(u'#'))
        return {text, std::nullopt};
    // "/dev/ttyUSB0#A" gives the path "/dev/ttyUSB0" and the identity "A".
    return {text.section(u'#', 0, 0), text.section(u'#', 1)};
}

QList<PortNumbering::Device> devicesOf(const QStringList &texts)
{
    QList<PortNumbering::Device> devices;
    for (const QString &text : texts)
        devices.append(deviceOf(text));
    return devices;
}

class Numbering : public testing::TestWithParam<Run> {};

TEST_P(Numbering, followsPlugAndUnplug)
{
    PortNumbering numbering;
    for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
        const Step &step = GetParam().steps[i];
        if (step.changesReservation)
            numbering.reserveNumberFor(step.reserved ? std::optional(deviceOf(*step.reserved))
                                                     : std::nullopt);
        else
            numbering.update(devicesOf(step.present));
        EXPECT_EQ(mapOf(numbering), step.expected) << "after step " << i + 1;
    }
}

const QString S0 = "/dev/ttyS0";
const QString U0 = "/dev/ttyUSB0";
const QString U1 = "/dev/ttyUSB1";
const QString U2 = "/dev/ttyUSB2";
const QString A0 = "/dev/ttyACM0";

INSTANTIATE_TEST_SUITE_P(
    Runs, Numbering,
    testing::Values(
        Run{"firstScanInTheGivenOrder", {scan({U0, A0, S0}, {U0, A0, S0})}},
        Run{"unplugFreesTheNumberAndMovesNoOther",
            {scan({U0, U1, S0}, {U0, U1, S0}), scan({U1, S0}, {"-", U1, S0})}},
        Run{"newcomerTakesTheLowestFreeNumber",
            {scan({U0, U1, S0}, {U0, U1, S0}), scan({U1, S0}, {"-", U1, S0}),
             scan({U1, U2, S0}, {U2, U1, S0})}},
        Run{"newcomerAfterTheLastNumber", {scan({S0}, {S0}), scan({A0, S0}, {S0, A0})}},
        Run{"replugGetsTheNumberBackWhenStillFree",
            {scan({U0, U1}, {U0, U1}), scan({U1}, {"-", U1}), scan({U0, U1}, {U0, U1})}},
        Run{"reservedDeviceKeepsItsNumberWhileAway",
            {scan({U0, U1}, {U0, U1}), reserving(U0, {U0, U1}), scan({U1}, {U0, U1}),
             scan({U1, U2}, {U0, U1, U2}), scan({U0, U1, U2}, {U0, U1, U2})}},
        Run{"reservedDeviceReturningUnderAnotherName_takesItsNumber",
            {scan({U0, U1}, {U0, U1}), reserving(U0, {U0, U1}), scan({U1}, {U0, U1}),
             scan({U1, U2}, {U0, U1, U2}), reserving(U2, {U2, U1})}},
        Run{"releasedThenAnotherReserved_movesNoNumber",
            {scan({U0, U1}, {U0, U1}), reserving(U0, {U0, U1}), reserving(std::nullopt, {U0, U1}),
             reserving(U1, {U0, U1})}},
        Run{"releasedWhileAway_freesTheNumber",
            {scan({U0, U1}, {U0, U1}), reserving(U0, {U0, U1}), scan({U1}, {U0, U1}),
             reserving(std::nullopt, {"-", U1}), scan({U1}, {"-", U1})}},
        // Another adapter that the kernel gives the reserved one's old name is a newcomer:
        // the reserved number stays the away device's, and is free once the port closes.
        Run{"newcomerUnderTheReservedDevicesName_takesANumberOfItsOwn",
            {scan({U0 + "#A", U1 + "#C"}, {U0, U1}), reserving(U0 + "#A", {U0, U1}),
             scan({U1 + "#C"}, {U0, U1}), scan({U0 + "#B", U1 + "#C"}, {U0, U1, U0}),
             reserving(std::nullopt, {"-", U1, U0}), scan({U0 + "#B", U1 + "#C"}, {"-", U1, U0})}},
        Run{"reservedDeviceBackUnderAnotherName_isKnownByItsIdentity",
            {scan({U0 + "#A"}, {U0}), reserving(U0 + "#A", {U0}), scan({}, {U0}), scan({U1 + "#A"}, {U1})}},
        Run{"deviceWithAnIdentityUnplugged_whileNoneIsReserved_freesItsNumber",
            {scan({U0 + "#A"}, {U0}), scan({U0 + "#B"}, {U0}), scan({U1 + "#A", U0 + "#B"}, {U0, U1})}},
        Run{"emptyAtFirst_thenNumberedAsTheyCome",
            {scan({}, {}), scan({A0}, {A0}), scan({A0, U0}, {A0, U0})}}),
    [](const testing::TestParamInfo<Run> &info) { return info.param.name; });

} // namespace
