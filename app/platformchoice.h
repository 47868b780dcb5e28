#pragma once

#include <QByteArray>
#include <QHash>

#include <optional>

// Chooses Qt's platform when the user has set none: in a Wayland session that offers XWayland,
// X11 first and Wayland as the fallback. Under X11 the compositor draws the title bar, which
// keeps the fixed size and, where the desktop honours the window's hints, shows no minimise or
// maximise; Qt's own Wayland decorations always draw them. The user's QT_QPA_PLATFORM always
// wins: then, and outside Wayland, nothing is chosen.
std::optional<QByteArray> chosenPlatform(const QHash<QByteArray, QByteArray> &environment);
