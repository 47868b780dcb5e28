#include "fakes.h"
#include "portlist.h"
#include "restorecommand.h"

#include <gtest/gtest.h>

namespace {

TEST(FillPortList, addsCom1ToCom20InNumericOrderAndSelectsTheFirst)
{
    FakeWindow window;
    fillPortList(window);

    ASSERT_EQ(window.entries.size(), 20U);
    int position = 0;
    for (const auto &[at, text] : window.entries) {
        EXPECT_EQ(at, position);
        EXPECT_EQ(text, QStringLiteral("Com%1").arg(position + 1));
        ++position;
    }
    EXPECT_EQ(window.entries.at(8), "Com9");
    EXPECT_EQ(window.entries.at(9), "Com10");
    EXPECT_EQ(window.selected, 0);
}

TEST(PortNumberFor, isThePositionPlusOne_andZeroWithoutSelection)
{
    EXPECT_EQ(portlist::portNumberFor(-1), 0);
    EXPECT_EQ(portlist::portNumberFor(0), 1);
    EXPECT_EQ(portlist::portNumberFor(19), 20);
}

TEST(SendRestoreCommand, writesTheThirteenBytesOnceWithNoLineEnding)
{
    FakePort port;
    port.open = true;
    sendRestoreCommand(port);
    sendRestoreCommand(port);
    EXPECT_EQ(port.output, QStringList({"kestrow:RSTOR", "kestrow:RSTOR"}));
    EXPECT_EQ(sizeof(restore::kCommand) - 1, 13U);
}

} // namespace
