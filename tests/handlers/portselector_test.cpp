/*
 * Checks against a fake window that the port list is filled in order with its first entry
 * selected, and that a list position maps to a port number.
 */
#include "comentries.h"
#include "fakes.h"
#include "handlers/portselector.h"

#include <gtest/gtest.h>

namespace {

TEST(FillPortList, addsCom1ToCom20EachAtItsOwnPositionAndSelectsTheFirst)
{
    FakeWindow window;
    portselector::fill(window);

    QStringList entries;
    for (const auto &[position, text] : window.entries) {
        // The list grows by one a turn, so its size is the position due: 0, 1, 2 and so on.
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
    portselector::fill(window);
    EXPECT_TRUE(window.entries.empty());
    EXPECT_EQ(window.selected, 0);
}

TEST(PortNumberFor, isThePositionPlusOne_andZeroWithoutSelection)
{
    EXPECT_EQ(portselector::portNumberFor(-1), 0);
    EXPECT_EQ(portselector::portNumberFor(0), 1);
    EXPECT_EQ(portselector::portNumberFor(19), 20);
}

} // namespace
