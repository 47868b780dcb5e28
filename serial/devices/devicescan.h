#pragma once

#include "devices/systemroots.h"

#include <QStringList>

// Lists the serial devices present in the order they are first numbered: ttyUSB*, then ttyACM*,
// then ttyS* with a UART behind them, each in numeric order. What the user plugged in comes
// first: many boards have a UART at ttyS0 with nothing attached, which as Com1 would take the
// command while the adapter got nothing. An adapter comes before a ttyACM: a device with USB
// built in shows its port only once it is switched on, after the first numbering, so a ttyACM
// present then is rather a board or modem that stays attached. It reads the directories afresh
// at every call and never opens a device.
namespace devicescan {

QStringList present(const SystemRoots &roots);

} // namespace devicescan
