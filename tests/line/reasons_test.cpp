#include "line/reasons.h"
#include "qtprinting.h"

#include <gtest/gtest.h>

TEST(Reasons, nameTheHolderOrSayWhatCannotBeKnown)
{
    EXPECT_EQ(reasons::heldBy("/dev/ttyUSB0", {.pid = 1234, .name = "minicom"}),
              "/dev/ttyUSB0 is in use by minicom (pid 1234)");
    // Without a name the text falls back to the bare process number.
    EXPECT_EQ(reasons::heldBy("/dev/ttyUSB0", {.pid = 1234}), "/dev/ttyUSB0 is in use by process 1234");
    // ModemManager gets advice on top of its name and pid, since its hold may pass by waiting.
    EXPECT_EQ(
        reasons::heldBy("/dev/ttyACM0", {.pid = 77, .name = "ModemManager"}),
        "/dev/ttyACM0 is in use by ModemManager (pid 77), which probes a new device for about 20 s: wait and "
        "try again, or keep it away from this device with a udev rule that sets "
        "`ENV{ID_MM_DEVICE_IGNORE}=\"1\"` (the manual page shows one)");
    // Only the pid is known here, not that it holds the line, hence "may".
    EXPECT_EQ(
        reasons::modemManagerMayBeProbing("/dev/ttyACM0", 77),
        "/dev/ttyACM0 may be in use by ModemManager (pid 77), which may still be probing it: it probes a "
        "device like this one for about 20 s after it appears, and this program cannot see whether it "
        "does now. Wait about 20 s and try again, or keep it away from this device with a udev rule that "
        "sets `ENV{ID_MM_DEVICE_IGNORE}=\"1\"` (the manual page shows one)");
}

// The program that opened the line during the search, where the search found it as a process.
TEST(Reasons, anOpenDuringTheSearchNamesTheProgramWhereItIsKnown)
{
    using Kind = otherholders::Holder::Kind;
    const struct {
        otherholders::Look found;
        QString opener;
    } cases[] = {
        {.found = otherholders::Holder{.pid = 1234, .name = "minicom"}, .opener = "minicom (pid 1234)"},
        {.found = otherholders::Holder{.pid = 1234}, .opener = "process 1234"},
        // A name any program may give itself: its line break is shown, not obeyed.
        {.found = otherholders::Holder{.pid = 1234, .name = "a\nkestrow.port"},
         .opener = "a\\x0akestrow.port (pid 1234)"},
        {.found = otherholders::Nobody{}, .opener = "another program"},
        {.found =
             otherholders::Holder{.kind = Kind::LockNamesNoProcess, .lockFile = "/run/lock/LCK..ttyUSB0"},
         .opener = "another program"},
    };
    for (const auto &each : cases)
        EXPECT_EQ(reasons::openedWhileChecked("/dev/ttyUSB0", each.found),
                  "/dev/ttyUSB0 was opened by " + each.opener +
                      " while it was being checked, so nothing was changed on the line; try again once "
                      "that program has closed it");
}

// The typed frame comes first, the one the line set second. The rate has a tolerance: 115384 is
// 184 above 115200, about 0.16 percent, and goes unmentioned, while 9600 for 12345 is named.
TEST(Reasons, aFrameTheLineCannotCarryNamesOnlyWhatDiffers)
{
    const LineSettings typed{12345, Parity::None, 8, 2};
    EXPECT_EQ(reasons::lineCannotCarry(typed, {9600, Parity::None, 8, 2}),
              "the line cannot carry 12345 baud (it set 9600 baud)");
    EXPECT_EQ(reasons::lineCannotCarry(typed, {12345, Parity::None, 8, 1}),
              "the line cannot carry 2 stop bits (it set 1 stop bit)");
    // Data bits and parity share one phrase, so four differing fields give three phrases on each
    // side.
    EXPECT_EQ(reasons::lineCannotCarry(typed, {9600, Parity::Space, 7, 1}),
              "the line cannot carry 12345 baud, 8 data bits, no parity, 2 stop bits (it set 9600 baud, 7 "
              "data bits "
              "with space parity, 1 stop bit)");
    // A rate within the tolerance is the typed one, and so no difference.
    EXPECT_EQ(reasons::lineCannotCarry({115200, Parity::Even, 7, 1}, {115384, Parity::None, 8, 1}),
              "the line cannot carry 7 data bits with even parity (it set 8 data bits, no parity)");
}

// The first flag says whether the group database lists the user, the second whether this login has
// the group. With the second set, the first changes nothing: what is left is the device's own
// mode.
TEST(Reasons, permissionNamesTheGroupAndWhatToDo)
{
    EXPECT_EQ(reasons::permissionDenied("/dev/ttyUSB0", {"dialout", false, false}),
              "permission denied: /dev/ttyUSB0 belongs to group dialout; join it with "
              "`sudo usermod -aG dialout $USER`, then log out and in");
    // Listed but not yet in this login, so only a new login helps.
    EXPECT_EQ(
        reasons::permissionDenied("/dev/ttyUSB0", {"dialout", true, false}),
        "permission denied: /dev/ttyUSB0 belongs to group dialout, which you have joined, but this login "
        "started before that: log out and in again");
    EXPECT_EQ(reasons::permissionDenied("/dev/ttyUSB0", {"dialout", true, true}),
              "permission denied: /dev/ttyUSB0 does not let its group dialout write to it");
    // The login has the group, though the group database does not list the user: joining is
    // no help.
    EXPECT_EQ(reasons::permissionDenied("/dev/ttyUSB0", {"dialout", false, true}),
              "permission denied: /dev/ttyUSB0 does not let its group dialout write to it");
}
