#pragma once
// IPv4 addresses and endpoints as the programs use them: four octets, first octet first, as on the wire.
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

    // Dotted-quad text only ("192.168.0.125"): four decimal numbers of 0 to 255, nothing around them.
    static std::optional<Ipv4Address> parse(std::string_view dotted);
    // "a.b.c.d" with each octet in decimal, no leading zeros.
    std::string toString() const;

    // The address as a 32-bit number in network byte order (s_addr) and back.
    std::uint32_t networkOrder() const noexcept;
    static Ipv4Address fromNetworkOrder(std::uint32_t sAddr) noexcept;

    friend bool operator==(const Ipv4Address&, const Ipv4Address&) = default;
};

struct Endpoint {
    Ipv4Address address;
    std::uint16_t port = 0;

    // "a.b.c.d:port"
    std::string toString() const;
    friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

} // namespace net
