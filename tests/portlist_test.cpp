#include "comentries.h"
#include "fakes.h"
#include "portlist.h"
#include "restorecommand.h"

#include <gtest/gtest.h>

namespace {

TEST(FillPortList, addsCom1ToCom20EachAtItsOwnPositionAndSelectsTheFirst)
{
    FakeWindow window;
    portlist::fill(window);

    QStringList entries;
    for (const auto &[position, text] : window.entries) {
        EXPECT_EQ(position, entries.size()) << text.toStdString();
        entries.append(text);
    }
    EXPECT_EQ(entries, kComEntries);
    EXPECT_EQ(window.selected, 0);
}

TEST(FillPortList, aFailingAddDoesNotStopTheRest)
{
    FakeWindow window;
    window.failing = {"add"};
    portlist::fill(window);
    EXPECT_TRUE(window.entries.empty());
    EXPECT_EQ(window.selected, 0);
}

TEST(PortNumberFor, isThePositionPlusOne_andZeroWithoutSelection)
{
    EXPECT_EQ(portlist::portNumberFor(-1), 0);
    EXPECT_EQ(portlist::portNumberFor(0), 1);
    EXPECT_EQ(portlist::portNumberFor(19), 20);
}

TEST(EntryTooltips, nameTheDeviceBehindEachOfTheTwentyNumbers)
{
    const QStringList devices{"/fake/dev/ttyS0", "/fake/dev/ttyUSB0", "/fake/dev/ttyACM3"};
    QStringList expected(20, QStringLiteral("no device"));
    expected[0] = "/fake/dev/ttyS0";
    expected[1] = "/fake/dev/ttyUSB0";
    expected[2] = "/fake/dev/ttyACM3";
    EXPECT_EQ(portlist::entryTooltips(devices), expected);
    EXPECT_EQ(portlist::entryTooltips({}), QStringList(20, QStringLiteral("no device")));
}

TEST(EntryTooltips, moreDevicesThanEntries_showTheFirstTwenty)
{
    QStringList devices;
    for (int i = 0; i < 25; ++i)
        devices.append(QStringLiteral("/fake/dev/ttyUSB%1").arg(i));
    EXPECT_EQ(portlist::entryTooltips(devices), devices.mid(0, 20));
}

TEST(SendRestoreCommand, writesTheCommandOnceAClick)
{
    FakePort port;
    port.open = true;
    sendRestoreCommand(port);
    sendRestoreCommand(port);
    EXPECT_EQ(port.output, QStringList({"kestrow:RSTOR", "kestrow:RSTOR"}));
}

} // namespace
