#pragma once

#include <QString>

class QMessageBox;

// The detail under a box's text keeps each path ("/dev/serial/by-id/...") and each quoted
// `command` on one line: Qt would break a path after a slash or a hyphen, and a command at its
// spaces. The box is then as wide as the longest of them needs, up to Qt's own limit, which
// stays within the screen. It does not change the words: a screen reader hears, and a copy
// takes, the detail as it was given.
namespace boxdetail {

// The detail with a word joiner at each place inside a path or a command where a line could
// break, and no-break spaces for its spaces.
QString keptWhole(const QString &detail);

// The detail with plain spaces and without the joiners that keptWhole adds.
QString plain(const QString &shown);

// Gives the box the detail, kept whole, as its informative text.
void set(QMessageBox &box, const QString &detail);

} // namespace boxdetail
