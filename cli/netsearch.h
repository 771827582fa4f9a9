#pragma once
// Datagrams to the limited broadcast address out of every network card that can broadcast, and the
// answers with the card and local address they came in on. The discovery and address-setting
// exchange of the command line runs on this.

#include "platform/net/address.h"
#include "platform/net/socket.h"

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarnex::cli {

struct NetCard {
    std::string name;          // "eth0"
    int index = 0;             // the system's interface index
    net::Ipv4Address address;  // this computer's address on it
    net::Ipv4Address netmask;
};

// Every IPv4 card that is up and can broadcast (loopback and point-to-point links cannot).
std::vector<NetCard> broadcastCards();

struct Arrival {
    std::vector<std::uint8_t> bytes;
    net::Endpoint from;
    int cardIndex = 0;        // the card it came in on
    net::Ipv4Address local;   // this computer's address it was sent to
};

class NetSearch {
public:
    // A datagram socket on the local port (0: any) that may broadcast and learns the card of each
    // arrival. Empty and the reason in error when it cannot be made.
    static std::optional<NetSearch> open(std::uint16_t localPort, std::string* error);

    // Sends to 255.255.255.255:port out of the card, staying on its segment. The error, if any.
    net::WsaError sendOn(const NetCard& card, std::span<const std::uint8_t> bytes, std::uint16_t port);
    // The next datagram, or nothing when none came before the deadline.
    std::optional<Arrival> receive(std::chrono::steady_clock::time_point deadline);

private:
    net::Socket m_socket;
};

} // namespace tarnex::cli
