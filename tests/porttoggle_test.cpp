/*
 * Checks togglePort(), the logic behind the open button, with a fake port and a fake window that
 * record changes and can be told to fail at a named step. A click reads whether the port is open
 * and then takes either the opening path, which sets number, settings, input mode and threshold
 * before it opens, or the closing path. After the opening path a second read decides whether the
 * window shows the open state or a message. The table covers single clicks with at most one
 * failing step, and the tests after it follow the display over several clicks.
 */
#include "fakes.h"
#include "porttoggle.h"

#include <gtest/gtest.h>

namespace {

// The caption before the first click. No click writes it, so in the table it marks a window whose
// caption was left alone.
const QString kInitialCaption = QStringLiteral("打开串口");
// The writes of a complete opening, in the order they must come. CommPort is 3 because the test
// selects position 2, and the open comes last, when the parameters are already in place.
const QStringList kOpenWrites{"CommPort=3", "Settings=115200,n,8,1", "InputMode=0", "RThreshold=1",
                              "PortOpen=true"};

// One click: the state before it, the steps that fail, and what must be left afterwards. In the
// failing sets, PortOpen?1 and PortOpen?2 stand for the first and second read of the port's state,
// PortOpen=true and PortOpen=false for the write that opens or closes it.
struct ToggleCase {
    const char *name;
    bool portOpenBefore;
    QSet<QString> portFailing;
    QSet<QString> windowFailing;
    // Holds only the writes that went through: a step that fails is absent, and the steps after it
    // must still be there.
    QStringList expectedWrites;
    // The port's real state, kept apart from what the window shows, since the two disagree in some
    // rows.
    bool portOpenAfter;
    QString caption;
    BgrColour colour;
    bool locked;
    QStringList messages;
};

// Names the row in GoogleTest's messages in place of a dump of its bytes.
void PrintTo(const ToggleCase &c, std::ostream *out)
{
    *out << c.name;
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

    togglePort(window, port);

    // The whole list is compared, so a write that is left out, repeated or out of order fails the
    // row.
    EXPECT_EQ(port.writes, c.expectedWrites);
    EXPECT_EQ(port.open, c.portOpenAfter);
    EXPECT_EQ(window.caption, c.caption);
    EXPECT_EQ(window.colour, c.colour);
    EXPECT_EQ(window.locked, c.locked);
    EXPECT_EQ(window.messages, c.messages);
}

const QStringList kOpenFailed{"Open Com Err"};
const QStringList kNoMessage;

// The step numbers follow the path of a click. If the first read fails on an open port, the port
// is taken as closed: the parameters are written, no second open is recorded, and the second read
// still says open, so the window shows OFF in light red. If the second read fails, Open Com Err
// appears although the port did open. On the closing path the window shows ON in light green even
// when the close failed and the port is still open.
INSTANTIATE_TEST_SUITE_P(
    EachStepFailingInTurn, ToggleStep,
    testing::Values(
        ToggleCase{"noFailure_opens", false, {}, {}, kOpenWrites, true, "OFF", colours::kLightRed, true, kNoMessage},
        ToggleCase{"step1ReadFails_countsAsClosed", false, {"PortOpen?1"}, {}, kOpenWrites, true, "OFF",
                   colours::kLightRed, true, kNoMessage},
        ToggleCase{"step1ReadFailsOnOpenPort_takesOpeningPathAndShowsOpen", true, {"PortOpen?1"}, {},
                   {"CommPort=3", "Settings=115200,n,8,1", "InputMode=0", "RThreshold=1"}, true, "OFF",
                   colours::kLightRed, true, kNoMessage},
        ToggleCase{"step2SelectionUnreadable_leavesCommPort", false, {}, {"selected"},
                   {"Settings=115200,n,8,1", "InputMode=0", "RThreshold=1", "PortOpen=true"}, true, "OFF",
                   colours::kLightRed, true, kNoMessage},
        ToggleCase{"step2CommPortRefused_goesOn", false, {"CommPort"}, {},
                   {"Settings=115200,n,8,1", "InputMode=0", "RThreshold=1", "PortOpen=true"}, true, "OFF",
                   colours::kLightRed, true, kNoMessage},
        ToggleCase{"step3TextUnreadable_leavesSettings", false, {}, {"text"},
                   {"CommPort=3", "InputMode=0", "RThreshold=1", "PortOpen=true"}, true, "OFF",
                   colours::kLightRed, true, kNoMessage},
        ToggleCase{"step3SettingsRefused_portOpensAnyway", false, {"Settings"}, {},
                   {"CommPort=3", "InputMode=0", "RThreshold=1", "PortOpen=true"}, true, "OFF",
                   colours::kLightRed, true, kNoMessage},
        ToggleCase{"step4InputModeFails", false, {"InputMode"}, {},
                   {"CommPort=3", "Settings=115200,n,8,1", "RThreshold=1", "PortOpen=true"}, true, "OFF",
                   colours::kLightRed, true, kNoMessage},
        ToggleCase{"step5RThresholdFails", false, {"RThreshold"}, {},
                   {"CommPort=3", "Settings=115200,n,8,1", "InputMode=0", "PortOpen=true"}, true, "OFF",
                   colours::kLightRed, true, kNoMessage},
        ToggleCase{"step6OpenFails_showsMessageAndKeepsDisplay", false, {"PortOpen=true"}, {},
                   {"CommPort=3", "Settings=115200,n,8,1", "InputMode=0", "RThreshold=1"}, false,
                   kInitialCaption, colours::kWhite, false, kOpenFailed},
        ToggleCase{"step7ReadFails_showsMessageThoughPortOpened", false, {"PortOpen?2"}, {}, kOpenWrites, true,
                   kInitialCaption, colours::kWhite, false, kOpenFailed},
        ToggleCase{"step8CaptionFails_colourAndLockStillSet", false, {}, {"caption"}, kOpenWrites, true,
                   kInitialCaption, colours::kLightRed, true, kNoMessage},
        ToggleCase{"step8ColourFails_captionAndLockStillSet", false, {}, {"colour"}, kOpenWrites, true, "OFF",
                   colours::kWhite, true, kNoMessage},
        ToggleCase{"step8LockFails_captionAndColourStillSet", false, {}, {"lock"}, kOpenWrites, true, "OFF",
                   colours::kLightRed, false, kNoMessage},
        ToggleCase{"step9NoFailure_closes", true, {}, {}, {"PortOpen=false"}, false, "ON", colours::kLightGreen,
                   false, kNoMessage},
        ToggleCase{"step9CloseFails_displaySaysClosedAnyway", true, {"PortOpen=false"}, {}, {}, true, "ON",
                   colours::kLightGreen, false, kNoMessage},
        ToggleCase{"step9CaptionFails_colourAndUnlockStillSet", true, {}, {"caption"}, {"PortOpen=false"}, false,
                   kInitialCaption, colours::kLightGreen, false, kNoMessage}),
    [](const testing::TestParamInfo<ToggleCase> &info) { return info.param.name; });

TEST(TogglePort, failedOpenPassesThePortsReasonToTheMessage)
{
    FakePort port;
    port.failing = {"PortOpen=true"};
    FakeWindow window;
    togglePort(window, port);
    // The fake port's own reason, which must reach the window unchanged beside the general
    // message.
    EXPECT_EQ(window.details, QStringList{"why it failed"});
}

// The three things a click changes in the window, gathered so that one comparison covers them;
// EXPECT_EQ uses the defaulted operator==.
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

// The first look lasts only until an open succeeds. A later close gives kClosed, with ON in light
// green, and not the initial text on white.
const Display kInitial{"打开串口", colours::kWhite, false};
const Display kOpen{"OFF", colours::kLightRed, true};
const Display kClosed{"ON", colours::kLightGreen, false};

TEST(TogglePort, initialOpenClosedOpen_neverReturnsToTheInitialCaption)
{
    FakePort port;
    FakeWindow window;
    // Asserted because the rest builds on it: fresh fakes stand for a closed port and a window
    // nobody has clicked yet.
    ASSERT_EQ(displayOf(window), kInitial);
    togglePort(window, port);
    EXPECT_EQ(displayOf(window), kOpen);
    togglePort(window, port);
    EXPECT_EQ(displayOf(window), kClosed);
    togglePort(window, port);
    EXPECT_EQ(displayOf(window), kOpen);
    togglePort(window, port);
    EXPECT_EQ(displayOf(window), kClosed);
    EXPECT_TRUE(window.messages.isEmpty());
}

TEST(TogglePort, failedOpenFromInitialOrClosed_leavesTheDisplayAsItWas)
{
    FakePort port;
    FakeWindow window;
    port.failing = {"PortOpen=true"};
    togglePort(window, port);
    EXPECT_EQ(displayOf(window), kInitial);

    // One open and one close that work bring the window to its closed look, so the second failure
    // starts from there and not from the initial look.
    port.failing.clear();
    togglePort(window, port);
    togglePort(window, port);
    ASSERT_EQ(displayOf(window), kClosed);

    port.failing = {"PortOpen=true"};
    togglePort(window, port);
    EXPECT_EQ(displayOf(window), kClosed);
    // One message for each failed open, and none from the two clicks between them.
    EXPECT_EQ(window.messages, QStringList({"Open Com Err", "Open Com Err"}));
}

TEST(TogglePort, afterAFailedClose_theNextClickClosesAgain)
{
    FakePort port;
    FakeWindow window;
    togglePort(window, port);
    // The close fails, so the port stays open while the window already says closed; the two
    // assertions below pin down this mismatch before the next click.
    port.failing = {"PortOpen=false"};
    togglePort(window, port);
    ASSERT_TRUE(port.open);
    ASSERT_EQ(displayOf(window), kClosed);

    port.failing.clear();
    // Emptied so that the list holds just the next click's writes. That click goes by the port's
    // state and not by the caption: though the window says closed, it must close the port and not
    // try to open it.
    port.writes.clear();
    togglePort(window, port);
    EXPECT_EQ(port.writes, QStringList{"PortOpen=false"});
    EXPECT_FALSE(port.open);
    EXPECT_EQ(displayOf(window), kClosed);
}

TEST(TogglePort, noSelection_handsPortNumberZero)
{
    FakePort port;
    FakeWindow window;
    window.selected = -1;
    togglePort(window, port);
    // Position -1 becomes number 0 and is handed on as it is: the toggle does not stop for a
    // missing selection but leaves it to the port to refuse the number.
    EXPECT_EQ(port.writes.first(), "CommPort=0");
}

} // namespace
