#pragma once
// The computer's network cards, a limited broadcast that reaches every local network, and the card a
// datagram arrived on.
//
// A desktop has its subnet on a card and its default route through a gateway: the kernel has no route
// on which a datagram to 255.255.255.255 may stay on the local segment, so a plain sendto with the
// don't-route flag fails there, and without the flag the datagram leaves by the default route's card
// only. Naming the card for each copy sends it onto that card's segment, with no route needed.
#include "platform/base/ipv4.h"
#include "platform/net/socket.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace net {

struct NetworkCard {
    std::string name;    // "eth0"
    unsigned index = 0;  // the system's interface index
    Ipv4Address address; // one IPv4 address of the card
    Ipv4Address netmask;
    bool canBroadcast = false; // the card reaches a segment where a broadcast is delivered
    bool loopback = false;
};

// Every IPv4 address of a card that is up, in the system's order; the cards are those of the calling
// thread's network namespace (broadcastOnEveryCard uses these too). A card with two addresses is
// listed once for each. Empty when the cards cannot be read (lastError() tells why).
std::vector<NetworkCard> networkCards();

// Sends one datagram to 255.255.255.255 at the port from the socket (which needs the Broadcast option
// set) once out of every card that is up, can broadcast and is not loopback, each copy staying on that
// card's segment; with onlyCards, out of those of the named cards only. The value is the number of
// cards that took the datagram; when none did, error is the last failure.
// Where no card can broadcast and no card was named, the datagram is sent once, with the don't-route
// flag, where the routing table sends it (value 1 when that succeeded).
Result<std::size_t> broadcastOnEveryCard(Socket& socket, const void* data, std::size_t size, std::uint16_t port,
                                         const std::vector<std::string>& onlyCards = {});

// Where a datagram arrived: this computer's address it came to (for a broadcast, the address of the
// card that received it) and the card it came in on (0 when unknown).
struct Arrival {
    Ipv4Address localAddress;
    unsigned cardIndex = 0;
};

// Makes the socket note, for every datagram queued from now on, where it arrived (IP_PKTINFO).
Status reportArrivals(Socket& socket);

// As Socket::recvFrom (a datagram too long for the buffer gives MessageSize with value == size), and
// also where the datagram arrived. *arrival stays as it was when the socket does not report arrivals.
Result<std::size_t> recvFromWithArrival(Socket& socket, void* buffer, std::size_t size, Endpoint* from,
                                        Arrival* arrival, int flags = 0);

} // namespace net
