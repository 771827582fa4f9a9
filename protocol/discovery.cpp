#include "protocol/discovery.h"

#include <algorithm>

namespace tarnex {

namespace {

template <std::size_t N>
std::array<std::uint8_t, N> readField(std::span<const std::uint8_t> bytes, std::size_t offset) noexcept
{
    std::array<std::uint8_t, N> field{};
    for (std::size_t i = 0; i < N; ++i)
        if (offset + i < bytes.size())
            field[i] = bytes[offset + i];
    return field;
}

template <std::size_t N, std::size_t M>
void writeField(std::array<std::uint8_t, N>& message, std::size_t offset, const std::array<std::uint8_t, M>& field) noexcept
{
    static_assert(M <= N);
    std::copy(field.begin(), field.end(), message.begin() + static_cast<std::ptrdiff_t>(offset));
}

template <std::size_t N>
std::array<std::uint8_t, N> withHeader(DiscoveryOp op) noexcept
{
    std::array<std::uint8_t, N> message{};
    writeField(message, 0, kDiscoverySignature);
    message[kOperationOffset] = static_cast<std::uint8_t>(op);
    return message;
}

} // namespace

DiscoveryProbe buildDiscoveryProbe() noexcept
{
    return withHeader<kDiscoveryProbeSize>(DiscoveryOp::Probe);
}

AddressSetRequest buildAddressSetRequest(std::span<const std::uint8_t> storedReply, const net::Ipv4Address& newAddress) noexcept
{
    auto request = withHeader<kAddressSetRequestSize>(DiscoveryOp::AddressSet);
    writeField(request, kSetHardwareOffset, replyHardwareAddress(storedReply));
    writeField(request, kSetIpOffset, newAddress.octets);
    writeField(request, kSetAddressBlockOffset, replyAddressBlock(storedReply).octets);
    return request;
}

net::Ipv4Address replyIpAddress(std::span<const std::uint8_t> reply) noexcept
{
    return {readField<4>(reply, kReplyIpOffset)};
}

net::Ipv4Address replyAddressBlock(std::span<const std::uint8_t> reply) noexcept
{
    return {readField<4>(reply, kReplyAddressBlockOffset)};
}

net::Ipv4Address replyGateway(std::span<const std::uint8_t> reply) noexcept
{
    return {readField<4>(reply, kReplyGatewayOffset)};
}

HardwareAddress replyHardwareAddress(std::span<const std::uint8_t> reply) noexcept
{
    return readField<6>(reply, kReplyHardwareOffset);
}

std::optional<std::uint8_t> discoveryOperation(std::span<const std::uint8_t> datagram) noexcept
{
    if (datagram.size() <= kOperationOffset)
        return std::nullopt;
    return datagram[kOperationOffset];
}

bool isAddressSetAccepted(std::span<const std::uint8_t> ack) noexcept
{
    return discoveryOperation(ack) == static_cast<std::uint8_t>(DiscoveryOp::AddressSetAck);
}

bool isDiscoveryMessage(std::span<const std::uint8_t> datagram, DiscoveryOp op) noexcept
{
    if (datagram.size() <= kOperationOffset)
        return false;
    if (!std::equal(kDiscoverySignature.begin(), kDiscoverySignature.end(), datagram.begin()))
        return false;
    return datagram[kOperationOffset] == static_cast<std::uint8_t>(op);
}

DiscoveryReply buildDiscoveryReply(const ModuleIdentity& module) noexcept
{
    auto reply = withHeader<kDiscoveryReplySize>(DiscoveryOp::Reply);
    const std::size_t n = std::min(module.text.size(), kReplyTextSize);
    std::copy_n(module.text.begin(), n, reply.begin() + kReplyTextOffset);
    writeField(reply, kReplyIpOffset, module.ip.octets);
    writeField(reply, kReplyAddressBlockOffset, module.addressBlock.octets);
    writeField(reply, kReplyGatewayOffset, module.gateway.octets);
    writeField(reply, kReplyHardwareOffset, module.hardware);
    return reply;
}

std::optional<AddressSetFields> parseAddressSetRequest(std::span<const std::uint8_t> datagram) noexcept
{
    if (datagram.size() < kAddressSetRequestSize || !isDiscoveryMessage(datagram, DiscoveryOp::AddressSet))
        return std::nullopt;
    AddressSetFields fields;
    fields.hardware = readField<6>(datagram, kSetHardwareOffset);
    fields.newAddress = {readField<4>(datagram, kSetIpOffset)};
    fields.addressBlock = {readField<4>(datagram, kSetAddressBlockOffset)};
    return fields;
}

std::array<std::uint8_t, kDiscoveryProbeSize> buildAddressSetAck() noexcept
{
    return withHeader<kDiscoveryProbeSize>(DiscoveryOp::AddressSetAck);
}

} // namespace tarnex
