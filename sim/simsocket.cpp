/*
 * Wraps POSIX IPv4 socket calls in a move-only owner of one descriptor. Every socket it opens or
 * accepts is non-blocking and close-on-exec. Each call that a signal can interrupt is repeated on
 * EINTR through one helper. Results come back as the system gives them, so callers read errno
 * after a failure. sendPending builds a resumable send on top of send, keeping its progress in an
 * offset the caller holds.
 */
#include "sim/simsocket.h"

#include "platform/base/ipv4.h"

#include <arpa/inet.h>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace tarnex::sim {

namespace {

// Repeats call while it returns a negative value with errno EINTR. Any other result, success or
// failure, is returned at once with errno as the call left it.
template <typename Call>
auto retryOnInterrupt(Call call) noexcept
{
    decltype(call()) result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

} // namespace

// Closes the descriptor already held before taking the other's. It leaves other at -1 so its
// destructor closes nothing. The self check keeps a self-move from closing the descriptor it would
// keep.
SimSocket& SimSocket::operator=(SimSocket&& other) noexcept
{
    if (this != &other) {
        close();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

SimSocket SimSocket::open(int type) noexcept
{
    // OR-ing the flags into type creates the descriptor with both set. A failing socket call
    // returns -1, which makes an invalid SimSocket.
    return SimSocket(::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
}

void SimSocket::close() noexcept
{
    if (m_fd >= 0) {
        // NOTE: close() is not retried on EINTR on Linux: the descriptor is gone either way.
        ::close(m_fd);
        m_fd = -1;
    }
}

bool SimSocket::setOption(int level, int name, int value) noexcept
{
    return ::setsockopt(m_fd, level, name, &value, sizeof value) == 0;
}

bool SimSocket::bind(const sockaddr_in& address) noexcept
{
    return ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool SimSocket::listen(int backlog) noexcept
{
    return ::listen(m_fd, backlog) == 0;
}

std::uint16_t SimSocket::localPort() const noexcept
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    // After binding to port 0 this reads back the port the system picked. A failed lookup reports
    // 0.
    if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

SimSocket SimSocket::accept(sockaddr_in& peer) noexcept
{
    socklen_t length = sizeof peer;
    // accept4 gives the connection the same flags as open. With nothing waiting it fails with
    // EAGAIN, and the result is an invalid socket.
    const int fd = retryOnInterrupt([&] {
        return ::accept4(m_fd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    });
    return SimSocket(fd);
}

ssize_t SimSocket::receive(void* buffer, std::size_t size) noexcept
{
    return retryOnInterrupt([&] { return ::recv(m_fd, buffer, size, 0); });
}

ssize_t SimSocket::send(const void* data, std::size_t size) noexcept
{
    // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE.
    return retryOnInterrupt([&] { return ::send(m_fd, data, size, MSG_NOSIGNAL); });
}

bool SimSocket::sendPending(const void* data, std::size_t size, std::size_t& pos) noexcept
{
    // Example: size 10, pos 0, send takes 6 and then fails with EAGAIN. pos ends at 6 and the
    // result is true, so a later call sends the last 4.
    while (pos < size) {
        const ssize_t n = send(static_cast<const char*>(data) + pos, size - pos);
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK;
        pos += static_cast<std::size_t>(n);
    }
    return true;
}

ssize_t SimSocket::receiveFrom(void* buffer, std::size_t size, sockaddr_in& peer, bool& truncated) noexcept
{
    iovec part{buffer, size};
    msghdr message{};
    message.msg_name = &peer;
    message.msg_namelen = sizeof peer;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    // recvmsg is used because msg_flags reports MSG_TRUNC when the datagram was longer than size.
    // n is then the byte count that fit.
    const ssize_t n = retryOnInterrupt([&] { return ::recvmsg(m_fd, &message, 0); });
    truncated = n >= 0 && (message.msg_flags & MSG_TRUNC) != 0;
    return n;
}

ssize_t SimSocket::sendTo(const void* data, std::size_t size, const sockaddr_in& peer) noexcept
{
    return retryOnInterrupt([&] {
        return ::sendto(m_fd, data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    });
}

std::string describePeer(const sockaddr_in& address)
{
    // Both fields are in network order. The port is converted here, while the address goes to
    // fromNetworkOrder unchanged.
    return net::Endpoint{net::Ipv4Address::fromNetworkOrder(address.sin_addr.s_addr), ntohs(address.sin_port)}.toString();
}

} // namespace tarnex::sim
