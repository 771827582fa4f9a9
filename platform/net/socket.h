#pragma once
// Socket: an IPv4 BSD socket that owns its descriptor and speaks Windows Sockets error numbers.
// Every call returns its error, and a failing call also sets lastError(). Signals (EINTR) are
// handled inside; callers never see them.
#include "platform/base/ipv4.h"
#include "platform/net/wsaerror.h"

#include <cstddef>
#include <cstdint>

namespace net {

// The numbers are those of the platform's SOCK_STREAM and SOCK_DGRAM (1, 2).
enum class SocketType : int { Stream = 1, Datagram = 2 };

// Flags of send and receive; the values are the same on both platforms.
inline constexpr int MsgOutOfBand = 0x1; // urgent data (MSG_OOB)
inline constexpr int MsgPeek = 0x2;      // look without taking (MSG_PEEK)
inline constexpr int MsgDontRoute = 0x4; // stay on the local segment (MSG_DONTROUTE)

enum class SocketOption {
    Broadcast,    // SOL_SOCKET SO_BROADCAST
    KeepAlive,    // SOL_SOCKET SO_KEEPALIVE
    ReuseAddress, // SOL_SOCKET SO_REUSEADDR
    NoDelay,      // IPPROTO_TCP TCP_NODELAY
    OutOfBandInline, // SOL_SOCKET SO_OOBINLINE
    ReceiveBuffer,   // SOL_SOCKET SO_RCVBUF
    SendBuffer,      // SOL_SOCKET SO_SNDBUF
};

enum class ShutdownHow { Receive, Send, Both };

class Socket {
public:
    Socket() noexcept = default; // holds no socket
    // Takes ownership of an open socket descriptor.
    explicit Socket(int fd) noexcept;
    ~Socket();
    Socket(Socket&& other) noexcept;
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // A new IPv4 socket (protocol 0, close-on-exec), blocking.
    static Result<Socket> create(SocketType type);

    bool isOpen() const noexcept { return m_fd >= 0; }
    int handle() const noexcept { return m_fd; } // -1 when none
    SocketType type() const noexcept { return m_type; }
    // Gives up ownership: the caller closes the descriptor. The object holds no socket afterwards.
    int release() noexcept;

    // A stream port that an earlier stream left in TIME_WAIT can be bound again; one that a live
    // socket holds gives AddressInUse.
    Status bind(const Endpoint& local);
    // Stream: connects; on a non-blocking socket a connection under way gives WouldBlock and its
    // outcome is read later with takePendingError(). A stream that is connected gives IsConnected;
    // one whose earlier attempt failed tries again. Datagram: records the peer. The peer 0.0.0.0
    // gives AddressNotAvailable.
    Status connect(const Endpoint& peer);

    // Bytes sent. Never raises SIGPIPE. A stream that cannot send gives Shutdown after this side's
    // shutdown(), ConnectionReset after the peer reset it and NotConnected when it never was
    // connected; a datagram socket without a recorded peer gives NotConnected.
    Result<std::size_t> send(const void* data, std::size_t size, int flags = 0);
    Result<std::size_t> sendTo(const void* data, std::size_t size, const Endpoint& to, int flags = 0);
    // Bytes read. On a stream 0 means the peer closed; on a datagram socket 0 is an empty datagram.
    // A datagram longer than size fills the buffer and gives MessageSize with value == size; the
    // rest of the datagram is lost. A connected datagram socket whose peer port is closed gives
    // ConnectionReset (10054), as on the platform, where Linux says "refused".
    Result<std::size_t> recv(void* buffer, std::size_t size, int flags = 0);
    Result<std::size_t> recvFrom(void* buffer, std::size_t size, Endpoint* from, int flags = 0);

    Status setOption(SocketOption option, int value);
    Result<int> option(SocketOption option) const;
    // Raw setsockopt/getsockopt for what the enum above does not name.
    Status setRawOption(int level, int name, const void* value, unsigned length);

    // Blocking mode, as FIONBIO switches it (the opposite sense: blocking = !nonBlocking).
    Status setBlocking(bool blocking);
    Result<bool> isBlocking() const;

    Result<Endpoint> boundName() const; // getsockname
    Result<Endpoint> peerName() const;  // getpeername

    // The pending error of the socket (SO_ERROR), taken and cleared; value None when there is none.
    // It is also how a connect under way is seen to have succeeded.
    Result<WsaError> takePendingError();
    // Bytes waiting to be read (FIONREAD); on a datagram socket the size of the next datagram.
    Result<std::size_t> bytesAvailable() const;
    // Whether the read position is at the urgent mark (SIOCATMARK).
    Result<bool> atOutOfBandMark() const;

    Status shutdown(ShutdownHow how);
    // Closes the descriptor; the object holds no socket afterwards. NotSocket when there was none.
    Status close();

private:
    bool noteIfConnected() noexcept; // true, and remembered, when the stream has a peer now

    int m_fd = -1;
    SocketType m_type = SocketType::Stream;
    bool m_reuseAddress = false; // the owner asked for SO_REUSEADDR itself
    bool m_sendShut = false;     // shutdown() has ended this side's sending
    bool m_connected = false;    // the stream has been connected (it may since have been reset)
};

} // namespace net
