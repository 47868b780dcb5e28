#include "line/reasons.h"

#include "devices/devicedescriptions.h"
#include "devices/outsidetext.h"
#include "handlers/captions.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstring>

namespace {

// The translation contexts; the settings texts keep the context "LineSettings".
struct OpenReasons {
    Q_DECLARE_TR_FUNCTIONS(OpenReasons)
};
// Translations are looked up by context name and source text together. The context is the name in
// the macro, LineSettings, and not the struct's name, so changing it, or moving a text to the
// other struct, makes tr fall back to the source text.
struct SettingsTexts {
    Q_DECLARE_TR_FUNCTIONS(LineSettings)
};

// Gives the word that stands before "parity" in a sentence. A value without a case reads "no";
// describeWhereItDiffers words Parity::None by itself and does not come here for it.
QString parityName(Parity parity)
{
    switch (parity) {
    case Parity::Even: return OpenReasons::tr("even");
    case Parity::Odd: return OpenReasons::tr("odd");
    case Parity::Mark: return OpenReasons::tr("mark");
    case Parity::Space: return OpenReasons::tr("space");
    default: return OpenReasons::tr("no");
    }
}

// The parts of `frame` in which it differs from `other`, as in "7 data bits with odd parity".
QString describeWhereItDiffers(const LineSettings &frame, const LineSettings &other, bool rateDiffers)
{
    QStringList parts;
    if (rateDiffers)
        parts.append(OpenReasons::tr("%1 baud").arg(frame.baudRate));
    // Data bits and parity are named together when either differs. For 7 bits odd against 8 bits
    // without parity, one call gives "7 data bits with odd parity", and the call with the frames
    // swapped gives "8 data bits, no parity".
    if (frame.dataBits != other.dataBits || frame.parity != other.parity) {
        const int dataBits = frame.dataBits;
        parts.append(
            frame.parity == Parity::None
                ? OpenReasons::tr("%1 data bits, no parity").arg(dataBits)
                : OpenReasons::tr("%1 data bits with %2 parity").arg(dataBits).arg(parityName(frame.parity)));
    }
    if (frame.stopBits != other.stopBits)
        parts.append(frame.stopBits == 2 ? OpenReasons::tr("2 stop bits") : OpenReasons::tr("1 stop bit"));
    // Equal frames leave the list empty and the text blank, so a call makes sense only when
    // something differs.
    return parts.join(QStringLiteral(", "));
}

// Removing the file is advised only where the user can judge it: the user's own regular file.
QString lockedWithoutUser(const QString &devicePath, const otherholders::Holder &holder, const QString &why)
{
    const QString lockFile = outsidetext::shown(holder.lockFile);
    if (holder.lockIsUsers)
        return OpenReasons::tr("%1 is locked by %2, %3; remove that file if no program uses the line")
            .arg(devicePath, lockFile, why);
    return OpenReasons::tr("%1 is locked by %2, %3").arg(devicePath, lockFile, why);
}

QString whatItIs(lockfiles::Found::Kind kind)
{
    using Kind = lockfiles::Found::Kind;
    switch (kind) {
    case Kind::SymbolicLink: return OpenReasons::tr("which is a symbolic link, not a lock file");
    case Kind::NamedPipe: return OpenReasons::tr("which is a named pipe, not a lock file");
    case Kind::Directory: return OpenReasons::tr("which is a directory, not a lock file");
    case Kind::Device: return OpenReasons::tr("which is a device, not a lock file");
    case Kind::Socket: return OpenReasons::tr("which is a socket, not a lock file");
    // These kinds have no wording of their own and take the general text below. As there is no
    // default label, a compiler that checks switches can point out a Kind added later.
    case Kind::Absent:
    case Kind::Unreadable:
    case Kind::Regular: break;
    }
    return OpenReasons::tr("which is not a lock file");
}

QString systemError(int error)
{
    // strerror may reuse its buffer at the next call, so the text is copied into a QString at
    // once.
    return QString::fromLocal8Bit(std::strerror(error));
}

// A sticky lock directory lets only a file's owner replace it.
QString whyStaleLockStays(const otherholders::Holder &holder)
{
    // Both errors mean that the user lacks the right to replace the file, which the text says in
    // plain words. Another error, such as EROFS, takes the second text, with the system's words
    // for it in the parentheses.
    if (holder.error == EPERM || holder.error == EACCES)
        return OpenReasons::tr("whose process %1 has gone, and which this user may not replace")
            .arg(holder.pid);
    return OpenReasons::tr("whose process %1 has gone, and which could not be replaced here (%2)")
        .arg(holder.pid)
        .arg(systemError(holder.error));
}

QString inUseBy(const QString &devicePath, qint64 pid, const QString &name)
{
    if (name.isEmpty())
        return OpenReasons::tr("%1 is in use by process %2").arg(devicePath).arg(pid);
    if (name == u"ModemManager")
        return OpenReasons::tr(
                   "%1 is in use by ModemManager (pid %2), which probes a new device for about 20 s: "
                   "wait and try again, or keep it away from this device with a udev rule that sets "
                   "`ENV{ID_MM_DEVICE_IGNORE}=\"1\"` (the manual page shows one)")
            .arg(devicePath)
            .arg(pid);
    // In one arg(), so that a "%1" in the name is not filled in too.
    return OpenReasons::tr("%1 is in use by %2 (pid %3)")
        .arg(devicePath, outsidetext::shown(name), QString::number(pid));
}

} // namespace

QString reasons::openAlready()
{
    return OpenReasons::tr("the port is open already");
}

QString reasons::notOpen()
{
    return OpenReasons::tr("the port is not open");
}

QString reasons::notOpenNothingSent()
{
    return OpenReasons::tr("the port is not open; nothing was sent");
}

QString reasons::closeBeforeChoosing()
{
    return OpenReasons::tr("close the port before choosing another one");
}

QString reasons::negativeThreshold()
{
    return OpenReasons::tr("the receive threshold cannot be negative");
}

QString reasons::noSuchPort(qint16 portNumber)
{
    return OpenReasons::tr("%1: there is no such port").arg(captions::portEntry(portNumber));
}

QString reasons::noSerialDevice(const QString &where, const QStringList &present)
{
    QString reason = OpenReasons::tr("%1: no serial device").arg(where);
    // With nothing present the reason stands alone, without a dash that leads nowhere. Otherwise
    // it reads like "Com3: no serial device — Com1 is /dev/ttyS0 (built-in port)".
    if (present.isEmpty())
        return reason;
    return reason + QStringLiteral(" — ") + present.join(QStringLiteral(", "));
}

QString reasons::portIs(int number, const QString &devicePath, const QString &description)
{
    const QString is = OpenReasons::tr("%1 is %2").arg(captions::portEntry(number), devicePath);
    // The finished first part and the description go in by one arg call, so a percent sign in the
    // device path is not filled a second time.
    return description.isEmpty() ? is : QStringLiteral("%1 (%2)").arg(is, description);
}

QString reasons::noSerialDeviceBehind(qint16 portNumber, bool brlttyHasClaimedUsb,
                                      const QList<std::optional<DeviceFacts>> &entries)
{
    const QString where = captions::portEntry(portNumber);
    if (brlttyHasClaimedUsb)
        return noSerialDeviceBrltty(where);
    QStringList present;
    for (int number = 1; number <= entries.size(); ++number) {
        if (const std::optional<DeviceFacts> &facts = entries.at(number - 1))
            present.append(portIs(number, outsidetext::shown(facts->path),
                                  devicedescriptions::shortDescription(*facts)));
    }
    return noSerialDevice(where, present);
}

QString reasons::noSerialDeviceBrltty(const QString &where)
{
    return OpenReasons::tr(
               "%1: no serial device; brltty, the braille display service, has taken a USB device, "
               "which may be the adapter: if you use no braille display, remove it with "
               "`sudo apt remove brltty`, then plug the adapter in again")
        .arg(where);
}

QString reasons::lineCannotCarry(const LineSettings &typed, const LineSettings &applied)
{
    // Asked once, with the typed rate first, and used for both halves, so that they name the rate
    // together or not at all. The second call below swaps the frames, and a test made inside it
    // would get the two rates the wrong way round.
    const bool rateDiffers = !carriesTypedRate(typed.baudRate, applied.baudRate);
    return OpenReasons::tr("the line cannot carry %1 (it set %2)")
        .arg(describeWhereItDiffers(typed, applied, rateDiffers),
             describeWhereItDiffers(applied, typed, rateDiffers));
}

// Names the rate and the stop bits where they differ, as typed and as the chip runs them.
QString reasons::adapterWouldRun(const LineSettings &typed, const ChipFrame &run)
{
    QStringList asTyped;
    QStringList asRun;
    if (!carriesTypedRate(typed.baudRate, run.baudRate)) {
        asTyped.append(OpenReasons::tr("%1 baud").arg(typed.baudRate));
        asRun.append(OpenReasons::tr("%1 baud").arg(run.baudRate));
    }
    if (run.stopBits == ChipFrame::StopBits::OneAndAHalf) {
        asTyped.append(OpenReasons::tr("%1 data bits with 2 stop bits").arg(typed.dataBits));
        asRun.append(OpenReasons::tr("1.5 stop bits"));
    }
    return OpenReasons::tr("the line cannot carry %1 (the adapter would run at %2)")
        .arg(asTyped.join(QStringLiteral(", ")), asRun.join(QStringLiteral(", ")));
}

QString reasons::settingsFault(const SettingsFault &fault)
{
    using Field = SettingsFault::Field;
    switch (fault.field) {
    case Field::InvisibleCharacter: {
        const QString codePoint =
            QStringLiteral("U+%1").arg(uint(fault.character), 4, 16, QLatin1Char('0')).toUpper();
        return fault.before.isEmpty()
                   ? SettingsTexts::tr("there is an invisible character, %1, at the start; delete it")
                         .arg(codePoint)
                   : SettingsTexts::tr("there is an invisible character, %1, after \"%2\"; delete it")
                         .arg(codePoint, fault.before);
    }
    case Field::Separators: return SettingsTexts::tr("fields are separated by commas, as in 115200,n,8,1");
    case Field::FieldCount:
        return SettingsTexts::tr("it needs four fields, baud,parity,data,stop, as in 115200,n,8,1");
    case Field::BaudRate: return SettingsTexts::tr("the baud rate must be a whole number from 50 to 4000000");
    case Field::Parity: return SettingsTexts::tr("parity must be n, e, o, m or s");
    case Field::DataBits: return SettingsTexts::tr("data bits must be 5, 6, 7 or 8");
    case Field::HalfStopBit: return SettingsTexts::tr("1.5 stop bits cannot be set on Linux; use 1 or 2");
    case Field::StopBits: return SettingsTexts::tr("stop bits must be 1 or 2");
    }
    return SettingsTexts::tr("stop bits must be 1 or 2");
}

QString reasons::settingsRefused(const SettingsFault &fault)
{
    return OpenReasons::tr("settings refused: %1").arg(settingsFault(fault));
}

QString reasons::settingsNotReadBack(const QString &devicePath)
{
    return OpenReasons::tr("%1: the line's settings could not be read back").arg(devicePath);
}

// Nothing is translated here: both parts arrive as finished text. The parameter systemError hides
// the helper function of that name, as it does in threadRefused and watchRefused.
QString reasons::otherOpenError(const QString &devicePath, const QString &systemError)
{
    return QStringLiteral("%1: %2").arg(devicePath, systemError);
}

QString reasons::heldBy(const QString &devicePath, const otherholders::Holder &holder)
{
    using Kind = otherholders::Holder::Kind;
    switch (holder.kind) {
    case Kind::Process: return inUseBy(devicePath, holder.pid, holder.name);
    case Kind::LockUnreadable:
        return lockedWithoutUser(devicePath, holder, OpenReasons::tr("which this user cannot read"));
    case Kind::LockNotAFile: return lockedWithoutUser(devicePath, holder, whatItIs(holder.lockKind));
    case Kind::LockNamesNoProcess:
        return lockedWithoutUser(devicePath, holder, OpenReasons::tr("which names no process"));
    case Kind::LockOfUnrelatedProcess:
        return lockedWithoutUser(
            devicePath, holder,
            OpenReasons::tr("whose process %1 (%2) does not use it")
                .arg(QString::number(holder.pid),
                     holder.name.isEmpty() ? QStringLiteral("?") : outsidetext::shown(holder.name)));
    case Kind::LockOfGoneProcess: return lockedWithoutUser(devicePath, holder, whyStaleLockStays(holder));
    case Kind::LockOfThisProgram:
        return OpenReasons::tr(
                   "%1 is locked by %2, which this program holds for a line it has not let go of yet")
            .arg(devicePath, outsidetext::shown(holder.lockFile));
    }
    return inUseByAnotherProgram(devicePath);
}

QString reasons::lookFailed(const QString &devicePath, const systemlookups::LookFailure &failure)
{
    return OpenReasons::tr("%1 was not opened: %2 could not be read (%3), so whether another program uses "
                           "the line is not known")
        .arg(devicePath, outsidetext::shown(failure.path),
             QString::fromLocal8Bit(std::strerror(failure.error)));
}

// Says "may" where inUseBy states a fact. Both give the same udev advice, so a change to that rule
// belongs in both texts.
QString reasons::modemManagerMayBeProbing(const QString &devicePath, qint64 pid)
{
    return OpenReasons::tr(
               "%1 may be in use by ModemManager (pid %2), which may still be probing it: it probes a "
               "device like this one for about 20 s after it appears, and this program cannot see "
               "whether it does now. Wait about 20 s and try again, or keep it away from this device "
               "with a udev rule that sets `ENV{ID_MM_DEVICE_IGNORE}=\"1\"` (the manual page shows "
               "one)")
        .arg(devicePath)
        .arg(pid);
}

QString reasons::openedWhileChecked(const QString &devicePath, const otherholders::Look &found)
{
    const auto *holder = std::get_if<otherholders::Holder>(&found);
    QString opener = OpenReasons::tr("another program");
    if (holder && holder->kind == otherholders::Holder::Kind::Process)
        opener = holder->name.isEmpty()
                     ? OpenReasons::tr("process %1").arg(holder->pid)
                     : OpenReasons::tr("%1 (pid %2)")
                           .arg(outsidetext::shown(holder->name), QString::number(holder->pid));
    return OpenReasons::tr("%1 was opened by %2 while it was being checked, so nothing was changed on "
                           "the line; try again once that program has closed it")
        .arg(devicePath, opener);
}

QString reasons::inUseByAnotherProgram(const QString &devicePath)
{
    return OpenReasons::tr("%1 is in use by another program").arg(devicePath);
}

QString reasons::permissionDenied(const QString &devicePath, const systemlookups::NodeGroup &group)
{
    // Tested first: when the process already has the group, joining it would not help, since the
    // node's mode is what refuses the group.
    if (group.processHasIt)
        return OpenReasons::tr("permission denied: %1 does not let its group %2 write to it")
            .arg(devicePath, group.name);
    // The user is listed in the group but the process lacks it, as after usermod without a new
    // login. A process inherits its groups, so a session already running does not pick up the new
    // one.
    if (group.userIsMember && !group.processHasIt)
        return OpenReasons::tr(
                   "permission denied: %1 belongs to group %2, which you have joined, but this login "
                   "started before that: log out and in again")
            .arg(devicePath, group.name);
    // %2 stands in the text twice, and arg fills both places with the group's name.
    return OpenReasons::tr("permission denied: %1 belongs to group %2; join it with "
                           "`sudo usermod -aG %2 $USER`, then log out and in")
        .arg(devicePath, group.name);
}

QString reasons::threadRefused(const QString &systemError)
{
    return OpenReasons::tr("the system refused a thread to look for other programs on the line: %1; "
                           "nothing was opened")
        .arg(systemError);
}

QString reasons::watchRefused(const QString &devicePath, const QString &systemError)
{
    return OpenReasons::tr("%1 was not opened: its opens and closes could not be watched (%2), so "
                           "another program's open of the line would not be known")
        .arg(devicePath, systemError);
}

QString reasons::stillSending(const QString &devicePath)
{
    return OpenReasons::tr(
               "still sending to %1 what was written before it was closed; try again once it is out")
        .arg(devicePath);
}

QString reasons::deviceGone(const QString &devicePath)
{
    return OpenReasons::tr("%1 is gone; the port opens it again when it returns").arg(devicePath);
}

QString reasons::deviceGoneNothingSent(const QString &devicePath)
{
    return OpenReasons::tr("%1 is gone; nothing was sent").arg(devicePath);
}

// The refusal arrives as finished text and goes inside the parentheses. One arg call fills both
// places, so a percent sign in either text stays as it is.
QString reasons::deviceBackNotOpen(const QString &devicePath, const QString &refusal)
{
    return OpenReasons::tr(
               "%1 is back but could not be opened again (%2); the port tries again when it changes")
        .arg(devicePath, refusal);
}

// Tells of the state of the line, while sharedNothingSent tells what came of a send. deviceGone
// and deviceGoneNothingSent are paired the same way.
QString reasons::sharedWithAnotherProgram(const QString &devicePath)
{
    return OpenReasons::tr("another program has %1 open too; the port sends nothing until it closes it")
        .arg(devicePath);
}

QString reasons::sharedNothingSent(const QString &devicePath)
{
    return OpenReasons::tr("another program has %1 open too; nothing was sent").arg(devicePath);
}

QString reasons::notSending(const QString &devicePath, const LineSettings &typed,
                            const linerecheck::Refusal &refusal)
{
    if (std::holds_alternative<linerecheck::Shared>(refusal))
        return sharedWithAnotherProgram(devicePath);
    if (const auto *held = std::get_if<linerecheck::HeldBy>(&refusal))
        return OpenReasons::tr("%1; the port sends nothing until it is free")
            .arg(heldBy(devicePath, held->holder));
    if (const auto *failed = std::get_if<linerecheck::SearchFailed>(&refusal))
        return OpenReasons::tr("whether another program has %1 open could not be checked: %2 could not be "
                               "read (%3); the port sends nothing until a search can tell")
            .arg(devicePath, outsidetext::shown(failed->failure.path),
                 QString::fromLocal8Bit(std::strerror(failed->failure.error)));
    if (const auto *notStarted = std::get_if<linerecheck::SearchNotStarted>(&refusal))
        return OpenReasons::tr("the system refused a thread to search for other programs on %1: %2; the "
                               "port sends nothing until a search can run")
            .arg(devicePath, notStarted->error);
    if (const auto *notSet = std::get_if<linerecheck::FrameNotSet>(&refusal)) {
        const bool rateDiffers = !carriesTypedRate(typed.baudRate, notSet->applied.baudRate);
        return OpenReasons::tr("another program left %1 at %2, and %3 could not be set again; the port "
                               "sends nothing until it can")
            .arg(devicePath, describeWhereItDiffers(notSet->applied, typed, rateDiffers),
                 describeWhereItDiffers(typed, notSet->applied, rateDiffers));
    }
    return OpenReasons::tr("another program has had %1 open; the port sends nothing until a search finds "
                           "that no other program has it")
        .arg(devicePath);
}

QString reasons::nothingSent(const QString &devicePath, const LineSettings &typed,
                             const linerecheck::Refusal &refusal)
{
    if (std::holds_alternative<linerecheck::Shared>(refusal))
        return sharedNothingSent(devicePath);
    return notSending(devicePath, typed, refusal);
}
