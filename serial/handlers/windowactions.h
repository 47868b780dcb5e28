#pragma once

#include "handlers/bgrcolour.h"

#include <QString>

#include <optional>

// What the port list and the toggle may do to the window, and nothing more. An action that
// fails returns false, or nothing for a read.
class WindowActions {
public:
    virtual ~WindowActions() = default;

    [[nodiscard]] virtual bool addPortEntry(int position, const QString &text) = 0;
    [[nodiscard]] virtual bool selectPortEntry(int position) = 0;
    // The selected position, -1 when no entry is selected.
    [[nodiscard]] virtual std::optional<int> selectedPortEntry() const = 0;
    [[nodiscard]] virtual std::optional<QString> settingsText() const = 0;
    [[nodiscard]] virtual bool setOpenComCaption(const QString &caption) = 0;
    [[nodiscard]] virtual bool setPortSelectorColour(BgrColour colour) = 0;
    [[nodiscard]] virtual bool setPortSelectorLocked(bool locked) = 0;
    // Shows a modal box with a single OK button and returns once it is dismissed; the detail
    // is one line under the text that says why.
    [[nodiscard]] virtual bool showMessage(const QString &text, const QString &detail) = 0;
};
