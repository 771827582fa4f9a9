#pragma once
// The command line of tarnex-sim.

#include "simoptions.h"

#include <optional>

namespace tarnex::sim {

// Reads the command line into options. Gives an exit code when the program is to end at once: 0
// after --help (the help is printed), non-zero after a mistake (the message is printed); otherwise
// nothing, and the options are ready.
std::optional<int> parseCommandLine(int argc, const char* const* argv, SimOptions& options);

} // namespace tarnex::sim
