#pragma once

#include <QByteArray>
#include <QHash>

#include <optional>

// The toolkit's platform where the user has set none. In a Wayland session that offers X11
// through XWayland the tool runs through X11: the compositor then draws a title bar that keeps
// the window's fixed size, and desktops that honour the window's hints show no minimise or
// maximise, which Qt's own Wayland decorations always draw. Wayland stays the fallback. The
// user's own QT_QPA_PLATFORM always wins: then, and outside Wayland, nothing is chosen.
std::optional<QByteArray> chosenPlatform(const QHash<QByteArray, QByteArray> &environment);
