#pragma once
// The command line of tarnex-sim.

#include "sim/simoptions.h"

#include <optional>

namespace tarnex::sim {

// What turns the program into a fleet of modules (see fleet.h).
struct FleetChoice {
    std::size_t modules = 1;                      // --modules N
    std::optional<net::Ipv4Address> firstAddress; // --first-address A (default: --ip)
    bool commandsOnStdin = false;                 // --commands
    bool wanted() const { return modules > 1 || firstAddress || commandsOnStdin; }
};

// Reads the command line into options. Gives an exit code when the program is to end at once: 0
// after --help (the help is printed), non-zero after a mistake (the message is printed); otherwise
// nothing, and the options are ready.
std::optional<int> parseCommandLine(int argc, const char* const* argv, SimOptions& options, FleetChoice* fleet = nullptr);

} // namespace tarnex::sim
