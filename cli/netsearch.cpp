#include "netsearch.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace tarnex::cli {

std::vector<NetCard> broadcastCards()
{
    std::vector<NetCard> cards;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return cards;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !i->ifa_name)
            continue;
        if (!(i->ifa_flags & IFF_UP) || !(i->ifa_flags & IFF_BROADCAST) || (i->ifa_flags & IFF_LOOPBACK))
            continue;
        NetCard card;
        card.name = i->ifa_name;
        card.index = static_cast<int>(::if_nametoindex(i->ifa_name));
        card.address = net::Ipv4Address::fromNetworkOrder(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
        if (i->ifa_netmask)
            card.netmask =
                net::Ipv4Address::fromNetworkOrder(reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr);
        cards.push_back(card);
    }
    ::freeifaddrs(list);
    return cards;
}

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
    const int on = 1;
    if (const auto s = search.m_socket.setRawOption(IPPROTO_IP, IP_PKTINFO, &on, sizeof on); !s)
        return fail("cannot learn the card of an answer", s.error);
    // Hundreds of modules answer within a few milliseconds; the answers wait here until read.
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

net::WsaError NetSearch::sendOn(const NetCard& card, std::span<const std::uint8_t> bytes, std::uint16_t port)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    iovec iov{const_cast<std::uint8_t*>(bytes.data()), bytes.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr msg{};
    msg.msg_name = &to;
    msg.msg_namelen = sizeof to;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = IPPROTO_IP;
    c->cmsg_type = IP_PKTINFO;
    c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    // The card picks the way out, so the limited broadcast needs no route of its own; the source is
    // this computer's address on that card, so the answers come back to it.
    info.ipi_ifindex = card.index;
    info.ipi_spec_dst.s_addr = card.address.networkOrder();
    std::memcpy(CMSG_DATA(c), &info, sizeof info);
    for (;;) {
        if (::sendmsg(m_socket.handle(), &msg, MSG_DONTROUTE | MSG_NOSIGNAL) >= 0)
            return net::WsaError::None;
        if (errno != EINTR)
            return net::fromErrno(errno);
    }
}

std::optional<Arrival> NetSearch::receive(std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        std::uint8_t buffer[1500];
        sockaddr_in from{};
        iovec iov{buffer, sizeof buffer};
        alignas(cmsghdr) char control[256];
        msghdr msg{};
        msg.msg_name = &from;
        msg.msg_namelen = sizeof from;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(m_socket.handle(), &msg, 0);
        if (n >= 0) {
            Arrival a;
            a.bytes.assign(buffer, buffer + n);
            a.from = {net::Ipv4Address::fromNetworkOrder(from.sin_addr.s_addr), ntohs(from.sin_port)};
            for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
                if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                    in_pktinfo info{};
                    std::memcpy(&info, CMSG_DATA(c), sizeof info);
                    a.cardIndex = info.ipi_ifindex;
                    a.local = net::Ipv4Address::fromNetworkOrder(info.ipi_spec_dst.s_addr);
                }
            }
            return a;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            continue; // an ICMP error of an earlier send; the next datagram may be fine
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return std::nullopt;
        pollfd p{m_socket.handle(), POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(left));
    }
}

} // namespace tarnex::cli
