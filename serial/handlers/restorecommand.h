#pragma once

#include "handlers/portproperties.h"

#include <string_view>

namespace restore {
// The whole wire format: 13 ASCII bytes, no line ending, no terminator.
inline constexpr std::string_view kCommand = "kestrow:RSTOR";
static_assert(kCommand.size() == 13);
} // namespace restore

// Writes the restore command to the port in one write. It does not check that the port is
// open, waits for nothing and reads nothing; a port that is closed sends nothing.
void sendRestoreCommand(PortProperties &port);
