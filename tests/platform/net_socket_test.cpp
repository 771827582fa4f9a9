// Socket on loopback: binding, names, datagrams (empty and too long), errors as Windows Sockets numbers.
#include "platform/net/socket.h"
#include "tests/support/loopback.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <netinet/in.h>
#include <unistd.h>
#include <vector>
#include <poll.h>
#include <string>
#include <sys/socket.h>

namespace {

using net::Endpoint;
using net::Ipv4Address;
using net::Socket;
using net::SocketType;
using net::WsaError;

// Creates a socket of the given type; a failed create is recorded with its numeric Windows Sockets
// code but the test goes on, and the returned value is whatever the result holds.
Socket make(SocketType type)
{
    auto created = Socket::create(type);
    EXPECT_TRUE(created) << net::toInt(created.error);
    return std::move(created.value);
}

// A socket bound to 127.0.0.1 on a port the system chose, and that port.
Socket boundLoopback(SocketType type, std::uint16_t* port)
{
    // Binding to port 0 asks the system to pick a free port, and the port is only known after
    // reading the bound name back. If the read-back fails, the port still gets written, from
    // whatever the failed result holds.
    Socket s = make(type);
    EXPECT_TRUE(s.bind({Ipv4Address::loopback(), 0}));
    auto name = s.boundName();
    EXPECT_TRUE(name);
    *port = name.value.port;
    return s;
}

// True only when poll reports exactly one ready descriptor. A timeout (0) or a poll error (-1)
// gives false, and the 5 second default keeps a broken test from hanging forever.
bool waitReadable(const Socket& s, int timeoutMs = 5000)
{
    pollfd pfd{s.handle(), POLLIN, 0};
    return ::poll(&pfd, 1, timeoutMs) == 1;
}

// Moving transfers the descriptor, so only b may close it. A second close on the already closed b
// reports NotSocket both in its result and in the per-thread last error.
TEST(Socket, IsMoveOnlyAndClosesOnce)
{
    Socket a = make(SocketType::Datagram);
    const int fd = a.handle();
    ASSERT_GE(fd, 0);
    Socket b = std::move(a);
    EXPECT_FALSE(a.isOpen());
    EXPECT_EQ(b.handle(), fd);
    EXPECT_EQ(b.type(), SocketType::Datagram);
    EXPECT_TRUE(b.close());
    EXPECT_FALSE(b.isOpen());
    const auto again = b.close();
    EXPECT_EQ(again.error, WsaError::NotSocket);
    EXPECT_EQ(net::lastError(), WsaError::NotSocket);
}

// A default-constructed Socket holds no descriptor. Every call on it fails with NotSocket before
// anything reaches the system.
TEST(Socket, CallsWithoutASocketGiveNotSocket)
{
    Socket none;
    char buffer[4];
    EXPECT_EQ(none.bind({}).error, WsaError::NotSocket);
    EXPECT_EQ(none.recv(buffer, sizeof buffer).error, WsaError::NotSocket);
    EXPECT_EQ(none.setBlocking(false).error, WsaError::NotSocket);
    EXPECT_EQ(none.setOption(net::SocketOption::KeepAlive, 1).error, WsaError::NotSocket);
    EXPECT_EQ(none.boundName().error, WsaError::NotSocket);
}

// release() hands out the raw descriptor and leaves udp closed. The adopting socket is given only
// an int, so it has to learn the Datagram type from the descriptor itself.
TEST(Socket, AdoptedDescriptorKnowsItsType)
{
    Socket udp = make(SocketType::Datagram);
    Socket adopted(udp.release());
    EXPECT_FALSE(udp.isOpen());
    EXPECT_EQ(adopted.type(), SocketType::Datagram);
}

// After binding to port 0, the read-back name carries a nonzero port and the loopback address that
// was bound.
TEST(Socket, BoundNameGivesTheChosenPort)
{
    std::uint16_t port = 0;
    Socket s = boundLoopback(SocketType::Stream, &port);
    EXPECT_NE(port, 0);
    auto name = s.boundName();
    ASSERT_TRUE(name);
    EXPECT_EQ(name.value.address, Ipv4Address::loopback());
}

// The first socket holds the port, so the second bind fails. 10048 is the number the errno table
// pairs with EADDRINUSE.
TEST(Socket, BindOnATakenPortGivesAddressInUse)
{
    std::uint16_t port = 0;
    Socket first = boundLoopback(SocketType::Datagram, &port);
    Socket second = make(SocketType::Datagram);
    const auto st = second.bind({Ipv4Address::loopback(), port});
    EXPECT_EQ(st.error, WsaError::AddressInUse);
    EXPECT_EQ(net::toInt(net::lastError()), 10048);
}

// The probe's scope closes it, so the port was free a moment ago and nobody listens on it. The
// blocking connect is refused with 10061, which is ECONNREFUSED in the errno table.
TEST(Socket, BlockingConnectToAClosedPortIsRefused)
{
    // A port that was just free: bound, read back and released again.
    std::uint16_t port = 0;
    { Socket probe = boundLoopback(SocketType::Stream, &port); }
    Socket s = make(SocketType::Stream);
    const auto st = s.connect({Ipv4Address::loopback(), port});
    EXPECT_EQ(net::toInt(st.error), 10061);
}

// On loopback a non-blocking connect may either report refusal at once or return WouldBlock
// (EINPROGRESS maps to 10035). Both outcomes are accepted, and in the second case the refusal is
// read after the socket becomes writable.
TEST(Socket, NonBlockingConnectIsUnderWayThenReportsItsOutcome)
{
    std::uint16_t port = 0;
    { Socket probe = boundLoopback(SocketType::Stream, &port); }
    Socket s = make(SocketType::Stream);
    ASSERT_TRUE(s.setBlocking(false));
    EXPECT_EQ(s.isBlocking().value, false);
    const auto st = s.connect({Ipv4Address::loopback(), port});
    if (st.error == WsaError::WouldBlock) {
        pollfd pfd{s.handle(), POLLOUT, 0};
        ASSERT_EQ(::poll(&pfd, 1, 5000), 1);
        // Once poll reports writable, the connect has finished, and its outcome is read as the
        // socket's pending error.
        auto pending = s.takePendingError();
        ASSERT_TRUE(pending);
        EXPECT_EQ(pending.value, WsaError::ConnectionRefused);
    } else {
        EXPECT_EQ(st.error, WsaError::ConnectionRefused);
    }
}

// The socket is bound but nothing was sent to it. A non-blocking read therefore fails with 10035
// and leaves WouldBlock as the thread's last error.
TEST(Socket, NonBlockingReadWithNothingThereWouldBlock)
{
    std::uint16_t port = 0;
    Socket s = boundLoopback(SocketType::Datagram, &port);
    ASSERT_TRUE(s.setBlocking(false));
    char buffer[8];
    const auto r = s.recv(buffer, sizeof buffer);
    EXPECT_EQ(net::toInt(r.error), 10035);
    EXPECT_EQ(net::lastError(), WsaError::WouldBlock);
}

// tx is bound before sending so that its port is known. The sender address filled in by recvFrom
// can then be compared exactly, and sendTo reports the full byte count.
TEST(Socket, DatagramRoundTripTellsTheSender)
{
    std::uint16_t rxPort = 0, txPort = 0;
    Socket rx = boundLoopback(SocketType::Datagram, &rxPort);
    Socket tx = boundLoopback(SocketType::Datagram, &txPort);
    const std::string text = "VORKA";
    auto sent = tx.sendTo(text.data(), text.size(), {Ipv4Address::loopback(), rxPort}, net::MsgDontRoute);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent.value, text.size());
    ASSERT_TRUE(waitReadable(rx));
    char buffer[64];
    Endpoint from;
    auto got = rx.recvFrom(buffer, sizeof buffer, &from);
    ASSERT_TRUE(got);
    EXPECT_EQ(std::string(buffer, got.value), text);
    EXPECT_EQ(from, (Endpoint{Ipv4Address::loopback(), txPort}));
}

// A zero-length datagram still makes the socket readable, and the read succeeds with 0 bytes. Here
// 0 is a real message, not an end of stream.
TEST(Socket, EmptyDatagramIsAValidRead)
{
    std::uint16_t rxPort = 0, txPort = 0;
    Socket rx = boundLoopback(SocketType::Datagram, &rxPort);
    Socket tx = boundLoopback(SocketType::Datagram, &txPort);
    ASSERT_TRUE(tx.sendTo("", 0, {Ipv4Address::loopback(), rxPort}));
    ASSERT_TRUE(waitReadable(rx));
    char buffer[16];
    auto got = rx.recv(buffer, sizeof buffer);
    EXPECT_TRUE(got);
    EXPECT_EQ(got.value, 0u);
}

// A 1500-byte datagram is read into a 1024-byte buffer. The read fails with MessageSize (10040)
// yet reports the 1024 bytes it filled. "next" is queued before reading so the second read can
// show that the truncated rest was dropped.
TEST(Socket, DatagramLongerThanTheBufferGivesMessageSize)
{
    std::uint16_t rxPort = 0, txPort = 0;
    Socket rx = boundLoopback(SocketType::Datagram, &rxPort);
    Socket tx = boundLoopback(SocketType::Datagram, &txPort);
    std::string big(1500, 'x');
    big[0] = 'A';
    ASSERT_TRUE(tx.sendTo(big.data(), big.size(), {Ipv4Address::loopback(), rxPort}));
    const std::string next = "next";
    ASSERT_TRUE(tx.sendTo(next.data(), next.size(), {Ipv4Address::loopback(), rxPort}));
    ASSERT_TRUE(waitReadable(rx));
    std::array<char, 1024> buffer{};
    auto got = rx.recv(buffer.data(), buffer.size());
    EXPECT_EQ(net::toInt(got.error), 10040);
    EXPECT_EQ(net::lastError(), WsaError::MessageSize);
    EXPECT_EQ(got.value, buffer.size()); // the part that fitted
    // The 'A' at index 0 shows the filled part is the start of the long datagram.
    EXPECT_EQ(buffer[0], 'A');
    // The rest of the long datagram is gone; the next read gives the next datagram.
    ASSERT_TRUE(waitReadable(rx));
    auto second = rx.recv(buffer.data(), buffer.size());
    ASSERT_TRUE(second);
    EXPECT_EQ(std::string(buffer.data(), second.value), next);
}

// Boundary case: a datagram of exactly the buffer size is not truncated, so the read succeeds with
// all 1024 bytes and no MessageSize.
TEST(Socket, DatagramOfExactlyTheBufferSizeFits)
{
    std::uint16_t rxPort = 0, txPort = 0;
    Socket rx = boundLoopback(SocketType::Datagram, &rxPort);
    Socket tx = boundLoopback(SocketType::Datagram, &txPort);
    const std::string exact(1024, 'y');
    ASSERT_TRUE(tx.sendTo(exact.data(), exact.size(), {Ipv4Address::loopback(), rxPort}));
    ASSERT_TRUE(waitReadable(rx));
    std::array<char, 1024> buffer{};
    auto got = rx.recv(buffer.data(), buffer.size());
    EXPECT_TRUE(got);
    EXPECT_EQ(got.value, 1024u);
}

// Out-of-band data only exists on streams, so a datagram sendTo with MsgOutOfBand fails with
// 10045, the number the table gives EOPNOTSUPP.
TEST(Socket, UrgentDataOnADatagramSocketIsNotSupported)
{
    std::uint16_t rxPort = 0, txPort = 0;
    Socket rx = boundLoopback(SocketType::Datagram, &rxPort);
    Socket tx = boundLoopback(SocketType::Datagram, &txPort);
    auto sent = tx.sendTo("x", 1, {Ipv4Address::loopback(), rxPort}, net::MsgOutOfBand);
    EXPECT_EQ(net::toInt(sent.error), 10045);
}

TEST(Socket, StreamCarriesNormalAndUrgentBytes)
{
    std::uint16_t port = 0;
    Socket listener = boundLoopback(SocketType::Stream, &port);
    // With the listener in the listening state, the blocking connect below completes before accept
    // is called.
    ASSERT_EQ(::listen(listener.handle(), 1), 0);
    Socket client = make(SocketType::Stream);
    ASSERT_TRUE(client.connect({Ipv4Address::loopback(), port}));
    // accept4 returns a plain descriptor, which the Socket adopts and from then on owns.
    Socket server(::accept4(listener.handle(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(server.isOpen());
    ASSERT_TRUE(client.setOption(net::SocketOption::NoDelay, 1));
    EXPECT_EQ(client.option(net::SocketOption::NoDelay).value, 1);
    ASSERT_TRUE(client.setOption(net::SocketOption::KeepAlive, 1));
    EXPECT_EQ(client.option(net::SocketOption::KeepAlive).value, 1);

    ASSERT_TRUE(client.send("abc", 3));
    ASSERT_TRUE(waitReadable(server));
    char buffer[16];
    auto got = server.recv(buffer, sizeof buffer);
    ASSERT_TRUE(got);
    EXPECT_EQ(std::string(buffer, got.value), "abc");

    // One urgent byte is sent. POLLPRI reports its arrival, and only a recv with MsgOutOfBand
    // reads it; the normal read before it has already drained "abc".
    ASSERT_TRUE(client.send("!", 1, net::MsgOutOfBand));
    pollfd pfd{server.handle(), POLLPRI, 0};
    ASSERT_EQ(::poll(&pfd, 1, 5000), 1);
    auto urgent = server.recv(buffer, sizeof buffer, net::MsgOutOfBand);
    ASSERT_TRUE(urgent);
    ASSERT_EQ(urgent.value, 1u);
    EXPECT_EQ(buffer[0], '!');

    // The peer's close reads as 0 bytes; sending to it afterwards fails without a signal.
    ASSERT_TRUE(client.close());
    // After the peer's orderly close, the server becomes readable and recv gives 0 bytes, which a
    // stream uses to mean end of data.
    ASSERT_TRUE(waitReadable(server));
    auto end = server.recv(buffer, sizeof buffer);
    EXPECT_TRUE(end);
    EXPECT_EQ(end.value, 0u);
    // The first sends after the peer closed may still succeed, since the error only comes back
    // once data reaches the closed end. The loop retries up to 50 times and stops at the first
    // error.
    WsaError sendError = WsaError::None;
    for (int i = 0; i < 50 && sendError == WsaError::None; ++i)
        sendError = server.send("zz", 2).error;
    EXPECT_TRUE(sendError == WsaError::Shutdown || sendError == WsaError::ConnectionReset)
        << net::toInt(sendError);
}

// Broadcast is set and read back as 1, while ReuseAddress is only checked to be accepted.
TEST(Socket, BroadcastOptionCanBeSet)
{
    Socket s = make(SocketType::Datagram);
    EXPECT_TRUE(s.setOption(net::SocketOption::Broadcast, 1));
    EXPECT_EQ(s.option(net::SocketOption::Broadcast).value, 1);
    EXPECT_TRUE(s.setOption(net::SocketOption::ReuseAddress, 1));
}

// That a broadcast needs the option (10013 without it) is shown where a card can carry one, in the
// network cards' test.

TEST(Socket, ShutdownUnblocksAReader)
{
    std::uint16_t port = 0;
    Socket listener = boundLoopback(SocketType::Stream, &port);
    ASSERT_EQ(::listen(listener.handle(), 1), 0);
    Socket client = make(SocketType::Stream);
    ASSERT_TRUE(client.connect({Ipv4Address::loopback(), port}));
    // Shutting down both directions on the client means its own read cannot wait for data. The
    // listener never accepts; the connection sits in its backlog.
    ASSERT_TRUE(client.shutdown(net::ShutdownHow::Both));
    char buffer[4];
    auto got = client.recv(buffer, sizeof buffer); // returns at once instead of blocking
    EXPECT_TRUE(got);
    EXPECT_EQ(got.value, 0u);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Where Linux differs from the platform, the socket behaves as the platform does.

namespace {

// A listener on 127.0.0.1 made with plain calls (no SO_REUSEADDR), and its port.
int plainListener(std::uint16_t* port)
{
    // The raw listener uses backlog 4, so several clients can connect without being accepted. It
    // returns -1 if either bind or listen fails.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = testsupport::loopback();
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0)
        return -1;
    *port = testsupport::boundPort(fd);
    return fd;
}

// Writability is what marks a non-blocking connect as finished, whether it succeeded or failed.
bool waitWritable(const Socket& s, int timeoutMs = 5000)
{
    pollfd pfd{s.handle(), POLLOUT, 0};
    return ::poll(&pfd, 1, timeoutMs) == 1;
}

// Whether a plain bind without SO_REUSEADDR is refused on the loopback port.
bool plainBindRefused(std::uint16_t port)
{
    // The && means errno is read only when bind failed. The result is true only for EADDRINUSE:
    // any other failure, or a successful bind, gives false. The probe descriptor is closed either
    // way.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = testsupport::loopback(port);
    const bool refused = ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 && errno == EADDRINUSE;
    ::close(fd);
    return refused;
}

} // namespace

// One non-blocking socket is refused twice and then connects once a listener appears. Each attempt
// accepts either an immediate result or WouldBlock followed by the pending error.
TEST(SocketAsThePlatform, ConnectAfterAFailedNonBlockingConnectIsPassedOnUnchanged)
{
    std::uint16_t port = 0;
    { Socket probe = boundLoopback(SocketType::Stream, &port); }
    Socket s = make(SocketType::Stream);
    ASSERT_TRUE(s.setBlocking(false));
    const auto first = s.connect({Ipv4Address::loopback(), port});
    if (first.error == WsaError::WouldBlock) {
        ASSERT_TRUE(waitWritable(s));
        EXPECT_EQ(s.takePendingError().value, WsaError::ConnectionRefused);
    } else {
        EXPECT_EQ(first.error, WsaError::ConnectionRefused);
    }
    // Nobody listens yet: the second attempt is refused again, not "aborted".
    const auto second = s.connect({Ipv4Address::loopback(), port});
    if (second.error == WsaError::WouldBlock) {
        ASSERT_TRUE(waitWritable(s));
        EXPECT_EQ(s.takePendingError().value, WsaError::ConnectionRefused);
    } else {
        EXPECT_EQ(second.error, WsaError::ConnectionRefused);
    }
    // Now the peer listens and the third attempt connects.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = testsupport::loopback(port);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    const auto third = s.connect({Ipv4Address::loopback(), port});
    EXPECT_TRUE(third || third.error == WsaError::WouldBlock) << net::toInt(third.error);
    ASSERT_TRUE(waitWritable(s));
    // Pending error None after writability means the third connect succeeded, and peerName
    // confirms a peer is recorded.
    EXPECT_EQ(s.takePendingError().value, WsaError::None);
    EXPECT_TRUE(s.peerName());
    ::close(listener);
}

TEST(SocketAsThePlatform, ConnectOnAConnectedStreamIsAlreadyConnected)
{
    std::uint16_t port = 0;
    const int listener = plainListener(&port);
    ASSERT_GE(listener, 0);
    // Blocking, and non-blocking where Linux would let the first repeat pass.
    for (bool blocking : {true, false}) {
        Socket s = make(SocketType::Stream);
        ASSERT_TRUE(s.setBlocking(blocking));
        const auto first = s.connect({Ipv4Address::loopback(), port});
        ASSERT_TRUE(first || first.error == WsaError::WouldBlock);
        ASSERT_TRUE(waitWritable(s));
        const auto again = s.connect({Ipv4Address::loopback(), port});
        EXPECT_EQ(again.error, WsaError::IsConnected) << "blocking " << blocking;
        EXPECT_EQ(net::lastError(), WsaError::IsConnected);
    }
    ::close(listener);
}

TEST(SocketAsThePlatform, AllZerosIsNoPeer)
{
    for (SocketType type : {SocketType::Stream, SocketType::Datagram}) {
        std::uint16_t own = 0;
        Socket s = boundLoopback(type, &own);
        EXPECT_EQ(s.connect({Ipv4Address::any(), 9}).error, WsaError::AddressNotAvailable);
    }
    std::uint16_t port = 0;
    Socket rx = boundLoopback(SocketType::Datagram, &port);
    Socket tx = make(SocketType::Datagram);
    EXPECT_EQ(tx.sendTo("x", 1, {Ipv4Address::any(), port}).error, WsaError::AddressNotAvailable);
    EXPECT_FALSE(waitReadable(rx, 100)); // nothing reached this computer
}

TEST(SocketAsThePlatform, SendOnAStreamThatCannotSendTellsWhy)
{
    // Never connected.
    Socket never = make(SocketType::Stream);
    EXPECT_EQ(never.send("x", 1).error, WsaError::NotConnected);

    // Refused.
    std::uint16_t closed = 0;
    { Socket probe = boundLoopback(SocketType::Stream, &closed); }
    Socket refused = make(SocketType::Stream);
    ASSERT_TRUE(refused.setBlocking(false));
    // If the refusal comes back at once rather than as WouldBlock, the branch is skipped and the
    // send below is checked directly.
    if (refused.connect({Ipv4Address::loopback(), closed}).error == WsaError::WouldBlock) {
        ASSERT_TRUE(waitWritable(refused));
        ASSERT_EQ(refused.takePendingError().value, WsaError::ConnectionRefused);
    }
    EXPECT_EQ(refused.send("x", 1).error, WsaError::NotConnected);

    // Shut down by this side.
    std::uint16_t port = 0;
    const int listener = plainListener(&port);
    Socket shut = make(SocketType::Stream);
    ASSERT_TRUE(shut.connect({Ipv4Address::loopback(), port}));
    // Shutting down only the send direction makes later sends fail with Shutdown rather than
    // NotConnected.
    ASSERT_TRUE(shut.shutdown(net::ShutdownHow::Send));
    EXPECT_EQ(shut.send("x", 1).error, WsaError::Shutdown);

    // Reset by the peer: every later send says so, also once the reset has been read elsewhere.
    Socket reset = make(SocketType::Stream);
    ASSERT_TRUE(reset.connect({Ipv4Address::loopback(), port}));
    pollfd p{listener, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    // Connections are accepted in arrival order, so the first accept gets shut's connection and
    // the second gets reset's.
    const int ofShut = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC); // it waits first
    const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(ofShut);
    // SO_LINGER with l_onoff 1 and l_linger 0 makes close abort the connection with a reset
    // instead of an orderly close.
    const linger abortive{1, 0};
    ASSERT_EQ(::setsockopt(accepted, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive), 0);
    ::close(accepted);
    // The reset's arrival makes the client socket readable. After that, each of three sends must
    // report ConnectionReset.
    ASSERT_TRUE(waitReadable(reset));
    std::vector<WsaError> errors;
    for (int i = 0; i < 3; ++i)
        errors.push_back(reset.send("x", 1).error);
    EXPECT_EQ(errors, std::vector<WsaError>(3, WsaError::ConnectionReset));
    ::close(listener);

    // A datagram socket without a recorded peer.
    Socket datagram = make(SocketType::Datagram);
    EXPECT_EQ(datagram.send("x", 1).error, WsaError::NotConnected);
}

// The client closes first, so its local port is left in TIME_WAIT.
TEST(SocketAsThePlatform, PortLeftInTimeWaitCanBeBoundAgainButALiveOneCannot)
{
    std::uint16_t serverPort = 0;
    const int listener = plainListener(&serverPort);
    std::uint16_t port = 0;
    {
        Socket first = boundLoopback(SocketType::Stream, &port);
        ASSERT_TRUE(first.connect({Ipv4Address::loopback(), serverPort}));
        pollfd p{listener, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 5000), 1);
        const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ASSERT_TRUE(first.close()); // this side closes first and keeps the TIME_WAIT
        char c;
        // Reading 0 on the accepted side confirms the client's close reached the peer before the
        // port is probed.
        ASSERT_EQ(::recv(accepted, &c, 1, 0), 0);
        ::close(accepted);
    }
    // A plain bind refused with EADDRINUSE shows the closed connection still holds the port.
    ASSERT_TRUE(plainBindRefused(port)) << "the port is not in TIME_WAIT";

    Socket second = make(SocketType::Stream);
    // The Socket's bind succeeds on the TIME_WAIT port, which the plain bind just above could not
    // take.
    EXPECT_TRUE(second.bind({Ipv4Address::loopback(), port}));
    // While `second` lives, the port is taken, for our sockets and for others.
    Socket third = make(SocketType::Stream);
    EXPECT_EQ(third.bind({Ipv4Address::loopback(), port}).error, WsaError::AddressInUse);
    EXPECT_TRUE(plainBindRefused(port));

    // A port held by a live socket of another program, bound or listening, stays taken.
    std::uint16_t held = 0;
    const int holder = plainListener(&held);
    Socket fourth = make(SocketType::Stream);
    // holder is a live, listening raw socket, so the Socket's bind on its port fails and records
    // AddressInUse.
    EXPECT_EQ(fourth.bind({Ipv4Address::loopback(), held}).error, WsaError::AddressInUse);
    EXPECT_EQ(net::lastError(), WsaError::AddressInUse);
    ::close(holder);
    ::close(listener);
}
