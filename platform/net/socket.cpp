#include "platform/net/socket.h"

#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
// The kernel's own header: the C library's tcp_info lacks the byte counters.
#include <linux/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace net {

static_assert(MsgOutOfBand == MSG_OOB && MsgPeek == MSG_PEEK && MsgDontRoute == MSG_DONTROUTE);

namespace {

// Records the failure of the call that just set errno and returns its code.
WsaError fail(int err)
{
    const WsaError code = fromErrno(err);
    setLastError(code);
    return code;
}

// NOTE: Linux reports the ICMP "port unreachable" that answers a datagram of a connected datagram
// socket as ECONNREFUSED on its next call; the Windows Sockets number for that is 10054.
WsaError failDatagram(int err)
{
    return fail(err == ECONNREFUSED ? ECONNRESET : err);
}

WsaError failWith(WsaError code)
{
    setLastError(code);
    return code;
}

sockaddr_in toSockaddr(const Endpoint& endpoint)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(endpoint.port);
    sa.sin_addr.s_addr = endpoint.address.networkOrder();
    return sa;
}

Endpoint fromSockaddr(const sockaddr_in& sa)
{
    return {Ipv4Address::fromNetworkOrder(sa.sin_addr.s_addr), ntohs(sa.sin_port)};
}

struct OptionName {
    int level;
    int name;
};

OptionName optionName(SocketOption option)
{
    switch (option) {
    case SocketOption::Broadcast:
        return {SOL_SOCKET, SO_BROADCAST};
    case SocketOption::KeepAlive:
        return {SOL_SOCKET, SO_KEEPALIVE};
    case SocketOption::ReuseAddress:
        return {SOL_SOCKET, SO_REUSEADDR};
    case SocketOption::NoDelay:
        return {IPPROTO_TCP, TCP_NODELAY};
    case SocketOption::OutOfBandInline:
        return {SOL_SOCKET, SO_OOBINLINE};
    case SocketOption::ReceiveBuffer:
        return {SOL_SOCKET, SO_RCVBUF};
    case SocketOption::SendBuffer:
        return {SOL_SOCKET, SO_SNDBUF};
    }
    return {SOL_SOCKET, 0};
}

// Waits until a connect interrupted by a signal has finished and gives its outcome: the kernel
// goes on connecting, so calling connect again would only answer "already in progress".
WsaError finishInterruptedConnect(int fd)
{
    pollfd pfd{fd, POLLOUT, 0};
    for (;;) {
        const int n = ::poll(&pfd, 1, -1);
        if (n >= 0)
            break;
        if (errno != EINTR)
            return fromErrno(errno);
    }
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        return fromErrno(errno);
    return fromErrno(err);
}

// Whether the stream on this descriptor was ever connected: the peer's acknowledgement of the SYN
// counts one byte, which a connect that never got an answer (or got a reset) does not have.
bool streamWasConnected(int fd)
{
    tcp_info info{};
    socklen_t len = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0)
        return false;
    return info.tcpi_bytes_acked > 0;
}

// NOTE: the platform keeps a port whose last connection waits in TIME_WAIT free for a new bind;
// Linux refuses it unless both the old socket and the new one carry SO_REUSEADDR. So a stream is
// marked just before it is closed (its TIME_WAIT inherits the mark) and a bind that meets such a
// port tries again with the mark, then clears it: a live socket on the port, which never carries
// the mark, still refuses the bind, as it does on the platform.
void markPortReusable(int fd)
{
    const int on = 1;
    (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

void closeDescriptor(int fd, SocketType type)
{
    if (type == SocketType::Stream)
        markPortReusable(fd);
    ::close(fd);
}

} // namespace

Socket::Socket(int fd) noexcept : m_fd(fd)
{
    if (m_fd >= 0) {
        int type = 0;
        socklen_t len = sizeof type;
        if (::getsockopt(m_fd, SOL_SOCKET, SO_TYPE, &type, &len) == 0 && type == SOCK_DGRAM)
            m_type = SocketType::Datagram;
        // An accepted stream comes connected.
        noteIfConnected();
    }
}

bool Socket::noteIfConnected() noexcept
{
    if (m_type != SocketType::Stream)
        return false;
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    if (::getpeername(m_fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0)
        return false;
    m_connected = true;
    return true;
}

Socket::~Socket()
{
    if (m_fd >= 0)
        closeDescriptor(m_fd, m_type);
}

Socket::Socket(Socket&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_type(other.m_type)
    , m_reuseAddress(other.m_reuseAddress)
    , m_sendShut(other.m_sendShut)
    , m_connected(other.m_connected)
{
}

Socket& Socket::operator=(Socket&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            closeDescriptor(m_fd, m_type);
        m_fd = std::exchange(other.m_fd, -1);
        m_type = other.m_type;
        m_reuseAddress = other.m_reuseAddress;
        m_sendShut = other.m_sendShut;
        m_connected = other.m_connected;
    }
    return *this;
}

Result<Socket> Socket::create(SocketType type)
{
    const int sockType = type == SocketType::Datagram ? SOCK_DGRAM : SOCK_STREAM;
    const int fd = ::socket(AF_INET, sockType | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {Socket(), fail(errno)};
    Socket socket;
    socket.m_fd = fd;
    socket.m_type = type;
    return {std::move(socket), WsaError::None};
}

int Socket::release() noexcept { return std::exchange(m_fd, -1); }

Status Socket::bind(const Endpoint& local)
{
    if (m_fd < 0)
        return {failWith(WsaError::NotSocket)};
    const sockaddr_in sa = toSockaddr(local);
    if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0)
        return {};
    const int err = errno;
    if (err != EADDRINUSE || m_type != SocketType::Stream || m_reuseAddress)
        return {fail(err)};
    // A port left in TIME_WAIT by an earlier stream of ours (see markPortReusable).
    markPortReusable(m_fd);
    const bool bound = ::bind(m_fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
    const int off = 0;
    (void)::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &off, sizeof off);
    if (!bound)
        return {fail(err)};
    return {};
}

Status Socket::connect(const Endpoint& peer)
{
    if (m_fd < 0)
        return {failWith(WsaError::NotSocket)};
    // NOTE: Linux takes 0.0.0.0 as this computer; the platform refuses it as a peer.
    if (peer.address == Ipv4Address::any())
        return {failWith(WsaError::AddressNotAvailable)};
    const bool stream = m_type == SocketType::Stream;
    if (stream) {
        // NOTE: Linux lets the first connect on a stream that a non-blocking connect has connected
        // succeed once more; the platform says "already connected".
        if (noteIfConnected())
            return {failWith(WsaError::IsConnected)};
    }
    const sockaddr_in sa = toSockaddr(peer);
    if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) {
        m_connected = stream;
        return {};
    }
    // NOTE: after a non-blocking connect has failed, Linux answers the next connect with
    // ECONNABORTED and only then makes the socket unconnected again; the platform passes a second
    // attempt on as it is. So the attempt is made once more.
    if (stream && errno == ECONNABORTED) {
        if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) {
            m_connected = true;
            return {};
        }
    }
    if (errno != EINTR)
        return {fail(errno)};
    // A non-blocking socket was never put to sleep, so EINTR only reaches a blocking one.
    const WsaError code = finishInterruptedConnect(m_fd);
    if (code != WsaError::None)
        return {failWith(code)};
    m_connected = stream;
    return {};
}

Result<std::size_t> Socket::send(const void* data, std::size_t size, int flags)
{
    if (m_fd < 0)
        return {0, failWith(WsaError::NotSocket)};
    for (;;) {
        const ssize_t n = ::send(m_fd, data, size, flags | MSG_NOSIGNAL);
        if (n >= 0)
            return {static_cast<std::size_t>(n), WsaError::None};
        if (errno == EINTR)
            continue;
        const int err = errno;
        if (m_type == SocketType::Datagram) {
            // NOTE: a datagram socket without a recorded peer is "not connected" on the platform;
            // Linux asks for a destination address instead.
            return {0, err == EDESTADDRREQ ? failWith(WsaError::NotConnected) : failDatagram(err)};
        }
        // NOTE: Linux gives EPIPE for every stream that cannot send; the platform tells a socket
        // this side shut down, a connection the peer reset and a socket never connected apart.
        if (err == EPIPE) {
            if (m_sendShut)
                return {0, failWith(WsaError::Shutdown)};
            const bool wasConnected = m_connected || streamWasConnected(m_fd);
            return {0, failWith(wasConnected ? WsaError::ConnectionReset : WsaError::NotConnected)};
        }
        return {0, fail(err)};
    }
}

Result<std::size_t> Socket::sendTo(const void* data, std::size_t size, const Endpoint& to, int flags)
{
    if (m_fd < 0)
        return {0, failWith(WsaError::NotSocket)};
    if (m_type == SocketType::Datagram && to.address == Ipv4Address::any())
        return {0, failWith(WsaError::AddressNotAvailable)}; // as connect() does
    const sockaddr_in sa = toSockaddr(to);
    for (;;) {
        const ssize_t n = ::sendto(m_fd, data, size, flags | MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&sa),
                                   sizeof sa);
        if (n >= 0)
            return {static_cast<std::size_t>(n), WsaError::None};
        if (errno != EINTR)
            return {0, m_type == SocketType::Datagram ? failDatagram(errno) : fail(errno)};
    }
}

Result<std::size_t> Socket::recv(void* buffer, std::size_t size, int flags)
{
    return recvFrom(buffer, size, nullptr, flags);
}

Result<std::size_t> Socket::recvFrom(void* buffer, std::size_t size, Endpoint* from, int flags)
{
    if (m_fd < 0)
        return {0, failWith(WsaError::NotSocket)};
    // On a datagram socket MSG_TRUNC makes the call give the datagram's real length, which tells a
    // datagram that did not fit. On a stream it would discard data, so it is used there never.
    const bool datagram = m_type == SocketType::Datagram;
    const int sysFlags = flags | (datagram ? MSG_TRUNC : 0);
    for (;;) {
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        const ssize_t n = from ? ::recvfrom(m_fd, buffer, size, sysFlags, reinterpret_cast<sockaddr*>(&sa), &len)
                               : ::recv(m_fd, buffer, size, sysFlags);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return {0, datagram ? failDatagram(errno) : fail(errno)};
        }
        if (from && len >= sizeof sa && sa.sin_family == AF_INET)
            *from = fromSockaddr(sa);
        if (datagram && static_cast<std::size_t>(n) > size)
            return {size, failWith(WsaError::MessageSize)};
        return {static_cast<std::size_t>(n), WsaError::None};
    }
}

Status Socket::setOption(SocketOption option, int value)
{
    const OptionName o = optionName(option);
    const Status st = setRawOption(o.level, o.name, &value, sizeof value);
    if (st && option == SocketOption::ReuseAddress)
        m_reuseAddress = value != 0;
    return st;
}

Result<int> Socket::option(SocketOption option) const
{
    if (m_fd < 0)
        return {0, failWith(WsaError::NotSocket)};
    const OptionName o = optionName(option);
    int value = 0;
    socklen_t len = sizeof value;
    if (::getsockopt(m_fd, o.level, o.name, &value, &len) != 0)
        return {0, fail(errno)};
    return {value, WsaError::None};
}

Status Socket::setRawOption(int level, int name, const void* value, unsigned length)
{
    if (m_fd < 0)
        return {failWith(WsaError::NotSocket)};
    if (::setsockopt(m_fd, level, name, value, length) != 0)
        return {fail(errno)};
    return {};
}

Status Socket::setBlocking(bool blocking)
{
    if (m_fd < 0)
        return {failWith(WsaError::NotSocket)};
    int nonBlocking = blocking ? 0 : 1;
    if (::ioctl(m_fd, FIONBIO, &nonBlocking) != 0)
        return {fail(errno)};
    return {};
}

Result<bool> Socket::isBlocking() const
{
    if (m_fd < 0)
        return {false, failWith(WsaError::NotSocket)};
    const int fl = ::fcntl(m_fd, F_GETFL);
    if (fl < 0)
        return {false, fail(errno)};
    return {(fl & O_NONBLOCK) == 0, WsaError::None};
}

Result<Endpoint> Socket::boundName() const
{
    if (m_fd < 0)
        return {{}, failWith(WsaError::NotSocket)};
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        return {{}, fail(errno)};
    return {fromSockaddr(sa), WsaError::None};
}

Result<Endpoint> Socket::peerName() const
{
    if (m_fd < 0)
        return {{}, failWith(WsaError::NotSocket)};
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getpeername(m_fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        return {{}, fail(errno)};
    return {fromSockaddr(sa), WsaError::None};
}

Result<WsaError> Socket::takePendingError()
{
    if (m_fd < 0)
        return {WsaError::None, failWith(WsaError::NotSocket)};
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        return {WsaError::None, fail(errno)};
    if (err == 0)
        noteIfConnected();
    return {fromErrno(err), WsaError::None};
}

Result<std::size_t> Socket::bytesAvailable() const
{
    if (m_fd < 0)
        return {0, failWith(WsaError::NotSocket)};
    int count = 0;
    if (::ioctl(m_fd, FIONREAD, &count) != 0)
        return {0, fail(errno)};
    return {static_cast<std::size_t>(count < 0 ? 0 : count), WsaError::None};
}

Result<bool> Socket::atOutOfBandMark() const
{
    if (m_fd < 0)
        return {false, failWith(WsaError::NotSocket)};
    int atMark = 0;
    if (::ioctl(m_fd, SIOCATMARK, &atMark) != 0)
        return {false, fail(errno)};
    return {atMark != 0, WsaError::None};
}

Status Socket::shutdown(ShutdownHow how)
{
    if (m_fd < 0)
        return {failWith(WsaError::NotSocket)};
    const int sysHow = how == ShutdownHow::Receive ? SHUT_RD : how == ShutdownHow::Send ? SHUT_WR : SHUT_RDWR;
    if (::shutdown(m_fd, sysHow) != 0)
        return {fail(errno)};
    if (how != ShutdownHow::Receive)
        m_sendShut = true;
    return {};
}

Status Socket::close()
{
    if (m_fd < 0)
        return {failWith(WsaError::NotSocket)};
    // NOTE: close() is not retried on EINTR: Linux has released the descriptor already, and a retry
    // could close one that another thread has just been given.
    const int fd = std::exchange(m_fd, -1);
    m_sendShut = false;
    m_connected = false;
    if (m_type == SocketType::Stream)
        markPortReusable(fd);
    if (::close(fd) != 0 && errno != EINTR)
        return {fail(errno)};
    return {};
}

} // namespace net
