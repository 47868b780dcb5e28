#pragma once

#include "devices/devicefacts.h"
#include "settings/linesettings.h"
#include "system/otherholders.h"
#include "system/systemlookups.h"

#include <QString>
#include <QStringList>

// Every text the port object gives the user: why a property could not be set, the lines under
// "Open Com Err" that say why a port did not open, each naming what the user can do about it,
// and why an open port has no line, or sends nothing, for now.
namespace reasons {

// Properties set at the wrong time, or to a value that cannot be.
QString openAlready();
QString notOpen();
QString notOpenNothingSent();
QString closeBeforeChoosing();
QString negativeThreshold();

QString noSuchPort(qint16 portNumber);
// What is there instead, a "ComN is …" each, follows the reason.
QString noSerialDevice(const QString &where, const QStringList &present = {});
// "Com1 is /dev/ttyS0 (built-in port)", without the parentheses when nothing is known.
QString portIs(int number, const QString &devicePath, const QString &description);
// No device, while brltty holds a USB device that may be the adapter.
QString noSerialDeviceBrltty(const QString &where);
// No device behind the port: brltty's hint where it has taken a USB device, else what each
// other number of the list stands for.
QString noSerialDeviceBehind(qint16 portNumber, bool brlttyHasClaimedUsb,
                             const QList<std::optional<DeviceFacts>> &entries);

// Why the settings text was refused, and the same under "Open Com Err".
QString settingsFault(const SettingsFault &fault);
QString settingsRefused(const SettingsFault &fault);
// The driver set another frame than the one typed: names what differs, as typed and as set.
QString lineCannotCarry(const LineSettings &typed, const LineSettings &applied);
QString settingsNotReadBack(const QString &devicePath);

QString heldBy(const QString &devicePath, const otherholders::Holder &holder);
// The look for another holder could not read what it must: whether one holds the line is not
// known.
QString lookFailed(const QString &devicePath, const systemlookups::LookFailure &failure);
// ModemManager runs and may be probing the device, which this user cannot see for sure.
QString modemManagerMayBeProbing(const QString &devicePath, qint64 pid);
// A holder the tool cannot see, such as another user's process.
QString inUseByAnotherProgram(const QString &devicePath);
QString permissionDenied(const QString &devicePath, const systemlookups::NodeGroup &group);
// The system's own words, for an error the tool knows nothing more of.
QString otherOpenError(const QString &devicePath, const QString &systemError);
// No watch on the node's opens and closes could be set, so nothing was opened.
QString watchRefused(const QString &devicePath, const QString &systemError);
// No thread could be had for the look for other holders, so nothing was opened.
QString threadRefused(const QString &systemError);
// This process still sends to the device the output of the port's last open.
QString stillSending(const QString &devicePath);

// The device of an open port went away, and is waited for.
QString deviceGone(const QString &devicePath);
QString deviceGoneNothingSent(const QString &devicePath);
// It is back, and opening it again was refused for the reason given.
QString deviceBackNotOpen(const QString &devicePath, const QString &refusal);

// Another program has the open port's line open too, as a root program may despite the tool's
// hold, and the tool sends nothing into its line.
QString sharedWithAnotherProgram(const QString &devicePath);
QString sharedNothingSent(const QString &devicePath);

} // namespace reasons
