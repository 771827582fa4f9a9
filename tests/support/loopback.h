#pragma once
// Loopback addresses as the plain socket calls take them, for peers the tests make themselves.
#include <arpa/inet.h>
#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>

namespace testsupport {

// 127.0.0.<host> at the port (0: the system chooses one when the socket is bound).
inline sockaddr_in loopback(std::uint16_t port = 0, std::uint8_t host = 1)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl((INADDR_LOOPBACK & 0xFFFFFF00u) | host);
    return a;
}

// The local port a socket is bound to; 0 when it is not.
inline std::uint16_t boundPort(int fd)
{
    sockaddr_in a{};
    socklen_t length = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0)
        return 0;
    return ntohs(a.sin_port);
}

} // namespace testsupport
