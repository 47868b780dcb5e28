#pragma once

#include "devices/systemroots.h"

#include <QStringList>

// Lists the serial devices present, in the order they are first numbered; it reads the
// directories afresh at each call and never opens a device. Each kind is in numeric order:
//  1. ttyUSB*: what the user plugged in comes first. Many boards have a UART at ttyS0 with
//     nothing attached; as Com1 it would take the command while the adapter got nothing.
//  2. ttyACM*: a device with USB built in shows its port only once it is switched on, after the
//     first numbering, so a ttyACM present at the start is more likely a board or a modem.
//  3. ttyS* with a UART behind them.
namespace devicescan {

QStringList present(const SystemRoots &roots);

} // namespace devicescan
