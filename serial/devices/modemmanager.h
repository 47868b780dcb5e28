#pragma once

#include "devices/devicefacts.h"

#include <QString>

#include <chrono>
#include <optional>

// ModemManager probes a new port it takes for a modem's: it opens it 1.5–2.6 s after the node
// appears, sends AT six times 3 s apart and lets go after about 20 s. It runs as root and takes
// neither a lock nor exclusive mode, so an ordinary user cannot see its hold. What every user
// can see is read here: its process, udev's word on the port, and how young the port is. It
// does not look for ModemManager's descriptors: the look for other holders does that.
namespace modemmanager {

// How long a probe lasts, from the node's appearance or ModemManager's start.
inline constexpr std::chrono::seconds kProbeTime{20};

// Whether ModemManager's strict filter, Debian's default, probes the port: udev made it a
// candidate, no rule tells it to ignore the device, and the device has more than one serial
// port ("device exports multiple interfaces": a board with one is left alone).
bool probesPort(const DeviceFacts &facts);

// ModemManager's process as every user sees it in /proc: its pid, and how long it has run.
struct Process {
    qint64 pid = 0;
    std::chrono::milliseconds running{};
};
std::optional<Process> findProcess(const QString &procRoot = QStringLiteral("/proc"));

// How long ago the node at the path appeared (its status last changed, as udev sets its mode
// at once); nothing when it cannot be read.
std::optional<std::chrono::milliseconds> nodeAge(const QString &path);

// Whether ModemManager may be probing the port now: it runs, probes such a port, and the later
// of its start and the node's appearance is less than a probe ago.
bool mayBeProbing(const DeviceFacts &facts, const std::optional<Process> &process,
                  std::optional<std::chrono::milliseconds> nodeAge);

} // namespace modemmanager
