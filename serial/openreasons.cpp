/*
 * Builds the sentences that tell a user why a serial port did not open, went away or could not
 * send. The functions only format what they are given: they probe no device and keep no state, so
 * a caller such as MSComm finds the cause first and then picks the function that matches it.
 * Helpers in the unnamed namespace supply the translation context, the wording for a differing
 * frame and the sentence for a blocking lock file.
 */
#include "openreasons.h"

#include <QCoreApplication>

namespace {

// The context the reasons are translated in.
struct OpenReasons {
    // Gives the free functions below a static tr(). The struct's name is the context, so renaming
    // it would detach existing translations.
    Q_DECLARE_TR_FUNCTIONS(OpenReasons)
};

QString parityName(QSerialPort::Parity parity)
{
    // The caller handles NoParity itself, so the default is left for values outside the named
    // parities.
    switch (parity) {
    case QSerialPort::EvenParity: return OpenReasons::tr("even");
    case QSerialPort::OddParity: return OpenReasons::tr("odd");
    case QSerialPort::MarkParity: return OpenReasons::tr("mark");
    case QSerialPort::SpaceParity: return OpenReasons::tr("space");
    default: return OpenReasons::tr("no");
    }
}

// The parts of `frame` in which it differs from `other`, as in "7 data bits with odd parity".
QString describeWhereItDiffers(const LineSettings &frame, const LineSettings &other, bool rateDiffers)
{
    QStringList parts;
    if (rateDiffers)
        parts.append(OpenReasons::tr("%1 baud").arg(frame.baudRate));
    // Data bits and parity are named together even if only one differs. With 7 bits and even
    // parity typed and 8 bits without parity set, this gives "7 data bits with even parity" one
    // way and "8 data bits, no parity" the other.
    if (frame.dataBits != other.dataBits || frame.parity != other.parity) {
        const int dataBits = frame.dataBits;
        parts.append(
            frame.parity == QSerialPort::NoParity
                ? OpenReasons::tr("%1 data bits, no parity").arg(dataBits)
                : OpenReasons::tr("%1 data bits with %2 parity").arg(dataBits).arg(parityName(frame.parity)));
    }
    if (frame.stopBits != other.stopBits)
        parts.append(frame.stopBits == QSerialPort::TwoStop ? OpenReasons::tr("2 stop bits")
                                                            : OpenReasons::tr("1 stop bit"));
    return parts.join(QStringLiteral(", "));
}

QString lockedWithoutUser(const QString &devicePath, const QString &lockFile, const QString &why)
{
    // One arg() call with all three strings fills the places in a single pass, so a "%1" inside a
    // path is not taken for a placeholder.
    return OpenReasons::tr("%1 is locked by %2, %3; remove that file if no program uses the line")
        .arg(devicePath, lockFile, why);
}

} // namespace

QString openreasons::noSuchPort(qint16 portNumber)
{
    // A number below 1 ends here too: portlist::portNumberFor(-1) is 0, which reads "Com0: there
    // is no such port".
    return OpenReasons::tr("Com%1: there is no such port").arg(portNumber);
}

QString openreasons::noSerialDevice(const QString &where, const QStringList &present)
{
    QString reason = OpenReasons::tr("%1: no serial device").arg(where);
    if (present.isEmpty())
        return reason;
    return reason + QStringLiteral(" — ") + present.join(QStringLiteral(", "));
}

QString openreasons::portIs(int number, const QString &devicePath, const QString &description)
{
    // The number goes in first because its digits cannot form a placeholder; the path, which
    // might, comes last.
    const QString is = OpenReasons::tr("Com%1 is %2").arg(number).arg(devicePath);
    return description.isEmpty() ? is : QStringLiteral("%1 (%2)").arg(is, description);
}

QString openreasons::noSerialDeviceBrltty(const QString &where)
{
    return OpenReasons::tr(
               "%1: no serial device; brltty, the braille display service, has taken a USB device, "
               "which may be the adapter: if you use no braille display, remove it with "
               "`sudo apt remove brltty`, then plug the adapter in again")
        .arg(where);
}

QString openreasons::lineCannotCarry(const LineSettings &typed, const LineSettings &applied)
{
    // Decided once for both directions, since the tolerance is relative to the typed rate:
    // swapping the arguments could give another answer, and one list would name a rate the other
    // omits.
    const bool rateDiffers = !carriesTypedRate(typed.baudRate, applied.baudRate);
    return OpenReasons::tr("the line cannot carry %1 (it set %2)")
        .arg(describeWhereItDiffers(typed, applied, rateDiffers),
             describeWhereItDiffers(applied, typed, rateDiffers));
}

QString openreasons::settingsRefused(const QString &refusal)
{
    // The refusal arrives already translated by parseSettings.
    return OpenReasons::tr("settings refused: %1").arg(refusal);
}

QString openreasons::inUseBy(const QString &devicePath, qint64 pid, const QString &name)
{
    if (name.isEmpty())
        return OpenReasons::tr("%1 is in use by process %2").arg(devicePath).arg(pid);
    // It probes every new modem-like device for longer than the device's three seconds.
    if (name == u"ModemManager")
        return OpenReasons::tr(
                   "%1 is in use by ModemManager (pid %2), which probes new devices for several "
                   "seconds: wait and try again, or stop it with `sudo systemctl stop ModemManager`")
            .arg(devicePath)
            .arg(pid);
    return OpenReasons::tr("%1 is in use by %2 (pid %3)").arg(devicePath, name).arg(pid);
}

QString openreasons::inUseByAnotherProgram(const QString &devicePath)
{
    return OpenReasons::tr("%1 is in use by another program").arg(devicePath);
}

QString openreasons::lockUnreadable(const QString &devicePath, const QString &lockFile)
{
    return lockedWithoutUser(devicePath, lockFile, OpenReasons::tr("which this user cannot read"));
}

QString openreasons::lockNamesNoProcess(const QString &devicePath, const QString &lockFile)
{
    return lockedWithoutUser(devicePath, lockFile, OpenReasons::tr("which names no process"));
}

QString openreasons::lockOfUnrelatedProcess(const QString &devicePath, const QString &lockFile, qint64 pid,
                                            const QString &name)
{
    // The pid and name are filled in here, and the finished clause then passes through the
    // helper's single arg() call unchanged.
    return lockedWithoutUser(devicePath, lockFile,
                             OpenReasons::tr("whose process %1 (%2) does not use it")
                                 .arg(pid)
                                 .arg(name.isEmpty() ? QStringLiteral("?") : name));
}

QString openreasons::permissionDenied(const QString &devicePath, const ttycalls::NodeGroup &group)
{
    // Tested first: when the process already has the group, joining it or logging in again would
    // change nothing.
    if (group.processHasIt)
        return OpenReasons::tr("permission denied: %1 does not let its group %2 write to it")
            .arg(devicePath, group.name);
    // A process keeps the groups its login gave it, so a membership added later takes effect only
    // in a new session.
    if (group.userIsMember && !group.processHasIt)
        return OpenReasons::tr(
                   "permission denied: %1 belongs to group %2, which you have joined, but this login "
                   "started before that: log out and in again")
            .arg(devicePath, group.name);
    return OpenReasons::tr("permission denied: %1 belongs to group %2; join it with "
                           "`sudo usermod -aG %2 $USER`, then log out and in")
        .arg(devicePath, group.name);
}

QString openreasons::stillSending(const QString &devicePath)
{
    return OpenReasons::tr(
               "still sending to %1 what was written before it was closed; try again once it is out")
        .arg(devicePath);
}

QString openreasons::deviceGone(const QString &devicePath)
{
    return OpenReasons::tr("%1 is gone; the port opens it again when it returns").arg(devicePath);
}

QString openreasons::deviceGoneNothingSent(const QString &devicePath)
{
    return OpenReasons::tr("%1 is gone; nothing was sent").arg(devicePath);
}

QString openreasons::deviceBackNotOpen(const QString &devicePath, const QString &refusal)
{
    // The refusal is a complete reason in its own right, such as the one from
    // inUseByAnotherProgram, hence the parentheses.
    return OpenReasons::tr(
               "%1 is back but could not be opened again (%2); the port tries again when it changes")
        .arg(devicePath, refusal);
}
