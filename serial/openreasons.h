#pragma once

#include "linesettings.h"
#include "ttycalls.h"

#include <QString>

// The lines under "Open Com Err" that say why a port did not open, each naming what the user
// can do about it.
namespace openreasons {

QString noSuchPort(qint16 portNumber);
// What is there instead, a "ComN is …" each, follows the reason.
QString noSerialDevice(const QString &where, const QStringList &present = {});
// "Com1 is /dev/ttyS0 (built-in port)", without the parentheses when nothing is known.
QString portIs(int number, const QString &devicePath, const QString &description);
// No device, while brltty holds a USB device that may be the adapter.
QString noSerialDeviceBrltty(const QString &where);
QString settingsRefused(const QString &refusal);
// The driver set another frame than the one typed: names what differs, as typed and as set.
QString lineCannotCarry(const LineSettings &typed, const LineSettings &applied);

// A holder the tool can see, by the name its process gives itself; an empty name when that
// cannot be read.
QString inUseBy(const QString &devicePath, qint64 pid, const QString &name);
// A holder the tool cannot see, such as another user's process.
QString inUseByAnotherProgram(const QString &devicePath);
// A lock file that blocks the line though no program is known to use it: one that cannot be
// read, one that names no process, and one whose live process does not use the line.
QString lockUnreadable(const QString &devicePath, const QString &lockFile);
QString lockNamesNoProcess(const QString &devicePath, const QString &lockFile);
QString lockOfUnrelatedProcess(const QString &devicePath, const QString &lockFile, qint64 pid,
                               const QString &name);

// This process still sends to the device the output of the port's last open.
QString stillSending(const QString &devicePath);

// The device of an open port went away, and is waited for.
QString deviceGone(const QString &devicePath);
QString deviceGoneNothingSent(const QString &devicePath);
// It is back, and opening it again was refused for the reason given.
QString deviceBackNotOpen(const QString &devicePath, const QString &refusal);

QString permissionDenied(const QString &devicePath, const ttycalls::NodeGroup &group);

} // namespace openreasons
