#pragma once

#include <QString>

// Text the tool did not write (a device's strings, a process name, a path) made safe to show:
// each control character, and each character that breaks or reorders the text around it, is
// written out as its code, so that it can neither start a line of its own nor hide what follows.
namespace outsidetext {

// The text with the C0 and C1 controls and DEL as "\xNN", and the line and paragraph separators
// and the bidirectional embeddings, overrides and isolates as "U+NNNN"; the rest as it is.
QString shown(const QString &text);

} // namespace outsidetext
