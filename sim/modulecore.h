#pragma once
// The virtual module's state and its answers, without sockets or threads: what the module does with
// one command frame or one discovery datagram. The network side and the web page call it from their
// own threads; every member is safe to call from any thread.

#include "protocol/discovery.h"
#include "protocol/moduleframe.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarnex::sim {

using Clock = std::chrono::steady_clock;
using InputStates = std::array<ContactState, kInputCount>;
using OutputStates = std::array<ContactState, kOutputCount>;

template <std::size_t N>
constexpr std::array<ContactState, N> allPoints(ContactState s)
{
    std::array<ContactState, N> a{};
    a.fill(s);
    return a;
}

struct ModuleSettings {
    net::Ipv4Address ip{{192, 168, 0, 125}};
    net::Ipv4Address mask{{255, 255, 255, 0}};
    HardwareAddress mac{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    // Nothing wired to the inputs and the output relays released: every point Open.
    InputStates inputs = allPoints<kInputCount>(ContactState::Open);
    OutputStates outputs = allPoints<kOutputCount>(ContactState::Open);
    std::chrono::milliseconds rebootDelay{5000};
};

// Everything the module holds, at one moment.
struct ModuleSnapshot {
    net::Ipv4Address ip{}; // the address it reports now
    net::Ipv4Address mask{};
    net::Ipv4Address gateway{};
    HardwareAddress mac{};
    InputStates inputs{};
    OutputStates outputs{};
    std::array<std::uint8_t, kPayloadSize> alarmPayload{}; // as last received, all zero before
    std::string alarmText;                                 // the same as UTF-8, trailing blanks removed
    std::optional<net::Ipv4Address> pendingIp;             // accepted, taking effect at the restart
    std::uint64_t commandsAnswered = 0;
    std::uint64_t framesIgnored = 0;
    std::uint64_t restarts = 0;
};

// The model and firmware text in bytes 20 to 83 of the discovery reply.
inline constexpr const char* kModuleDescription = "Tarnex 12DI/6DO Ethernet I/O module, firmware 1.04";

class ModuleCore {
public:
    explicit ModuleCore(const ModuleSettings& settings = {});

    // One command frame as received. Gives the reply for a well-formed StatusRequest,
    // OutputSetting or AlarmMessage; nothing for a damaged frame or another code (counted as ignored).
    std::optional<ModuleFrame> handleFrame(std::span<const std::uint8_t> frame);

    // One datagram on the discovery port. Gives the DiscoveryReply to a probe and the AddressSetAck
    // to an address-set request for this module's hardware address; nothing to anything else.
    std::optional<std::vector<std::uint8_t>> handleDiscovery(std::span<const std::uint8_t> datagram, Clock::time_point now);

    // Counts bytes of the byte stream that could not be part of a frame (one run at a time).
    void noteIgnored();

    // Completes a pending restart whose time has come; true when it did (open connections end then).
    bool advance(Clock::time_point now);
    // How many restarts have been completed; lets a watcher notice one that another thread completed.
    std::uint64_t restartCount() const;
    // When the pending restart is due, if one is.
    std::optional<Clock::time_point> restartDue() const;

    ModuleSnapshot snapshot() const;
    void setInputs(const InputStates& inputs);
    // Input n = 1 to 12; other numbers are ignored.
    void setInput(int n, ContactState state);
    void toggleInput(int n);

private:
    ModuleFrame statusReport() const; // under m_mutex
    void refreshGateway();           // under m_mutex

    mutable std::mutex m_mutex;
    ModuleSettings m_settings;
    net::Ipv4Address m_gateway{};
    std::array<std::uint8_t, kPayloadSize> m_alarm{};
    std::optional<net::Ipv4Address> m_pendingIp;
    std::optional<net::Ipv4Address> m_pendingMask;
    Clock::time_point m_restartAt{};
    std::uint64_t m_answered = 0;
    std::uint64_t m_ignored = 0;
    std::uint64_t m_restarts = 0;
};

} // namespace tarnex::sim
