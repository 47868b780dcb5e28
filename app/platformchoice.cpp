/*
 * Decides from the passed-in variables alone, treating unset and empty alike.
 */
#include "app/platformchoice.h"

std::optional<QByteArray> chosenPlatform(const QHash<QByteArray, QByteArray> &environment)
{
    if (!environment.value("QT_QPA_PLATFORM").isEmpty())
        return std::nullopt;
    // Either variable suffices: XDG_SESSION_TYPE=wayland with DISPLAY=:0 and no WAYLAND_DISPLAY
    // gives xcb;wayland.
    const bool wayland =
        !environment.value("WAYLAND_DISPLAY").isEmpty() || environment.value("XDG_SESSION_TYPE") == "wayland";
    if (!wayland)
        return std::nullopt;
    // Qt tries the names in turn.
    return environment.value("DISPLAY").isEmpty() ? QByteArray("wayland") : QByteArray("xcb;wayland");
}
