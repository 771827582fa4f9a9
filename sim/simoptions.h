#pragma once
// What a virtual module is started with, and the ports it got.

#include "sim/modulecore.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarnex::sim {

struct SimOptions {
    net::Ipv4Address ip{{192, 168, 0, 125}};                 // --ip: the address it reports
    HardwareAddress mac{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}; // --mac
    net::Ipv4Address mask{{255, 255, 255, 0}};               // --mask: the address block
    net::Ipv4Address listen = net::Ipv4Address::any();       // --listen: local address of every socket

    // Port 0 binds a free port; SimPorts tells which. The panel port is the same for TCP and UDP.
    std::uint16_t discoveryPort = 5050;
    std::uint16_t consolePort = 50001;
    std::uint16_t panelPort = 50000;
    static constexpr int kHttpOff = 0;
    static constexpr int kAnyPort = -1;
    int httpPort = 80; // kHttpOff turns the web page off; kAnyPort binds a free port

    InputStates inputs = allPoints<kInputCount>(ContactState::Open); // --inputs
    std::size_t split = 0;           // --split N: replies in pieces of N bytes (0: whole)
    int splitPauseMs = 5;            // the pause between two pieces
    int delayMs = 0;                 // --delay-ms: every answer this late
    unsigned closeAfter = 0;         // --close-after N: end a TCP connection after N frames (0: never)
    bool silent = false;             // --silent: handle everything, answer nothing
    int rebootMs = 5000;             // --reboot-ms: restart delay after an accepted address set
    // --idle-timeout S: a TCP command connection with no byte in or out for this long is closed
    // (0: never). When all 64 places are taken, the one idle longest is closed for a new client.
    std::chrono::milliseconds idleTimeout{300'000};
    // The web page: the time from a request's first byte to its last before it is answered 408.
    std::chrono::milliseconds webRequestTime{10'000};

    bool log = false; // --log: one line per datagram or frame in and out
    // Where log lines go (without the line end); standard output when empty. Called from the
    // module's own threads.
    std::function<void(const std::string& line)> logSink;
};

struct SimPorts {
    std::uint16_t discovery = 0;
    std::uint16_t console = 0;
    std::uint16_t panel = 0; // TCP and UDP
    std::uint16_t http = 0;  // 0 when the web page is off
};

// Text forms used by the command line, the web page and the log.
std::optional<HardwareAddress> parseMac(std::string_view text); // "00:1A:2B:3C:4D:5E" (or '-' between)
std::string formatMac(const HardwareAddress& mac);               // "00:1A:2B:3C:4D:5E"
std::optional<InputStates> parseInputs(std::string_view text);   // twelve '0'/'1', input 1 first, 1 = Open
template <std::size_t N>
std::string formatStates(const std::array<ContactState, N>& states)
{
    std::string s;
    for (ContactState c : states)
        s += c == ContactState::Open ? '1' : '0';
    return s;
}

} // namespace tarnex::sim
