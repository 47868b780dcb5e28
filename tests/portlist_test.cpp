/*
 * Checks how the port list is filled, how a list position becomes a port number, how entries
 * describe their devices, and what a restore writes. A fake window and a fake port record what
 * they are told, so no real window or device is needed.
 */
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
        // The position must equal the number of entries seen so far, so a gap, a repeat or a wrong
        // order fails here.
        EXPECT_EQ(position, entries.size()) << text.toStdString();
        entries.append(text);
    }
    EXPECT_EQ(entries, kComEntries);
    EXPECT_EQ(window.selected, 0);
}

TEST(FillPortList, aFailingAddDoesNotStopTheRest)
{
    FakeWindow window;
    // Each add fails, so the list stays empty, yet the first position is still selected.
    window.failing = {"add"};
    portlist::fill(window);
    EXPECT_TRUE(window.entries.empty());
    EXPECT_EQ(window.selected, 0);
}

TEST(PortNumberFor, isThePositionPlusOne_andZeroWithoutSelection)
{
    // Position -1 means no selection and gives 0, which is no port; the last of the twenty
    // entries, position 19, gives 20.
    EXPECT_EQ(portlist::portNumberFor(-1), 0);
    EXPECT_EQ(portlist::portNumberFor(0), 1);
    EXPECT_EQ(portlist::portNumberFor(19), 20);
}

TEST(ShownEntries, describeTheDeviceBehindEachNumberAndLookEmptyWhereThereIsNone)
{
    DeviceFacts adapter;
    adapter.path = "/fake/dev/ttyUSB0";
    adapter.product = "FT232R USB UART";
    DeviceFacts builtIn;
    builtIn.path = "/fake/dev/ttyS0";
    builtIn.builtIn = true;
    // The place in the list decides the number: the middle gap is number 2, which keeps its place
    // with an empty label, so the adapter after it stays number 3.
    const QList<portlist::Shown> shown = portlist::shownEntries({builtIn, std::nullopt, adapter});
    EXPECT_EQ(shown, QList<portlist::Shown>(
                         {{"ttyS0 · built-in port", "/fake/dev/ttyS0\nBuilt-in serial port"},
                          {"", "no serial device"},
                          {"ttyUSB0 · FT232R USB UART", "/fake/dev/ttyUSB0\nProduct: FT232R USB UART"}}));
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
