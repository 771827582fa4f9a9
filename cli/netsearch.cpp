#include "cli/netsearch.h"

#include <poll.h>
#include <sys/socket.h>

namespace tarnex::cli {

std::optional<NetSearch> NetSearch::open(std::uint16_t localPort, std::string* error)
{
    const auto fail = [&](const std::string& what, net::WsaError e) -> std::optional<NetSearch> {
        if (error)
            *error = what + " (socket error " + std::to_string(net::toInt(e)) + ")";
        return std::nullopt;
    };
    auto created = net::Socket::create(net::SocketType::Datagram);
    if (!created)
        return fail("cannot make a UDP socket", created.error);
    NetSearch search;
    search.m_socket = std::move(created.value);
    if (const auto s = search.m_socket.setOption(net::SocketOption::Broadcast, 1); !s)
        return fail("cannot allow broadcasts", s.error);
    if (const auto s = net::reportArrivals(search.m_socket); !s)
        return fail("cannot learn the card of an answer", s.error);
    // Hundreds of modules answer within a few milliseconds; the answers wait here until read. As
    // root the system's cap on receive buffers does not apply.
    const int buffer = 4 << 20;
    if (!search.m_socket.setRawOption(SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer))
        [[maybe_unused]] const auto s = search.m_socket.setOption(net::SocketOption::ReceiveBuffer, buffer);
    if (const auto s = search.m_socket.bind({net::Ipv4Address::any(), localPort}); !s) {
        if (s.error == net::WsaError::AddressInUse)
            return fail("local UDP port " + std::to_string(localPort) + " is in use by another program", s.error);
        return fail("cannot bind local UDP port " + std::to_string(localPort), s.error);
    }
    if (const auto s = search.m_socket.setBlocking(false); !s)
        return fail("cannot make the socket non-blocking", s.error);
    return search;
}

net::Result<std::size_t> NetSearch::broadcast(std::span<const std::uint8_t> bytes, std::uint16_t port,
                                              const std::vector<std::string>& onlyCards)
{
    return net::broadcastOnEveryCard(m_socket, bytes.data(), bytes.size(), port, onlyCards);
}

std::optional<SearchArrival> NetSearch::receive(std::chrono::steady_clock::time_point deadline)
{
    for (int errors = 0; errors < 64;) {
        std::uint8_t buffer[1500];
        SearchArrival a;
        net::Arrival where;
        const auto got = net::recvFromWithArrival(m_socket, buffer, sizeof buffer, &a.from, &where);
        if (got || got.error == net::WsaError::MessageSize) {
            a.bytes.assign(buffer, buffer + got.value);
            a.cardIndex = where.cardIndex;
            a.local = where.localAddress;
            return a;
        }
        if (got.error != net::WsaError::WouldBlock) {
            ++errors; // an ICMP answer to an earlier send; the next datagram may be fine
            continue;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return std::nullopt;
        pollfd p{m_socket.handle(), POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(left));
    }
    return std::nullopt;
}

} // namespace tarnex::cli
