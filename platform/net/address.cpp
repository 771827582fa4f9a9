/*
 * Reads and writes dotted-quad IPv4 text and converts addresses to and from the 32-bit s_addr
 * form. Here parse() checks both the shape of the text and the 0 to 255 range in one pass.
 */
#include "platform/net/address.h"

#include <arpa/inet.h>
#include <cstring>

namespace net {

std::optional<Ipv4Address> Ipv4Address::parse(std::string_view dotted)
{
    Ipv4Address result;
    std::size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (pos >= dotted.size() || dotted[pos] != '.')
                return std::nullopt;
            ++pos;
        }
        unsigned value = 0;
        std::size_t digits = 0;
        // The loop may take a fourth digit so that the check below refuses it: "0001.2.3.4" reads
        // four digits and fails, and value stays below 10000.
        while (pos < dotted.size() && dotted[pos] >= '0' && dotted[pos] <= '9' && digits < 4) {
            value = value * 10 + static_cast<unsigned>(dotted[pos] - '0');
            ++pos;
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255)
            return std::nullopt;
        result.octets[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value);
    }
    if (pos != dotted.size())
        return std::nullopt;
    return result;
}

std::string Ipv4Address::toString() const
{
    std::string text;
    for (std::size_t i = 0; i < octets.size(); ++i) {
        if (i > 0)
            text += '.';
        text += std::to_string(octets[i]);
    }
    return text;
}

std::uint32_t Ipv4Address::networkOrder() const noexcept
{
    std::uint32_t value;
    // A byte-wise copy keeps the octets in the order they are stored, whatever the machine's byte
    // order.
    std::memcpy(&value, octets.data(), sizeof value);
    return value;
}

Ipv4Address Ipv4Address::fromNetworkOrder(std::uint32_t sAddr) noexcept
{
    Ipv4Address address;
    std::memcpy(address.octets.data(), &sAddr, sizeof sAddr);
    return address;
}

std::string Endpoint::toString() const { return address.toString() + ':' + std::to_string(port); }

} // namespace net
