#pragma once

#include <QString>

class QMessageBox;

// Keeps each path ("/dev/serial/by-id/...") and each quoted `command` of a box's detail on one
// line, where Qt would break a path after a slash or a hyphen and a command at its spaces.
// The box then grows as wide as the longest needs, up to Qt's own limit within the screen. The
// words do not change: a screen reader hears, and a copy takes, the detail as it was given.
namespace boxdetail {

// The detail with a word joiner at each place inside a path or a command where a line could
// break, and no-break spaces for its spaces.
QString keptWhole(const QString &detail);

// The detail with plain spaces and without the joiners that keptWhole adds.
QString plain(const QString &shown);

// Gives the box the detail, kept whole, as its informative text, shown as plain text.
void set(QMessageBox &box, const QString &detail);

} // namespace boxdetail
