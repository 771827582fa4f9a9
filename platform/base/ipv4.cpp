/*
 * Reads and writes dotted-quad IPv4 text and converts addresses to and from the 32-bit s_addr
 * form. parse() checks each number against 0 to 255, on top of dottedNumbers(), which checks only
 * the shape of the text. The network-order pair copies the octets byte for byte, so the first
 * octet stays first in memory on any machine.
 */
#include "platform/base/ipv4.h"

#include <cstring>

namespace net {

std::optional<std::array<unsigned, 4>> Ipv4Address::dottedNumbers(std::string_view text)
{
    std::array<unsigned, 4> numbers{};
    std::size_t pos = 0;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i > 0) {
            if (pos >= text.size() || text[pos] != '.')
                return std::nullopt;
            ++pos;
        }
        unsigned value = 0;
        std::size_t digits = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            // A fourth digit is refused at once, so "1234.0.0.1" fails and value never exceeds
            // 999.
            if (++digits > 3)
                return std::nullopt;
            value = value * 10 + static_cast<unsigned>(text[pos] - '0');
            ++pos;
        }
        if (digits == 0)
            return std::nullopt;
        numbers[i] = value;
    }
    if (pos != text.size())
        return std::nullopt;
    return numbers;
}

std::optional<Ipv4Address> Ipv4Address::parse(std::string_view dotted)
{
    const auto numbers = dottedNumbers(dotted);
    if (!numbers)
        return std::nullopt;
    Ipv4Address result;
    for (std::size_t i = 0; i < numbers->size(); ++i) {
        if ((*numbers)[i] > 255)
            return std::nullopt;
        result.octets[i] = static_cast<std::uint8_t>((*numbers)[i]);
    }
    return result;
}

std::string Ipv4Address::toString() const
{
    std::string text;
    text.reserve(15);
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
    // Octets {192, 168, 0, 1} become the bytes C0 A8 00 01 in memory, which is network order.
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
