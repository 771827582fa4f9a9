#include "platform/net/netcards.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace net {

namespace {

WsaError failWith(WsaError code)
{
    setLastError(code);
    return code;
}

// As the socket class reports a datagram socket's failure: the ICMP "port unreachable" that Linux
// gives as "refused" is the platform's "reset".
WsaError failDatagram(int err)
{
    return failWith(fromErrno(err == ECONNREFUSED ? ECONNRESET : err));
}

sockaddr_in toSockaddr(const Endpoint& endpoint)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(endpoint.port);
    sa.sin_addr.s_addr = endpoint.address.networkOrder();
    return sa;
}

Ipv4Address addressOf(const sockaddr* sa)
{
    if (!sa || sa->sa_family != AF_INET)
        return {};
    return Ipv4Address::fromNetworkOrder(reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr);
}

// One copy out of the card with this index. NOTE: for the limited broadcast address Linux takes the
// card named in IP_PKTINFO as it is, without a route lookup: the copy goes onto that card's segment
// only (what the don't-route flag asks for), from the card's own address.
WsaError sendOutOfCard(int fd, const void* data, std::size_t size, const sockaddr_in& to, unsigned index)
{
    iovec iov{const_cast<void*>(data), size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr msg{};
    msg.msg_name = const_cast<sockaddr_in*>(&to);
    msg.msg_namelen = sizeof to;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* cmsg = CMSG_FIRSTHDR(&msg);
    cmsg->cmsg_level = IPPROTO_IP;
    cmsg->cmsg_type = IP_PKTINFO;
    cmsg->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    info.ipi_ifindex = static_cast<int>(index);
    std::memcpy(CMSG_DATA(cmsg), &info, sizeof info);
    for (;;) {
        if (::sendmsg(fd, &msg, MSG_DONTROUTE | MSG_NOSIGNAL) >= 0)
            return WsaError::None;
        if (errno != EINTR)
            return failDatagram(errno);
    }
}

} // namespace

std::vector<NetworkCard> networkCards()
{
    std::vector<NetworkCard> cards;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        setLastError(fromErrno(errno));
        return cards;
    }
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_name || !i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP))
            continue;
        NetworkCard card;
        card.name = i->ifa_name;
        card.index = ::if_nametoindex(i->ifa_name);
        card.address = addressOf(i->ifa_addr);
        card.netmask = addressOf(i->ifa_netmask);
        card.loopback = (i->ifa_flags & IFF_LOOPBACK) != 0;
        card.canBroadcast = (i->ifa_flags & IFF_BROADCAST) != 0 && !card.loopback;
        if (card.index != 0)
            cards.push_back(std::move(card));
    }
    ::freeifaddrs(list);
    return cards;
}

Result<std::size_t> broadcastOnEveryCard(Socket& socket, const void* data, std::size_t size, std::uint16_t port,
                                         const std::vector<std::string>& onlyCards)
{
    if (!socket.isOpen())
        return {0, failWith(WsaError::NotSocket)};
    const Endpoint everyone{Ipv4Address::broadcast(), port};

    std::vector<unsigned> indexes; // one copy per card, whatever number of addresses it has
    for (const NetworkCard& card : networkCards()) {
        if (!card.canBroadcast)
            continue;
        if (!onlyCards.empty() && std::find(onlyCards.begin(), onlyCards.end(), card.name) == onlyCards.end())
            continue;
        if (std::find(indexes.begin(), indexes.end(), card.index) == indexes.end())
            indexes.push_back(card.index);
    }

    if (indexes.empty()) {
        // A named card that is down, missing or cannot broadcast: nothing is sent anywhere else.
        if (!onlyCards.empty())
            return {0, failWith(WsaError::NetworkDown)};
        const auto sent = socket.sendTo(data, size, everyone, MsgDontRoute);
        return {sent ? std::size_t{1} : std::size_t{0}, sent.error};
    }

    const sockaddr_in to = toSockaddr(everyone);
    std::size_t taken = 0;
    WsaError last = WsaError::None;
    for (unsigned index : indexes) {
        const WsaError error = sendOutOfCard(socket.handle(), data, size, to, index);
        if (error == WsaError::None)
            ++taken;
        else
            last = error;
    }
    if (taken == 0)
        return {0, last};
    return {taken, WsaError::None};
}

Status reportArrivals(Socket& socket)
{
    const int on = 1;
    return socket.setRawOption(IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
}

Result<std::size_t> recvFromWithArrival(Socket& socket, void* buffer, std::size_t size, Endpoint* from,
                                        Arrival* arrival, int flags)
{
    if (!socket.isOpen())
        return {0, failWith(WsaError::NotSocket)};
    // MSG_TRUNC gives a datagram's real length, which tells one that did not fit (see Socket::recvFrom).
    const bool datagram = socket.type() == SocketType::Datagram;
    for (;;) {
        sockaddr_in sa{};
        iovec iov{buffer, size};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
        msghdr msg{};
        msg.msg_name = &sa;
        msg.msg_namelen = sizeof sa;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(socket.handle(), &msg, flags | (datagram ? MSG_TRUNC : 0));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return {0, datagram ? failDatagram(errno) : failWith(fromErrno(errno))};
        }
        if (from && msg.msg_namelen >= sizeof sa && sa.sin_family == AF_INET)
            *from = {Ipv4Address::fromNetworkOrder(sa.sin_addr.s_addr), ntohs(sa.sin_port)};
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); arrival && c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_PKTINFO)
                continue;
            in_pktinfo info{};
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            // ipi_spec_dst is the local address of the datagram: its destination for one sent to
            // this computer, the receiving card's address for a broadcast.
            arrival->localAddress = Ipv4Address::fromNetworkOrder(info.ipi_spec_dst.s_addr);
            arrival->cardIndex = static_cast<unsigned>(info.ipi_ifindex);
        }
        if (datagram && static_cast<std::size_t>(n) > size)
            return {size, failWith(WsaError::MessageSize)};
        return {static_cast<std::size_t>(n), WsaError::None};
    }
}

} // namespace net
