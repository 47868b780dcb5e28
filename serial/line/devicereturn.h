#pragma once

#include "devices/portmap.h"
#include "devices/portnumbering.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <optional>

// What the port knows while the device of its open line is away, and when a refused reopen is
// due again.
// - The port makes one at the hang-up, and drops it once the line is open again or the user
//   closes the port.
// - The device is recognised by its identity where the system knows one, else by its path.
// - A reopen refused by this process, as by the old line still closing, is tried again once
//   this process closes a line or removes a lock file.
// - A reopen refused by another program is tried again when a program closes the device, or
//   once after the bound, since a program may leave the device without a close anyone sees.
class DeviceReturn final : public QObject {
    Q_OBJECT

public:
    // Whether a refused reopen shows as the port's absence, or the port goes on waiting quietly.
    enum class WhenRefused { Show, WaitQuietly };
    // What began a reopen.
    enum class Trigger { DeviceBack, OtherProgramClosed, BoundPassed };

    DeviceReturn(const PortMap &ports, PortNumbering::Device device, std::chrono::milliseconds bound);

    DeviceReturn(const DeviceReturn &) = delete;
    DeviceReturn &operator=(const DeviceReturn &) = delete;

    // Where the device scan finds the device now, if it is back.
    std::optional<QString> pathIfBack() const;
    // Whether the device at `devicePath` is the one that went away.
    bool isSameDevice(const QString &devicePath) const;
    // The same, and the device is still present there.
    bool isBackAt(const QString &devicePath) const;

    // A reopen begins: how its refusal shows, and what began it. It waits for no other program
    // any more, and the bound stops.
    void reopenBegins(WhenRefused whenRefused, Trigger trigger);
    WhenRefused whenRefused() const { return m_whenRefused; }
    // The reopen was refused: why, as the port's absence shows it while the device stays back.
    void reopenRefused(const QString &reason) { m_reason = reason; }
    const QString &reason() const { return m_reason; }

    void retryOnceThisProcessCloses(const QString &devicePath);
    // The bound runs once per refusal, but not again for the refusal of its own retry.
    void retryOnceAnotherProgramCloses(const QString &devicePath);
    // Another program closed the device: a reopen that waits for that is tried now.
    void otherProgramClosed() { retryAnotherProgramsRefusal(Trigger::OtherProgramClosed); }

signals:
    // The device at `devicePath` may be free now: the port opens it again if it still waits.
    void retryDue(const QString &devicePath, DeviceReturn::Trigger trigger);

private:
    void retryAnotherProgramsRefusal(Trigger trigger);

    const PortMap &m_ports;
    PortNumbering::Device m_device;
    WhenRefused m_whenRefused = WhenRefused::Show;
    Trigger m_trigger = Trigger::DeviceBack;
    QString m_reason;
    // The device path of a reopen that another program refused, while it waits for that program.
    std::optional<QString> m_waitsForOtherProgram;
    QTimer m_bound;
};
