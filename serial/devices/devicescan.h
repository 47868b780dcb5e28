#pragma once

#include "devices/systemroots.h"

#include <QStringList>

// Lists the serial devices present in the order they are first numbered: ttyS* with a UART
// behind them, then ttyUSB*, then ttyACM*, each in numeric order. It reads the directories
// afresh at every call and never opens a device.
namespace devicescan {

QStringList present(const SystemRoots &roots);

} // namespace devicescan
