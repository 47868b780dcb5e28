/*
 * Checks the rules of PortNumbering alone, with devices given as text and no device directory.
 * Each run feeds one numbering a list of steps, where update takes the devices present and hold
 * takes the open port's device or none, and compares the whole map after each step. Numbers last
 * from step to step, so the order of the steps matters and a wrong number early on can upset the
 * steps after it.
 */
#include "devices/portnumbering.h"
#include "qtprinting.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One step of a run: the devices present, or the open port's device held or let go, and then
// the whole map from numbers to devices. "/dev/ttyUSB0#A" is a device with identity A, as a
// USB adapter's serial number gives one; a device without "#" has none.
struct Step {
    // What update is given; it is left empty in a hold step, which does not mean that all devices
    // are unplugged.
    QStringList present;
    std::optional<QString> held;
    // Needed because an empty held means two things: a device let go, or a scan step.
    bool changesHold = false;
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

Step holding(std::optional<QString> device, QStringList expected)
{
    return {{}, std::move(device), true, std::move(expected)};
}

// The devices of numbers 1 to the highest held, "-" for a free number.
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
        // A hold step does not call update, so its expected map shows what hold changes by itself.
        if (step.changesHold)
            numbering.hold(step.held ? std::optional(deviceOf(*step.held)) : std::nullopt);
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

// In heldDeviceReturningUnderAnotherName_takesItsNumber, U0 is held at 1 and away, and U2 comes
// without an identity, so it gets 3 as a newcomer. Holding U2 then moves it to 1 and frees 3. With
// an identity no second hold is needed: U1#A goes straight to the number held for U0#A. Where
// nothing is held, an identity gives no claim: U0#B takes the 1 that U0#A left, and U1#A later
// gets 2.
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
        Run{"heldDeviceKeepsItsNumberWhileAway",
            {scan({U0, U1}, {U0, U1}), holding(U0, {U0, U1}), scan({U1}, {U0, U1}),
             scan({U1, U2}, {U0, U1, U2}), scan({U0, U1, U2}, {U0, U1, U2})}},
        Run{"heldDeviceReturningUnderAnotherName_takesItsNumber",
            {scan({U0, U1}, {U0, U1}), holding(U0, {U0, U1}), scan({U1}, {U0, U1}),
             scan({U1, U2}, {U0, U1, U2}), holding(U2, {U2, U1})}},
        Run{"heldLetGoThenAnotherHeld_movesNoNumber",
            {scan({U0, U1}, {U0, U1}), holding(U0, {U0, U1}), holding(std::nullopt, {U0, U1}),
             holding(U1, {U0, U1})}},
        Run{"letGoWhileAway_freesTheNumber",
            {scan({U0, U1}, {U0, U1}), holding(U0, {U0, U1}), scan({U1}, {U0, U1}),
             holding(std::nullopt, {"-", U1}), scan({U1}, {"-", U1})}},
        // Another adapter that the kernel gives the held one's old name is a newcomer:
        // the held number stays the away device's, and is free once the port closes.
        Run{"newcomerUnderTheHeldDevicesName_takesANumberOfItsOwn",
            {scan({U0 + "#A", U1 + "#C"}, {U0, U1}), holding(U0 + "#A", {U0, U1}),
             scan({U1 + "#C"}, {U0, U1}), scan({U0 + "#B", U1 + "#C"}, {U0, U1, U0}),
             holding(std::nullopt, {"-", U1, U0}), scan({U0 + "#B", U1 + "#C"}, {"-", U1, U0})}},
        Run{"heldDeviceBackUnderAnotherName_isKnownByItsIdentity",
            {scan({U0 + "#A"}, {U0}), holding(U0 + "#A", {U0}), scan({}, {U0}), scan({U1 + "#A"}, {U1})}},
        Run{"deviceWithAnIdentityUnplugged_whileNoneIsHeld_freesItsNumber",
            {scan({U0 + "#A"}, {U0}), scan({U0 + "#B"}, {U0}), scan({U1 + "#A", U0 + "#B"}, {U0, U1})}},
        Run{"emptyAtFirst_thenNumberedAsTheyCome",
            {scan({}, {}), scan({A0}, {A0}), scan({A0, U0}, {A0, U0})}}),
    [](const testing::TestParamInfo<Run> &info) { return info.param.name; });

} // namespace
