/*
 * Runs togglePort against a fake port and a fake window and compares what each was left with: the
 * recorded writes, the port's state, and the window's caption, colour, lock and messages. A table
 * makes at most one step fail per row, to show which later steps still run. The single tests
 * mostly chain several toggles on the same fakes, where the result of one is the start of the
 * next. The fakes hold the state, so each test and each row makes its own pair.
 */
#include "fakes.h"
#include "handlers/captions.h"
#include "handlers/porttoggle.h"
#include "qtprinting.h"

#include <gtest/gtest.h>

namespace {

const QString kInitialCaption = captions::kOpenComAtStart;
// In the order the toggle must write them, as lists compare element by element. CommPort=3 comes
// from the selection at position 2 that the table's test sets.
const QStringList kOpenWrites{"CommPort=3", "Settings=115200,n,8,1", "InputMode=0", "RThreshold=1",
                              "PortOpen=true"};
const QStringList kOpenFailed{"Open Com Err"};

// A row states only what differs from a normal open of the closed port: names in the failing
// sets make those operations fail (see fakes.h), the rest is the outcome.
struct ToggleCase {
    // Rows name the fields with designated initialisers, which C++ accepts only in the order of
    // declaration, so a field cannot change its place without the rows.
    const char *name;
    bool portOpenBefore = false;
    QSet<QString> portFailing = {};
    QSet<QString> windowFailing = {};
    QStringList expectedWrites = kOpenWrites;
    // The port's real state, which can part from what the display says: after a failed close it is
    // still open under the caption ON.
    bool portOpenAfter = true;
    QString caption = QStringLiteral("OFF");
    BgrColour colour = colours::kLightRed;
    bool locked = true;
    QStringList messages = {};
};

// The toggle, and whether it told its end by then.
bool toggle(FakeWindow &window, FakePort &port)
{
    // The callback writes to this local, so the helper suits only a toggle that ends before
    // togglePort returns; one that ends later needs a flag that outlives the call.
    bool ended = false;
    togglePort(window, port, [&] { ended = true; });
    return ended;
}

class ToggleStep : public testing::TestWithParam<ToggleCase> {};

TEST_P(ToggleStep, ignoresTheFailingStepAndJudgesTheOpenByTheSecondRead)
{
    const ToggleCase &c = GetParam();
    FakePort port;
    port.open = c.portOpenBefore;
    port.failing = c.portFailing;
    FakeWindow window;
    window.selected = 2;
    window.failing = c.windowFailing;

    EXPECT_TRUE(toggle(window, port));

    // A refused write is not recorded, so a row with a failing write expects the list without it.
    EXPECT_EQ(port.writes, c.expectedWrites);
    EXPECT_EQ(port.open, c.portOpenAfter);
    EXPECT_EQ(window.caption, c.caption);
    EXPECT_EQ(window.colour, c.colour);
    EXPECT_EQ(window.locked, c.locked);
    EXPECT_EQ(window.messages, c.messages);
}

// The number after PortOpen? counts the reads: the first picks opening or closing, the second
// judges the open. With read 1 failing on an open port, the toggle takes the opening path and
// still ends open; with read 2 failing, the port is open yet the window shows the error and keeps
// its look. A row with a failing caption, colour or lock expects the starting value for that one
// alone.
INSTANTIATE_TEST_SUITE_P(
    EachStepFailingInTurn, ToggleStep,
    testing::Values(
        ToggleCase{.name = "noFailure_opens"},
        ToggleCase{.name = "step1ReadFails_countsAsClosed", .portFailing = {"PortOpen?1"}},
        ToggleCase{.name = "step1ReadFailsOnOpenPort_takesOpeningPathAndShowsOpen",
                   .portOpenBefore = true,
                   .portFailing = {"PortOpen?1"},
                   .expectedWrites = {"CommPort=3", "Settings=115200,n,8,1", "InputMode=0", "RThreshold=1"}},
        ToggleCase{
            .name = "step2SelectionUnreadable_leavesCommPort",
            .windowFailing = {"selected"},
            .expectedWrites = {"Settings=115200,n,8,1", "InputMode=0", "RThreshold=1", "PortOpen=true"}},
        ToggleCase{
            .name = "step2CommPortRefused_goesOn",
            .portFailing = {"CommPort"},
            .expectedWrites = {"Settings=115200,n,8,1", "InputMode=0", "RThreshold=1", "PortOpen=true"}},
        ToggleCase{.name = "step3TextUnreadable_leavesSettings",
                   .windowFailing = {"text"},
                   .expectedWrites = {"CommPort=3", "InputMode=0", "RThreshold=1", "PortOpen=true"}},
        ToggleCase{.name = "step3SettingsRefused_portOpensAnyway",
                   .portFailing = {"Settings"},
                   .expectedWrites = {"CommPort=3", "InputMode=0", "RThreshold=1", "PortOpen=true"}},
        ToggleCase{
            .name = "step4InputModeFails",
            .portFailing = {"InputMode"},
            .expectedWrites = {"CommPort=3", "Settings=115200,n,8,1", "RThreshold=1", "PortOpen=true"}},
        ToggleCase{.name = "step5RThresholdFails",
                   .portFailing = {"RThreshold"},
                   .expectedWrites = {"CommPort=3", "Settings=115200,n,8,1", "InputMode=0", "PortOpen=true"}},
        ToggleCase{.name = "step6OpenFails_showsMessageAndKeepsDisplay",
                   .portFailing = {"PortOpen=true"},
                   .expectedWrites = {"CommPort=3", "Settings=115200,n,8,1", "InputMode=0", "RThreshold=1"},
                   .portOpenAfter = false,
                   .caption = kInitialCaption,
                   .colour = colours::kWhite,
                   .locked = false,
                   .messages = kOpenFailed},
        ToggleCase{.name = "step7ReadFails_showsMessageThoughPortOpened",
                   .portFailing = {"PortOpen?2"},
                   .caption = kInitialCaption,
                   .colour = colours::kWhite,
                   .locked = false,
                   .messages = kOpenFailed},
        ToggleCase{.name = "step8CaptionFails_colourAndLockStillSet",
                   .windowFailing = {"caption"},
                   .caption = kInitialCaption},
        ToggleCase{.name = "step8ColourFails_captionAndLockStillSet",
                   .windowFailing = {"colour"},
                   .colour = colours::kWhite},
        ToggleCase{
            .name = "step8LockFails_captionAndColourStillSet", .windowFailing = {"lock"}, .locked = false},
        ToggleCase{.name = "step9NoFailure_closes",
                   .portOpenBefore = true,
                   .expectedWrites = {"PortOpen=false"},
                   .portOpenAfter = false,
                   .caption = "ON",
                   .colour = colours::kLightGreen,
                   .locked = false},
        ToggleCase{.name = "step9CloseFails_displaySaysClosedAnyway",
                   .portOpenBefore = true,
                   .portFailing = {"PortOpen=false"},
                   .expectedWrites = {},
                   .caption = "ON",
                   .colour = colours::kLightGreen,
                   .locked = false},
        ToggleCase{.name = "step9CaptionFails_colourAndUnlockStillSet",
                   .portOpenBefore = true,
                   .windowFailing = {"caption"},
                   .expectedWrites = {"PortOpen=false"},
                   .portOpenAfter = false,
                   .caption = kInitialCaption,
                   .colour = colours::kLightGreen,
                   .locked = false}),
    [](const testing::TestParamInfo<ToggleCase> &info) { return info.param.name; });

TEST(TogglePort, failedOpenPassesThePortsReasonToTheMessage)
{
    FakePort port;
    port.failing = {"PortOpen=true"};
    FakeWindow window;
    EXPECT_TRUE(toggle(window, port));
    EXPECT_EQ(window.details, QStringList{"why it failed"});
}

// What the user sees of the port as one value, so that a test can compare the three parts at once
// and name the states below.
struct Display {
    QString caption;
    BgrColour colour;
    bool locked;
    friend bool operator==(const Display &, const Display &) = default;
};

Display displayOf(const FakeWindow &window)
{
    return {window.caption, window.colour, window.locked};
}

const Display kInitial{captions::kOpenComAtStart, colours::kWhite, false};
const Display kOpen{"OFF", colours::kLightRed, true};
const Display kClosed{"ON", colours::kLightGreen, false};

TEST(TogglePort, initialOpenClosedOpen_neverReturnsToTheInitialCaption)
{
    FakePort port;
    FakeWindow window;
    ASSERT_EQ(displayOf(window), kInitial);
    EXPECT_TRUE(toggle(window, port));
    EXPECT_EQ(displayOf(window), kOpen);
    EXPECT_TRUE(toggle(window, port));
    EXPECT_EQ(displayOf(window), kClosed);
    EXPECT_TRUE(toggle(window, port));
    EXPECT_EQ(displayOf(window), kOpen);
    EXPECT_TRUE(toggle(window, port));
    EXPECT_EQ(displayOf(window), kClosed);
    EXPECT_TRUE(window.messages.isEmpty());
}

TEST(TogglePort, failedOpenFromInitialOrClosed_leavesTheDisplayAsItWas)
{
    FakePort port;
    FakeWindow window;
    port.failing = {"PortOpen=true"};
    EXPECT_TRUE(toggle(window, port));
    EXPECT_EQ(displayOf(window), kInitial);

    // One open and one close without a failure, to reach the closed display as the second starting
    // point.
    port.failing.clear();
    EXPECT_TRUE(toggle(window, port));
    EXPECT_TRUE(toggle(window, port));
    ASSERT_EQ(displayOf(window), kClosed);

    port.failing = {"PortOpen=true"};
    EXPECT_TRUE(toggle(window, port));
    EXPECT_EQ(displayOf(window), kClosed);
    // One message for each refused open; the two good toggles between them add none.
    EXPECT_EQ(window.messages, QStringList({"Open Com Err", "Open Com Err"}));
}

TEST(TogglePort, afterAFailedClose_theNextClickClosesAgain)
{
    FakePort port;
    FakeWindow window;
    EXPECT_TRUE(toggle(window, port));
    port.failing = {"PortOpen=false"};
    EXPECT_TRUE(toggle(window, port));
    // Port and display now disagree: the port is open, the window says closed.
    ASSERT_TRUE(port.open);
    ASSERT_EQ(displayOf(window), kClosed);

    port.failing.clear();
    // Drops the writes of the first open, so that the comparison sees the last toggle's alone.
    port.writes.clear();
    EXPECT_TRUE(toggle(window, port));
    // The toggle goes by the port's state and not by the caption, so it closes again instead of
    // opening.
    EXPECT_EQ(port.writes, QStringList{"PortOpen=false"});
    EXPECT_FALSE(port.open);
    EXPECT_EQ(displayOf(window), kClosed);
}

// The steps after the open wait for its end, and the toggle's end comes after them.
TEST(TogglePort, anOpenThatEndsLater_isJudgedAndShownOnlyOnceItHasEnded)
{
    for (const bool opens : {true, false}) {
        FakePort port;
        port.openEndsLater = true;
        FakeWindow window;
        bool ended = false;
        // Called directly, not through toggle(), because the callback runs only in endOpen(), when
        // toggle()'s own local would be gone.
        togglePort(window, port, [&] { ended = true; });
        EXPECT_FALSE(ended);
        EXPECT_EQ(displayOf(window), kInitial);
        // The one read so far is the one that chose the opening path.
        EXPECT_EQ(port.openReads, 1) << "the open is judged only once it has ended";

        // The outcome is set before the end is told, since the second read takes place within
        // endOpen().
        port.open = opens;
        port.endOpen();
        EXPECT_TRUE(ended);
        EXPECT_EQ(displayOf(window), opens ? kOpen : kInitial);
        EXPECT_EQ(window.messages, opens ? QStringList{} : kOpenFailed);
    }
}

TEST(TogglePort, noSelection_handsPortNumberZero)
{
    FakePort port;
    FakeWindow window;
    window.selected = -1;
    EXPECT_TRUE(toggle(window, port));
    // Position -1 plus one is 0; the toggle passes it on rather than skip the write.
    EXPECT_EQ(port.writes.first(), "CommPort=0");
}

} // namespace
