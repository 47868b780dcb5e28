/*
 * Checks, one session environment at a time, which Qt platform chosenPlatform picks. The
 * environment is passed in as a table, so the variables of the machine running the tests play no
 * part.
 */
#include "app/platformchoice.h"
#include "qtprinting.h"

#include <gtest/gtest.h>

namespace {

struct Session {
    const char *name;
    QHash<QByteArray, QByteArray> environment;
    // Empty when no platform is to be chosen.
    std::optional<QByteArray> platform;
};

class PlatformChoice : public testing::TestWithParam<Session> {};

TEST_P(PlatformChoice, x11ThroughXWaylandFirst_andTheUsersOwnChoiceAlways)
{
    EXPECT_EQ(chosenPlatform(GetParam().environment), GetParam().platform);
}

// Wayland is recognised by its display or by the session type alone, and "xcb" comes first only
// where DISPLAY is set too. The last argument names each case after its session, so names must be
// unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Sessions, PlatformChoice,
    testing::Values(
        Session{"waylandWithXWayland",
                {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "wayland"}},
                "xcb;wayland"},
        Session{"waylandWithoutXWayland", {{"WAYLAND_DISPLAY", "wayland-0"}}, "wayland"},
        Session{
            "waylandSessionTypeOnly", {{"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", ":1"}}, "xcb;wayland"},
        Session{"usersOwnChoiceOnWayland",
                {{"QT_QPA_PLATFORM", "wayland"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}},
                std::nullopt},
        Session{"usersOwnChoiceElsewhere", {{"QT_QPA_PLATFORM", "offscreen"}}, std::nullopt},
        Session{"x11Session", {{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}}, std::nullopt},
        Session{"noDisplayAtAll", {}, std::nullopt},
        Session{"emptyValuesCountAsUnset",
                {{"QT_QPA_PLATFORM", ""}, {"WAYLAND_DISPLAY", ""}, {"DISPLAY", ":0"}},
                std::nullopt}),
    [](const testing::TestParamInfo<Session> &info) { return info.param.name; });

} // namespace
