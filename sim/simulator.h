#pragma once
// The virtual module on the network: discovery and address setting on UDP, the command channel on
// TCP (console and panel ports) and UDP (panel port), and the module's web page. It runs on its own
// threads and needs no event loop of the caller, so tests can run it in-process next to a Qt program.
//
//     tarnex::sim::Simulator sim;
//     tarnex::sim::SimOptions options;
//     options.listen = net::Ipv4Address::loopback();
//     options.discoveryPort = options.consolePort = options.panelPort = 0;
//     options.httpPort = tarnex::sim::SimOptions::kAnyPort;
//     std::string error;
//     auto ports = sim.start(options, &error);   // empty on failure, with the reason in error
//     ... ports->console, sim.outputs(), sim.setInput(3, tarnex::ContactState::Short) ...
//     sim.stop();                                // also done by the destructor

#include "sim/modulecore.h"
#include "sim/simoptions.h"

#include <memory>
#include <optional>
#include <string>

namespace tarnex::sim {

class Simulator {
public:
    Simulator();
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Binds every socket and starts the module. Empty when a socket cannot be bound or the options
    // are unusable; error then says why and nothing keeps running. A running module is stopped first.
    std::optional<SimPorts> start(const SimOptions& options, std::string* error = nullptr);
    // Closes every socket and joins the threads; safe to call twice or without start.
    void stop();
    bool isRunning() const;
    SimPorts ports() const;

    // The module's state; all of these may be called from any thread, also while it runs (but not
    // at the same time as start or stop, which replace the module).
    ModuleSnapshot snapshot() const;
    InputStates inputs() const;
    OutputStates outputs() const;
    std::string alarmText() const;                        // UTF-8, trailing blanks removed
    std::array<std::uint8_t, kPayloadSize> alarmPayload() const; // the 64 bytes as received
    net::Ipv4Address currentIp() const;                   // the address it reports now
    void setInputs(const InputStates& inputs);
    void setInput(int n, ContactState state); // n = 1 to 12
    std::size_t clientCount() const;          // open TCP connections

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace tarnex::sim
