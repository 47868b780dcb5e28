#pragma once

#include "devices/devicefacts.h"
#include "line/linerecheck.h"
#include "settings/driverframes.h"
#include "settings/linesettings.h"
#include "system/otherholders.h"
#include "system/systemlookups.h"

#include <QString>
#include <QStringList>

// Every text the port object shows the user:
//  - why a property could not be set;
//  - why a port did not open (the line under "Open Com Err"), with what the user can do about it;
//  - why an open port has no line, or sends nothing, for now.
namespace reasons {

// Properties set at the wrong time, or to a value that cannot be.
QString openAlready();
QString notOpen();
QString notOpenNothingSent();
QString closeBeforeChoosing();
QString negativeThreshold();

QString noSuchPort(qint16 portNumber);
// The devices that are there instead, a "ComN is …" each, follow the reason.
QString noSerialDevice(const QString &where, const QStringList &present = {});
// "Com1 is /dev/ttyS0 (built-in port)", without the parentheses when nothing is known.
QString portIs(int number, const QString &devicePath, const QString &description);
// No device, while brltty has taken a USB device that may be the adapter.
QString noSerialDeviceBrltty(const QString &where);
// No device behind the port: brltty's hint where it has taken a USB device, else what each
// other number of the list stands for.
QString noSerialDeviceBehind(qint16 portNumber, bool brlttyHasClaimedUsb,
                             const QList<std::optional<DeviceFacts>> &entries);

// What is wrong with the settings text.
QString settingsFault(const SettingsFault &fault);
// The same under "Open Com Err": "settings refused: ...".
QString settingsRefused(const SettingsFault &fault);
// The driver set another frame than the one typed: names what differs, as typed and as set.
QString lineCannotCarry(const LineSettings &typed, const LineSettings &applied);
// The driver reported the frame typed, but by its own rule the chip runs `run`.
QString adapterWouldRun(const LineSettings &typed, const ChipFrame &run);
QString settingsNotReadBack(const QString &devicePath);

// Why the line is taken, from what the search for other holders found: a process or a lock file.
QString heldBy(const QString &devicePath, const otherholders::Holder &holder);
// The search for other holders could not read a file it needs, so whether another program uses
// the line is not known.
QString lookFailed(const QString &devicePath, const systemlookups::LookFailure &failure);
// ModemManager runs and may be probing the device, which this user cannot check.
QString modemManagerMayBeProbing(const QString &devicePath, qint64 pid);
// Another program opened the line while the search for other holders ran, as root can despite
// the tool's exclusive mode: names the process where the search found one, else "another
// program".
QString openedWhileChecked(const QString &devicePath, const otherholders::Look &found);
// A program the tool cannot see, such as another user's process.
QString inUseByAnotherProgram(const QString &devicePath);
QString permissionDenied(const QString &devicePath, const systemlookups::NodeGroup &group);
// The system's own words, for an error the tool knows nothing more of.
QString otherOpenError(const QString &devicePath, const QString &systemError);
// No watch on the node's opens and closes could be set, so nothing was opened.
QString watchRefused(const QString &devicePath, const QString &systemError);
// No thread could be started for the search for other holders, so nothing was opened.
QString threadRefused(const QString &systemError);
// This process is still sending what the port's last open wrote to the device.
QString stillSending(const QString &devicePath);

// The open port's device went away; the port waits for it to return.
QString deviceGone(const QString &devicePath);
QString deviceGoneNothingSent(const QString &devicePath);
// It is back, but reopening it failed for the reason given.
QString deviceBackNotOpen(const QString &devicePath, const QString &refusal);

// Another program has the open port's line open too (root can, despite exclusive mode), so
// the tool sends nothing.
QString sharedWithAnotherProgram(const QString &devicePath);
QString sharedNothingSent(const QString &devicePath);
// Why the open line takes no output now, as the port's tooltip says it: another program has it,
// may have it, or left it at another frame.
QString notSending(const QString &devicePath, const LineSettings &typed, const linerecheck::Refusal &refusal);
// The same, as the reason a write failed.
QString nothingSent(const QString &devicePath, const LineSettings &typed,
                    const linerecheck::Refusal &refusal);

} // namespace reasons
