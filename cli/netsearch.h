#pragma once
// The socket of discovery and address setting: datagrams to the limited broadcast address out of
// every network card that can broadcast (the console's own search code in platform/net), and the
// answers with the card and local address they came in on.

#include "platform/net/netcards.h"
#include "platform/net/socket.h"

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarnex::cli {

struct SearchArrival {
    std::vector<std::uint8_t> bytes;
    net::Endpoint from;
    unsigned cardIndex = 0;   // the card it came in on (0: unknown)
    net::Ipv4Address local;   // this computer's address it came to
};

class NetSearch {
public:
    // A datagram socket on the local port (0: any) that may broadcast and learns where each answer
    // arrived. Empty and the reason in error when it cannot be made.
    static std::optional<NetSearch> open(std::uint16_t localPort, std::string* error);

    // Sends to 255.255.255.255:port out of every card that can broadcast (or only the named ones).
    // The number of cards that took it, or the error when none did.
    net::Result<std::size_t> broadcast(std::span<const std::uint8_t> bytes, std::uint16_t port,
                                       const std::vector<std::string>& onlyCards);
    // The next datagram, or nothing when none came before the deadline.
    std::optional<SearchArrival> receive(std::chrono::steady_clock::time_point deadline);

private:
    net::Socket m_socket;
};

} // namespace tarnex::cli
