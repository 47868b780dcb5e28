#include "handlers/porttoggle.h"

#include "handlers/captions.h"
#include "handlers/portselector.h"
#include "handlers/steps.h"

using steps::ignoreFailure;
using steps::readOr;
using steps::writeWhatWasRead;

namespace {

void showState(WindowActions &window, const QString &caption, BgrColour colour, bool locked)
{
    ignoreFailure(window.setOpenComCaption(caption));
    ignoreFailure(window.setPortSelectorColour(colour));
    ignoreFailure(window.setPortSelectorLocked(locked));
}

// 7. Only this read judges the open.
void showOpenOutcome(WindowActions &window, PortProperties &port)
{
    if (!readOr(port.portOpen(), false)) {
        ignoreFailure(window.showMessage(captions::kOpenFailed, port.lastError()));
        return;
    }
    // 8.
    showState(window, captions::kWhileOpen, colours::kLightRed, true);
}

} // namespace

void togglePort(WindowActions &window, PortProperties &port, std::function<void()> ended)
{
    // 1. A port that is open takes the closing path; a read that fails counts as closed.
    if (readOr(port.portOpen(), false)) {
        // 9. The close is not verified: the next click asks the port again.
        ignoreFailure(port.setPortOpen(false));
        showState(window, captions::kAfterClose, colours::kLightGreen, false);
        ended();
        return;
    }

    // 2. A selection that cannot be read leaves CommPort as it was.
    writeWhatWasRead(window.selectedPortEntry(),
                     [&](int position) { return port.setCommPort(portselector::portNumberFor(position)); });
    // 3. Likewise the settings text.
    writeWhatWasRead(window.settingsText(), [&](const QString &text) { return port.setSettings(text); });
    // 4.
    ignoreFailure(port.setInputMode(InputMode::Text));
    // 5.
    ignoreFailure(port.setRThreshold(1));
    // 6.
    ignoreFailure(port.setPortOpen(true));

    // 7 and 8, once the open has ended.
    port.whenOpenEnds([&window, &port, ended = std::move(ended)] {
        showOpenOutcome(window, port);
        ended();
    });
}
