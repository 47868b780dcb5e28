#pragma once

#include "devices/devicefacts.h"

#include <QString>

#include <chrono>
#include <optional>

// Judges whether ModemManager may be probing a port, from what every user can see: its process,
// udev's properties of the port and the age of the node. It does not search for ModemManager's
// descriptors; the search for other holders does.
namespace modemmanager {

// How long a probe lasts, from the node's appearance or ModemManager's start. ModemManager opens
// a new port that may be a modem's 1.5–2.6 s after the node appears, sends AT six times 3 s apart
// and closes it after about 20 s. It runs as root and takes neither a lock file nor exclusive
// mode, so an ordinary user cannot see its open.
inline constexpr std::chrono::seconds kProbeTime{20};

// Whether ModemManager's strict filter, Debian's default, probes the port: udev marked it a
// candidate, no rule sets ID_MM_DEVICE_IGNORE, and the USB device has more than one serial port
// ("device exports multiple interfaces"); a board with a single port is left alone.
bool probesPort(const DeviceFacts &facts);

// ModemManager's process as every user sees it in /proc: its pid, and how long it has run.
struct Process {
    qint64 pid = 0;
    std::chrono::milliseconds running{};
};
std::optional<Process> findProcess(const QString &procRoot = QStringLiteral("/proc"));

// How long ago the node at the path appeared, from its status change time (udev sets the mode
// as soon as the node is made); nothing when it cannot be read.
std::optional<std::chrono::milliseconds> nodeAge(const QString &path);

// Whether ModemManager may be probing the port now: it runs, its filter takes such a port, and
// less than kProbeTime has passed since the later of its start and the node's appearance.
bool mayBeProbing(const DeviceFacts &facts, const std::optional<Process> &process,
                  std::optional<std::chrono::milliseconds> nodeAge);

} // namespace modemmanager
