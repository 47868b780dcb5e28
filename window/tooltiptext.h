#pragma once

#include <QString>

// Tooltips that show their text as it is. Qt takes a tooltip for rich text when its first line
// looks like markup, and a tooltip has no setting to say otherwise.
namespace tooltiptext {

// The text itself where Qt would show it plain; else the text escaped, in a paragraph that keeps
// its lines and spaces as they are.
QString plain(const QString &text);

} // namespace tooltiptext
