#pragma once
// The discovery and address-setting messages on UDP port 5050. Every message the console sends and
// the module's answers begin with the 15-byte signature; byte 16 is the operation. Addresses are in
// network order, first octet first.

#include "platform/base/ipv4.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tarnex {

inline constexpr std::uint16_t kDiscoveryPort = 5050;
inline constexpr std::size_t kDiscoverySignatureSize = 15;
inline constexpr std::array<std::uint8_t, kDiscoverySignatureSize> kDiscoverySignature = {
    'V', 'O', 'R', 'K', 'A', ' ', 'T', 'E', 'C', 'H', ' ', 'I', 'N', 'C', '.'};

inline constexpr std::size_t kDiscoveryProbeSize = 20;
inline constexpr std::size_t kAddressSetRequestSize = 34;
inline constexpr std::size_t kDiscoveryReplySize = 128;    // what the virtual module sends
inline constexpr std::size_t kDiscoveryDatagramMax = 1500; // what the console reads at most

inline constexpr std::size_t kOperationOffset = 16;
// DiscoveryReply fields.
inline constexpr std::size_t kReplyTextOffset = 20; // model and firmware text, bytes 20 to 83
inline constexpr std::size_t kReplyTextSize = 64;
inline constexpr std::size_t kReplyIpOffset = 84;
inline constexpr std::size_t kReplyAddressBlockOffset = 88;
inline constexpr std::size_t kReplyGatewayOffset = 92;
inline constexpr std::size_t kReplyHardwareOffset = 96;
// AddressSetRequest fields.
inline constexpr std::size_t kSetHardwareOffset = 20;
inline constexpr std::size_t kSetIpOffset = 26;
inline constexpr std::size_t kSetAddressBlockOffset = 30;

enum class DiscoveryOp : std::uint8_t {
    Probe = 0,         // DiscoveryProbe, console to module
    Reply = 1,         // DiscoveryReply, module to console
    AddressSet = 2,    // AddressSetRequest, console to module
    AddressSetAck = 3, // AddressSetAck, module to console: the new address is accepted
};

using HardwareAddress = std::array<std::uint8_t, 6>;
using DiscoveryProbe = std::array<std::uint8_t, kDiscoveryProbeSize>;
using AddressSetRequest = std::array<std::uint8_t, kAddressSetRequestSize>;
using DiscoveryReply = std::array<std::uint8_t, kDiscoveryReplySize>;

// The 20-byte probe: signature, 0, operation 0, three zero bytes.
DiscoveryProbe buildDiscoveryProbe() noexcept;

// The 34-byte request that gives the module of a stored reply a new address: hardware address and
// address block are copied from the reply (missing bytes of a short reply read as 0).
AddressSetRequest buildAddressSetRequest(std::span<const std::uint8_t> storedReply, const net::Ipv4Address& newAddress) noexcept;

// Readers of a DiscoveryReply; bytes beyond the given span read as 0. Nothing is validated.
net::Ipv4Address replyIpAddress(std::span<const std::uint8_t> reply) noexcept;
net::Ipv4Address replyAddressBlock(std::span<const std::uint8_t> reply) noexcept;
net::Ipv4Address replyGateway(std::span<const std::uint8_t> reply) noexcept;
HardwareAddress replyHardwareAddress(std::span<const std::uint8_t> reply) noexcept;

// Byte 16 of any discovery datagram, or empty when it is shorter than 17 bytes.
std::optional<std::uint8_t> discoveryOperation(std::span<const std::uint8_t> datagram) noexcept;
// True when byte 16 of an AddressSetAck is 3.
bool isAddressSetAccepted(std::span<const std::uint8_t> ack) noexcept;

// True when the datagram starts with the signature and carries the operation at byte 16.
bool isDiscoveryMessage(std::span<const std::uint8_t> datagram, DiscoveryOp op) noexcept;

// The module's side: the fields of a DiscoveryReply, and of an AddressSetRequest as received.
struct ModuleIdentity {
    net::Ipv4Address ip{};
    net::Ipv4Address addressBlock{};
    net::Ipv4Address gateway{};
    HardwareAddress hardware{};
    std::string_view text; // model and firmware, at most 64 bytes are used
};
DiscoveryReply buildDiscoveryReply(const ModuleIdentity& module) noexcept;

struct AddressSetFields {
    HardwareAddress hardware{};
    net::Ipv4Address newAddress{};
    net::Ipv4Address addressBlock{};
};
// The fields of an AddressSetRequest: empty unless it has the signature, operation 2 and all 34 bytes.
std::optional<AddressSetFields> parseAddressSetRequest(std::span<const std::uint8_t> datagram) noexcept;

// An AddressSetAck: signature, 0, operation 3, padded to 20 bytes.
std::array<std::uint8_t, kDiscoveryProbeSize> buildAddressSetAck() noexcept;

} // namespace tarnex
