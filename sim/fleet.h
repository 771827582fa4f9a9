#pragma once
// A plant on one machine: N virtual modules on N consecutive addresses (and consecutive hardware
// addresses), served by one thread and one epoll loop. Each socket listens once for all of them
// (discovery, console port, panel port TCP and UDP, web page); what arrives goes to the module whose
// address it was sent to, and a broadcast probe is answered by every module on the card it came in on.
//
//     tarnex::sim::Fleet fleet;
//     tarnex::sim::FleetOptions options;      // SimOptions plus the count and the first address
//     options.modules = 500;
//     options.firstAddress = {10, 1, 0, 10};
//     auto ports = fleet.start(options, &error);
//     fleet.setInputs(7, inputs);              // module 7 (0-based)
//     fleet.stop();
//
// The addresses must be on a card of the machine (or its loopback) for anything to reach them.

#include "sim/modulecore.h"
#include "sim/simoptions.h"

#include <memory>
#include <optional>
#include <string>

namespace tarnex::sim {

struct FleetOptions : SimOptions {
    std::size_t modules = 1;
    // Module i has firstAddress + i and mac + i; mask, inputs and the ports are shared.
    net::Ipv4Address firstAddress{{192, 168, 0, 125}};
    // Lines on standard input change inputs while it runs (see fleetCommand).
    bool commandsOnStdin = false;
};

class Fleet {
public:
    Fleet();
    ~Fleet();
    Fleet(const Fleet&) = delete;
    Fleet& operator=(const Fleet&) = delete;

    // Binds every socket and starts the loop thread. Empty, and error says why, on failure.
    std::optional<SimPorts> start(const FleetOptions& options, std::string* error = nullptr);
    void stop();

    std::size_t size() const;
    // Thread-safe, also while it runs; index 0 to size()-1.
    ModuleSnapshot snapshot(std::size_t index) const;
    void setInputs(std::size_t index, const InputStates& inputs);
    void setInput(std::size_t index, int n, ContactState state);
    std::size_t clientCount() const; // open TCP command connections of all modules

    // One control line: "inputs ADDRESS|#INDEX BITS", "input ADDRESS|#INDEX N open|short" or
    // "toggle ADDRESS|#INDEX N". Gives "ok" or "error: ..." (what standard input answers).
    std::string command(const std::string& line);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The address i steps after first (carrying into the higher octets); nothing past 255.255.255.255.
std::optional<net::Ipv4Address> addressAfter(const net::Ipv4Address& first, std::size_t i);
HardwareAddress hardwareAfter(const HardwareAddress& first, std::size_t i);

// Runs a fleet as the program does: prints the ready line, serves until SIGINT or SIGTERM.
int runFleetProgram(const FleetOptions& options);

} // namespace tarnex::sim
