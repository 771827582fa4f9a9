#pragma once
// IPv4 addresses and endpoints as every part uses them: four octets, first octet first, as on the
// wire. Plain C++ without Qt or sockets, so that the module's protocol and the virtual module share
// the type with the socket layer and the windows.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace net {

struct Ipv4Address {
    std::array<std::uint8_t, 4> octets{}; // octets[0] is the first one written and sent

    static constexpr Ipv4Address any() { return {}; }
    static constexpr Ipv4Address loopback() { return {{127, 0, 0, 1}}; }
    static constexpr Ipv4Address broadcast() { return {{255, 255, 255, 255}}; }

    // The four numbers of a dotted quad as written: each of one to three decimal digits (leading
    // zeros allowed, so up to 999), separated by single dots, nothing before, between or after them.
    // The one reading of dotted text; parse() and the IP address control's paste build on it.
    static std::optional<std::array<unsigned, 4>> dottedNumbers(std::string_view text);
    // Dotted-quad text only ("192.168.0.125"): dottedNumbers() with each number 0 to 255.
    static std::optional<Ipv4Address> parse(std::string_view dotted);
    // "a.b.c.d" with each octet in decimal, no leading zeros.
    std::string toString() const;

    // The address as a 32-bit number in network byte order (s_addr) and back.
    std::uint32_t networkOrder() const noexcept;
    static Ipv4Address fromNetworkOrder(std::uint32_t sAddr) noexcept;
    // The address as a number with the first octet in the top byte (what htonl takes), and back.
    constexpr std::uint32_t hostOrder() const noexcept
    {
        return std::uint32_t(octets[0]) << 24 | std::uint32_t(octets[1]) << 16 | std::uint32_t(octets[2]) << 8 | octets[3];
    }
    static constexpr Ipv4Address fromHostOrder(std::uint32_t n) noexcept
    {
        return {{std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)}};
    }

    friend bool operator==(const Ipv4Address&, const Ipv4Address&) = default;
    // Ordered as numbers: first octet first.
    friend constexpr bool operator<(const Ipv4Address& a, const Ipv4Address& b) noexcept
    {
        return a.hostOrder() < b.hostOrder();
    }
};

struct Endpoint {
    Ipv4Address address;
    std::uint16_t port = 0;

    // "a.b.c.d:port"
    std::string toString() const;
    friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

} // namespace net
