#include "porttoggle.h"

#include "portlist.h"

namespace {

// The toggle's one rule goes through these: a step that fails is ignored and the next step
// runs, and a read that fails gives its fallback. Nothing is retried or reported.
void step(bool /*succeeded*/) {}

template <typename T>
T step(std::optional<T> read, T fallback)
{
    return read.value_or(fallback);
}

template <typename T, typename Write>
void step(std::optional<T> read, Write write)
{
    if (read)
        step(write(*read));
}

void showState(WindowActions &window, const QString &caption, BgrColour colour, bool locked)
{
    step(window.setOpenComCaption(caption));
    step(window.setPortSelectorColour(colour));
    step(window.setPortSelectorLocked(locked));
}

} // namespace

void togglePort(WindowActions &window, PortProperties &port)
{
    if (step(port.portOpen(), false)) {
        // The close is not verified: the next click asks the port again.
        step(port.setPortOpen(false));
        showState(window, toggle::kClosedCaption, colours::kLightGreen, false);
        return;
    }

    step(window.selectedPortEntry(),
         [&](int position) { return port.setCommPort(portlist::portNumberFor(position)); });
    step(window.settingsText(), [&](const QString &text) { return port.setSettings(text); });
    step(port.setInputMode(InputMode::Text));
    step(port.setRThreshold(1));
    step(port.setPortOpen(true));

    if (!step(port.portOpen(), false)) {
        step(window.showMessage(toggle::kOpenFailed, port.lastError()));
        return;
    }
    showState(window, toggle::kOpenCaption, colours::kLightRed, true);
}
