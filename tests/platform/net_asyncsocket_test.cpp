// AsyncSocket with real loopback sockets: each of its events, raised on the Qt event loop.
#include "platform/net/asyncsocket.h"
#include "tests/support/wait.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using net::AsyncSocket;
using net::Endpoint;
using net::Ipv4Address;
using net::Socket;
using net::SocketType;
using net::WsaError;

// Milliseconds given to each waitUntil; the 300 000-byte stream test allows four times this.
constexpr int waitMs = 5000;

// One handler call: the name its override records and the code it carried.
struct Event {
    std::string what;
    WsaError error;
};

// Records every handler call; a test may act inside a handler through `action`.
class Recorder : public AsyncSocket {
public:
    // Kept in the order the handlers ran; tests check counts and which event came first or last.
    std::vector<Event> events;
    // Runs inside the handler after the event is recorded, so it already sees its own event in
    // `events`. It may read, close or even delete the socket.
    std::function<void(Recorder&, const std::string&, WsaError)> action;
    // Bytes read by the default reading action, and the result of each read.
    std::string received;
    // Holds every read's result, failures included, so its size counts reads rather than
    // successes.
    std::vector<net::Result<std::size_t>> reads;

    int count(const std::string& what) const
    {
        int n = 0;
        for (const auto& e : events)
            n += e.what == what;
        return n;
    }
    // The number the first such event carried; -1 when there was none.
    int codeOf(const std::string& what) const
    {
        // Only the first matching event counts. A success is reported as 0, so -1 is what tells
        // "no such event" apart from "event without error".
        for (const auto& e : events)
            if (e.what == what)
                return net::toInt(e.error);
        return -1;
    }

    // Reads once, at most `size` bytes, as the workbench's handler does.
    void readOnce(std::size_t size, int flags = 0)
    {
        // The buffer is exactly `size` bytes, which caps the read at `size`.
        std::vector<char> buffer(size);
        auto r = receive(buffer.data(), buffer.size(), flags);
        // On MessageSize the datagram was cut, but its first r.value bytes are in the buffer, so
        // they are kept. On any other error nothing is appended.
        if (r || r.error == WsaError::MessageSize)
            received.append(buffer.data(), r.value);
        reads.push_back(r);
    }

protected:
    // Each override records a fixed name that count, codeOf and the actions match against.
    void OnReceive(WsaError e) override { record("receive", e); }
    void OnSend(WsaError e) override { record("send", e); }
    void OnOutOfBandData(WsaError e) override { record("oob", e); }
    void OnAccept(WsaError e) override { record("accept", e); }
    void OnConnect(WsaError e) override { record("connect", e); }
    void OnClose(WsaError e) override { record("close", e); }

private:
    void record(const std::string& what, WsaError error)
    {
        // Recorded before the action runs. Nothing after the action touches the object, which the
        // test that deletes the socket inside its handler relies on.
        events.push_back({what, error});
        if (action)
            action(*this, what, error);
    }
};

// Binds loopback with port 0 so the system picks a free port, then listens with a backlog of 4.
// EXPECT is used because a function returning a value cannot use ASSERT; a failure is recorded and
// the test goes on.
Socket listeningSocket(std::uint16_t* port)
{
    auto created = Socket::create(SocketType::Stream);
    EXPECT_TRUE(created);
    Socket s = std::move(created.value);
    EXPECT_TRUE(s.bind({Ipv4Address::loopback(), 0}));
    EXPECT_EQ(::listen(s.handle(), 4), 0);
    *port = s.boundName().value.port;
    return s;
}

// A loopback port on which nobody listens (bound, read back and released).
std::uint16_t freePort(SocketType type)
{
    // The port is free only until something else binds it, so callers use it at once as a target
    // nobody answers.
    auto created = Socket::create(type);
    EXPECT_TRUE(created.value.bind({Ipv4Address::loopback(), 0}));
    return created.value.boundName().value.port;
}

// An AsyncSocket connected to a plain peer socket, with OnConnect seen.
struct Connected {
    Socket listener;
    // Held by pointer so that a handler can destroy the socket in the middle of its own call.
    std::unique_ptr<Recorder> async = std::make_unique<Recorder>();
    Socket peer;

    bool open()
    {
        std::uint16_t port = 0;
        listener = listeningSocket(&port);
        // The async socket is bound to loopback on a port the system chooses.
        if (!async->create(0, SocketType::Stream, "127.0.0.1"))
            return false;
        const auto st = async->connect("127.0.0.1", port);
        // A non-blocking connect normally returns WouldBlock and finishes later through OnConnect;
        // an immediate success is accepted too.
        if (!st && st.error != WsaError::WouldBlock)
            return false;
        // Takes the connection the connect just started. accept4 gets only SOCK_CLOEXEC, so the
        // peer's descriptor is blocking.
        peer = Socket(::accept4(listener.handle(), nullptr, nullptr, SOCK_CLOEXEC));
        // open succeeds only when the peer was accepted and exactly one OnConnect arrived.
        return peer.isOpen() && testsupport::waitUntil([&] { return async->count("connect") == 1; }, waitMs);
    }
};

TEST(AsyncSocket, RefusedConnectRaisesOnConnectWithTheCode)
{
    Recorder s;
    ASSERT_TRUE(s.create(0, SocketType::Stream, "127.0.0.1"));
    const auto st = s.connect("127.0.0.1", freePort(SocketType::Stream));
    ASSERT_FALSE(st);
    // 10035 is WouldBlock's number, as the next check confirms through lastError.
    EXPECT_EQ(net::toInt(st.error), 10035); // under way; the outcome comes as an event
    EXPECT_EQ(net::lastError(), WsaError::WouldBlock);
    ASSERT_TRUE(testsupport::waitUntil([&] { return s.count("connect") == 1; }, waitMs));
    // The refusal arrives later as the event's code, 10061, which is ConnectionRefused.
    EXPECT_EQ(s.codeOf("connect"), 10061);
    EXPECT_EQ(s.events.front().error, WsaError::ConnectionRefused); // the handler's own type
    // A short wait gives any stray events time to arrive before they are counted.
    QTest::qWait(50);
    EXPECT_EQ(s.events.size(), 1u); // nothing else: no send, no close, no receive
}

TEST(AsyncSocket, ConnectAgainAfterARefusalConnectsAtTheFirstTry)
{
    Recorder s;
    ASSERT_TRUE(s.create(0, SocketType::Stream, "127.0.0.1"));
    const std::uint16_t port = freePort(SocketType::Stream);
    (void)s.connect("127.0.0.1", port);
    ASSERT_TRUE(testsupport::waitUntil([&] { return s.count("connect") == 1; }, waitMs));
    ASSERT_EQ(s.codeOf("connect"), 10061);

    // The peer starts listening on that port; the very next connect reaches it.
    auto created = Socket::create(SocketType::Stream);
    Socket listener = std::move(created.value);
    // Listens on the very port the first connect was refused on.
    ASSERT_TRUE(listener.bind({Ipv4Address::loopback(), port}));
    ASSERT_EQ(::listen(listener.handle(), 4), 0);
    // The socket that was refused is reused as it is, with no new create, for the second attempt.
    const auto st = s.connect("127.0.0.1", port);
    EXPECT_TRUE(st || st.error == WsaError::WouldBlock) << net::toInt(st.error);
    ASSERT_TRUE(testsupport::waitUntil([&] { return s.count("connect") == 2; }, waitMs));
    EXPECT_EQ(s.events.back().error, WsaError::None);
    EXPECT_EQ(s.getPeerName().value.port, port);

    // And once connected, a further connect is refused as already connected.
    ASSERT_TRUE(testsupport::waitUntil([&] { return s.count("send") == 1; }, waitMs));
    // The connect fails at once with IsConnected and raises no event.
    EXPECT_EQ(s.connect("127.0.0.1", port).error, WsaError::IsConnected);
    QTest::qWait(50);
    EXPECT_EQ(s.count("connect"), 2); // no new connect notification
}

TEST(AsyncSocket, SuccessfulConnectRaisesOnConnectThenOnSend)
{
    Connected c;
    ASSERT_TRUE(c.open());
    // A code of 0 means OnConnect carried no error.
    EXPECT_EQ(c.async->codeOf("connect"), 0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return c.async->count("send") == 1; }, waitMs));
    // OnConnect comes before OnSend.
    EXPECT_EQ(c.async->events[0].what, "connect");
    auto peerName = c.async->getPeerName();
    ASSERT_TRUE(peerName);
    EXPECT_EQ(peerName.value.address, Ipv4Address::loopback());
}

TEST(AsyncSocket, ArrivingBytesRaiseOnReceive)
{
    Connected c;
    ASSERT_TRUE(c.open());
    // Reads on every receive event; without a read, no further receive event comes.
    c.async->action = [](Recorder& r, const std::string& what, WsaError) {
        if (what == "receive")
            r.readOnce(1024);
    };
    ASSERT_TRUE(c.peer.send("abc", 3));
    ASSERT_TRUE(testsupport::waitUntil([&] { return c.async->received == "abc"; }, waitMs));
    EXPECT_EQ(c.async->count("receive"), 1);
    EXPECT_EQ(c.async->codeOf("receive"), 0);
}

TEST(AsyncSocket, LongStreamIsReadInSeveralReadsOfAtMost1024)
{
    Connected c;
    ASSERT_TRUE(c.open());
    c.async->action = [](Recorder& r, const std::string& what, WsaError) {
        if (what == "receive")
            r.readOnce(1024);
    };
    const std::string data(1500, 'q');
    ASSERT_TRUE(c.peer.send(data.data(), data.size()));
    ASSERT_TRUE(testsupport::waitUntil([&] { return c.async->received.size() == 1500; }, waitMs));
    // 1500 bytes read 1024 at a time take two reads, 1024 and 476, and one event each: a read that
    // leaves bytes waiting asks for the next event.
    EXPECT_EQ(c.async->count("receive"), 2);
    ASSERT_EQ(c.async->reads.size(), 2u);
    EXPECT_EQ(c.async->reads[0].value, 1024u);
    EXPECT_EQ(c.async->reads[1].value, 476u);
    QTest::qWait(50);
    EXPECT_EQ(c.async->count("receive"), 2); // no event once everything is read
}

TEST(AsyncSocket, HandlerThatDoesNotReadIsNotCalledAgainUntilItReads)
{
    Connected c;
    ASSERT_TRUE(c.open());
    ASSERT_TRUE(c.peer.send("xyz", 3));
    ASSERT_TRUE(testsupport::waitUntil([&] { return c.async->count("receive") == 1; }, waitMs));
    QTest::qWait(100);
    // Bytes still wait, yet no second event comes while the handler leaves them unread.
    EXPECT_EQ(c.async->count("receive"), 1);
    // A read of part of the bytes asks for the next event, which comes while bytes wait.
    c.async->readOnce(1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return c.async->count("receive") == 2; }, waitMs));
    EXPECT_EQ(c.async->received, "x");
}

TEST(AsyncSocket, UrgentByteRaisesOnOutOfBandData)
{
    Connected c;
    ASSERT_TRUE(c.open());
    // The urgent byte is read with MsgOutOfBand on its own event; normal bytes are read on receive
    // events, all into the same `received`.
    c.async->action = [](Recorder& r, const std::string& what, WsaError) {
        if (what == "oob")
            r.readOnce(1024, net::MsgOutOfBand);
        else if (what == "receive")
            r.readOnce(1024);
    };
    ASSERT_TRUE(c.peer.send("!", 1, net::MsgOutOfBand));
    ASSERT_TRUE(testsupport::waitUntil([&] { return c.async->count("oob") == 1; }, waitMs));
    EXPECT_EQ(c.async->codeOf("oob"), 0);
    // `received` holds "!" only through the out-of-band read, so it reads "!ab" once the normal
    // bytes follow.
    EXPECT_EQ(c.async->received, "!");
    // Normal bytes after it still arrive as normal data.
    ASSERT_TRUE(c.peer.send("ab", 2));
    ASSERT_TRUE(testsupport::waitUntil([&] { return c.async->received == "!ab"; }, waitMs));
    EXPECT_EQ(c.async->count("oob"), 1);
}

TEST(AsyncSocket, PeerCloseRaisesOnCloseOnceAfterTheLastBytes)
{
    Connected c;
    ASSERT_TRUE(c.open());
    c.async->action = [](Recorder& r, const std::string& what, WsaError) {
        if (what == "receive")
            r.readOnce(1024);
    };
    ASSERT_TRUE(c.peer.send("bye", 3));
    // Closed right after the send, so "bye" is queued before the end of the stream.
    ASSERT_TRUE(c.peer.close());
    ASSERT_TRUE(testsupport::waitUntil([&] { return c.async->count("close") == 1; }, waitMs));
    EXPECT_EQ(c.async->codeOf("close"), 0);
    EXPECT_EQ(c.async->received, "bye");
    // OnClose comes after the receive that read "bye".
    EXPECT_EQ(c.async->events.back().what, "close");
    QTest::qWait(100);
    EXPECT_EQ(c.async->count("close"), 1);
    // OnClose does not close this side.
    EXPECT_TRUE(c.async->isOpen()); // the program decides when to close its side
}

TEST(AsyncSocket, PeerResetRaisesOnCloseWithConnectionReset)
{
    Connected c;
    ASSERT_TRUE(c.open());
    // Linger on with a zero timeout makes close send a reset instead of an orderly end; this is
    // standard sockets behaviour.
    linger hard{1, 0}; // close with a reset instead of an orderly end
    ASSERT_TRUE(c.peer.setRawOption(SOL_SOCKET, SO_LINGER, &hard, sizeof hard));
    ASSERT_TRUE(c.peer.close());
    ASSERT_TRUE(testsupport::waitUntil([&] { return c.async->count("close") == 1; }, waitMs));
    // 10054 is the reset code the test name calls ConnectionReset.
    EXPECT_EQ(c.async->codeOf("close"), 10054);
}

TEST(AsyncSocket, CreateOnATakenPortFailsWithAddressInUse)
{
    Recorder first;
    ASSERT_TRUE(first.create(0, SocketType::Datagram, "127.0.0.1"));
    // The first socket holds a port that the second then asks for.
    const std::uint16_t port = first.getSockName().value.port;
    Recorder second;
    const auto st = second.create(port, SocketType::Datagram, "127.0.0.1");
    EXPECT_EQ(net::toInt(st.error), 10048);
    // The failed create closed its half-made socket, yet lastError still holds the bind's code;
    // closing did not overwrite it.
    EXPECT_EQ(net::toInt(net::lastError()), 10048); // still the bind's code after the socket was closed
    EXPECT_FALSE(second.isOpen());
    EXPECT_EQ(second.handle(), -1);
}

TEST(AsyncSocket, CreateRejectsAddressesThatDoNotParse)
{
    for (const char* bad : {"255.255.255.255", "", "localhost", "1.2.3", "300.1.1.1"}) {
        Recorder s;
        const auto st = s.create(0, SocketType::Stream, bad);
        // 10022 is the code of WsaError::Invalid, as the next check shows.
        EXPECT_EQ(net::toInt(st.error), 10022) << bad;
        EXPECT_EQ(net::lastError(), WsaError::Invalid) << bad;
        EXPECT_FALSE(s.isOpen()) << bad;
    }
}

TEST(AsyncSocket, CreateTakesTheLowSixteenBitsOfThePort)
{
    const std::uint16_t port = freePort(SocketType::Datagram);
    Recorder s;
    // Only the low 16 bits are used, so a free port of, say, 40000 passed as 105536 binds 40000.
    ASSERT_TRUE(s.create(port + 65536u, SocketType::Datagram, "127.0.0.1"));
    auto name = s.getSockName();
    ASSERT_TRUE(name);
    EXPECT_EQ(name.value.port, port);
    EXPECT_EQ(name.value.address, Ipv4Address::loopback());
}

TEST(AsyncSocket, CreatedSocketIsNonBlockingAndRefusesASecondCreate)
{
    Recorder s;
    ASSERT_TRUE(s.create(0, SocketType::Stream));
    // dup shares the open file and so its O_NONBLOCK flag, so the flag read through `view` is the
    // flag of `s`.
    Socket view(::dup(s.handle()));
    EXPECT_FALSE(view.isBlocking().value);
    // With no address given, the socket is bound to 0.0.0.0.
    EXPECT_EQ(s.getSockName().value.address, Ipv4Address::any());
    // A create on a socket that is already open fails with Invalid.
    EXPECT_EQ(s.create(0, SocketType::Stream).error, WsaError::Invalid);
}

TEST(AsyncSocket, RawCallsWithoutASocketFailWithNotSocket)
{
    Recorder s;
    // Every call on a Recorder that was never created gives 10038, the NotSocket code of the test
    // name.
    EXPECT_EQ(net::toInt(s.ioctlBlocking(true).error), 10038);
    EXPECT_EQ(net::toInt(s.setOption(net::SocketOption::KeepAlive, 1).error), 10038);
    EXPECT_EQ(net::toInt(s.setOption(net::SocketOption::NoDelay, 1).error), 10038);
    EXPECT_EQ(net::toInt(s.close().error), 10038);
    EXPECT_EQ(net::toInt(s.connect("127.0.0.1", 1).error), 10038);
}

TEST(AsyncSocket, RawCallsOnAnOpenSocketSucceed)
{
    Recorder s;
    ASSERT_TRUE(s.create(0, SocketType::Stream, "127.0.0.1"));
    EXPECT_TRUE(s.setOption(net::SocketOption::KeepAlive, 1));
    EXPECT_TRUE(s.setOption(net::SocketOption::NoDelay, 1));
    // The change shows through the dup in both directions.
    EXPECT_TRUE(s.ioctlBlocking(true));
    Socket view(::dup(s.handle()));
    EXPECT_TRUE(view.isBlocking().value);
    EXPECT_TRUE(s.ioctlBlocking(false));
    EXPECT_FALSE(view.isBlocking().value);
}

TEST(AsyncSocket, BlockingConnectSucceedsAtOnceAndStillRaisesOnConnect)
{
    std::uint16_t port = 0;
    Socket listener = listeningSocket(&port);
    Recorder s;
    ASSERT_TRUE(s.create(0, SocketType::Stream, "127.0.0.1"));
    ASSERT_TRUE(s.ioctlBlocking(true));
    // In blocking mode the connect finishes inside the call, yet OnConnect is still raised, with
    // 0.
    EXPECT_TRUE(s.connect("127.0.0.1", port));
    ASSERT_TRUE(testsupport::waitUntil([&] { return s.count("connect") == 1; }, waitMs));
    EXPECT_EQ(s.codeOf("connect"), 0);
}

TEST(AsyncSocket, BlockingConnectRefusedFailsAtOnce)
{
    Recorder s;
    ASSERT_TRUE(s.create(0, SocketType::Stream, "127.0.0.1"));
    ASSERT_TRUE(s.ioctlBlocking(true));
    // A blocking connect that is refused returns 10061 directly and raises no event.
    EXPECT_EQ(net::toInt(s.connect("127.0.0.1", freePort(SocketType::Stream)).error), 10061);
    QTest::qWait(50);
    EXPECT_EQ(s.count("connect"), 0);
}

TEST(AsyncSocket, ConnectToANameThatDoesNotResolveIsInvalid)
{
    Recorder s;
    ASSERT_TRUE(s.create(0, SocketType::Stream, "127.0.0.1"));
    // A name that cannot be looked up gives 10022, the same Invalid code that create uses.
    EXPECT_EQ(net::toInt(s.connect("no-such-host.invalid", 80).error), 10022);
}

TEST(AsyncSocket, DatagramSocketTellsOnceThatItCanSendAndConnectsAtOnce)
{
    Recorder rx;
    ASSERT_TRUE(rx.create(0, SocketType::Datagram, "127.0.0.1"));
    Recorder tx;
    ASSERT_TRUE(tx.create(0, SocketType::Datagram, "127.0.0.1"));
    // A new datagram socket raises OnSend once, with no connect needed.
    ASSERT_TRUE(testsupport::waitUntil([&] { return tx.count("send") == 1; }, waitMs));
    // For a datagram socket, connect only fixes the peer: it succeeds in the call and raises no
    // OnConnect.
    EXPECT_TRUE(tx.connect("localhost", rx.getSockName().value.port)); // a host name is looked up
    EXPECT_EQ(tx.count("connect"), 0);
    ASSERT_TRUE(tx.send("hi", 2));
    // Installed before the wait in which the datagram's receive event is expected.
    rx.action = [](Recorder& r, const std::string& what, WsaError) {
        if (what == "receive")
            r.readOnce(1024);
    };
    ASSERT_TRUE(testsupport::waitUntil([&] { return rx.received == "hi"; }, waitMs));
    QTest::qWait(50);
    // OnSend came only once, not again after the datagram was sent.
    EXPECT_EQ(tx.count("send"), 1);
}

TEST(AsyncSocket, DatagramLargerThanTheReadGivesMessageSize)
{
    Recorder rx;
    ASSERT_TRUE(rx.create(0, SocketType::Datagram, "127.0.0.1"));
    rx.action = [](Recorder& r, const std::string& what, WsaError) {
        if (what == "receive")
            r.readOnce(1024);
    };
    Recorder tx;
    ASSERT_TRUE(tx.create(0, SocketType::Datagram, "127.0.0.1"));
    const std::string big(1500, 'd');
    ASSERT_TRUE(tx.sendTo(big.data(), big.size(), "127.0.0.1", rx.getSockName().value.port));
    ASSERT_TRUE(testsupport::waitUntil([&] { return rx.reads.size() == 1; }, waitMs));
    // A 1500-byte datagram read into 1024 bytes gives 10040, MessageSize; the bytes that did not
    // fit are dropped.
    EXPECT_EQ(net::toInt(rx.reads[0].error), 10040);
    EXPECT_EQ(net::lastError(), WsaError::MessageSize);
    QTest::qWait(50);
    EXPECT_EQ(rx.count("receive"), 1); // the rest of the datagram does not come as another read
}

TEST(AsyncSocket, EmptyDatagramRaisesOnReceiveAndReadsZeroBytes)
{
    Recorder rx;
    ASSERT_TRUE(rx.create(0, SocketType::Datagram, "127.0.0.1"));
    rx.action = [](Recorder& r, const std::string& what, WsaError) {
        if (what == "receive")
            r.readOnce(1024);
    };
    Socket tx = std::move(Socket::create(SocketType::Datagram).value);
    // A zero-length datagram still raises a receive event.
    ASSERT_TRUE(tx.sendTo("", 0, {Ipv4Address::loopback(), rx.getSockName().value.port}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return rx.reads.size() == 1; }, waitMs));
    EXPECT_TRUE(rx.reads[0]);
    // The read succeeds with 0 bytes, which for a datagram is a real message, not an end of
    // stream.
    EXPECT_EQ(rx.reads[0].value, 0u);
}

TEST(AsyncSocket, DatagramToAClosedPortReadsAsConnectionReset)
{
    Recorder s;
    ASSERT_TRUE(s.create(0, SocketType::Datagram, "127.0.0.1"));
    s.action = [](Recorder& r, const std::string& what, WsaError) {
        if (what == "receive")
            r.readOnce(1024);
    };
    // Nothing is bound on that port, so the system's report of it arrives on the next read.
    ASSERT_TRUE(s.connect("127.0.0.1", freePort(SocketType::Datagram)));
    ASSERT_TRUE(s.send("x", 1));
    ASSERT_TRUE(testsupport::waitUntil([&] { return s.reads.size() == 1; }, waitMs));
    // The receive event itself carries 0; only the read that follows returns 10054.
    EXPECT_EQ(s.codeOf("receive"), 0);
    EXPECT_EQ(net::toInt(s.reads[0].error), 10054);
    // The error was given once; the next read finds nothing.
    char buffer[8];
    // The error is given once; the next read finds nothing.
    EXPECT_EQ(s.receive(buffer, sizeof buffer).error, WsaError::WouldBlock);
}

TEST(AsyncSocket, ReceiveFromTellsTheSender)
{
    Recorder rx;
    ASSERT_TRUE(rx.create(0, SocketType::Datagram, "127.0.0.1"));
    Endpoint from;
    std::string got;
    rx.action = [&](Recorder& r, const std::string& what, WsaError) {
        if (what != "receive")
            return;
        char buffer[64];
        // receiveFrom fills `from` with the sender's endpoint.
        auto n = r.receiveFrom(buffer, sizeof buffer, &from);
        if (n)
            got.assign(buffer, n.value);
    };
    Socket tx = std::move(Socket::create(SocketType::Datagram).value);
    // The sender is bound so that its endpoint is known and can be compared.
    ASSERT_TRUE(tx.bind({Ipv4Address::loopback(), 0}));
    ASSERT_TRUE(tx.sendTo("ping", 4, {Ipv4Address::loopback(), rx.getSockName().value.port}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return got == "ping"; }, waitMs));
    EXPECT_EQ(from, tx.boundName().value);
}

TEST(AsyncSocket, DeletingTheSocketInsideAHandlerStopsEverything)
{
    Connected c;
    ASSERT_TRUE(c.open());
    // Taken before the reset to install the action; it is not used after the object is gone.
    Recorder* raw = c.async.get();
    int calls = 0;
    raw->action = [&](Recorder&, const std::string& what, WsaError) {
        if (what == "receive") {
            ++calls;
            c.async.reset(); // deletes the object whose handler is running
        }
    };
    ASSERT_TRUE(c.peer.send("a", 1));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !c.async; }, waitMs));
    (void)c.peer.send("b", 1); // the peer may already have seen the reset
    QTest::qWait(100);
    // Exactly one call: once the object was deleted, no handler ran again, even if "b" arrived.
    EXPECT_EQ(calls, 1);
}

// The socket takes what waits from the system in batches ahead of the program's reads; the program
// must still see exactly what reading the socket directly gives.

TEST(AsyncSocket, LongStreamArrivesWholeInOrderInReadsOfAtMost1024ThenCloses)
{
    Connected c;
    ASSERT_TRUE(c.open());
    c.async->action = [](Recorder& r, const std::string& what, WsaError) {
        if (what == "receive")
            r.readOnce(1024);
    };
    // Letters follow (i * 7) mod 26, e.g. i = 0, 1, 4 give 'a', 'h', 'c'; since 7 and 26 share no
    // factor, each run of 26 bytes uses every letter once, so a lost or misplaced run shows up as
    // a mismatch.
    std::string data(300'000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = char('a' + (i * 7) % 26);
    // The peer's sends are blocking and stall once buffers fill, so they run on another thread
    // while this one waits for the async side to drain them.
    std::thread writer([&] {
        for (std::size_t sent = 0; sent < data.size();) {
            auto n = c.peer.send(data.data() + sent, data.size() - sent);
            // A failed send stops the writer without closing, and the test then fails waiting for
            // OnClose.
            if (!n)
                return;
            sent += n.value;
        }
        (void)c.peer.close();
    });
    const bool closed = testsupport::waitUntil([&] { return c.async->count("close") == 1; }, 4 * waitMs);
    // Joined before any ASSERT can return, so the thread never outlives `c` or `data`.
    writer.join();
    ASSERT_TRUE(closed);
    EXPECT_TRUE(c.async->received == data) << c.async->received.size() << " of " << data.size() << " bytes";
    // Every read before the close succeeded with between 1 and 1024 bytes; there was no empty
    // read.
    for (const auto& r : c.async->reads) {
        EXPECT_TRUE(r);
        EXPECT_LE(r.value, 1024u);
        EXPECT_GT(r.value, 0u);
    }
    EXPECT_EQ(c.async->events.back().what, "close");
    EXPECT_EQ(c.async->codeOf("close"), 0);
}

TEST(AsyncSocket, WaitingDatagramsAreReadOneAtATimeWithTheirSendersAndLengths)
{
    Recorder rx;
    ASSERT_TRUE(rx.create(0, SocketType::Datagram, "127.0.0.1"));
    struct Read {
        net::Result<std::size_t> result;
        std::string bytes;
        Endpoint from;
    };
    std::vector<Read> reads;
    rx.action = [&](Recorder& r, const std::string& what, WsaError) {
        if (what != "receive")
            return;
        char buffer[1024];
        Read read;
        read.result = r.receiveFrom(buffer, sizeof buffer, &read.from);
        // A datagram cut to 1024 bytes is kept as those bytes, with MessageSize as the result.
        if (read.result || read.result.error == WsaError::MessageSize)
            read.bytes.assign(buffer, read.result.value);
        reads.push_back(read);
    };
    // Two senders, so that the sender reported for each datagram can be checked.
    Socket senders[2] = {std::move(Socket::create(SocketType::Datagram).value),
                         std::move(Socket::create(SocketType::Datagram).value)};
    for (Socket& s : senders)
        ASSERT_TRUE(s.bind({Ipv4Address::loopback(), 0}));
    // Sent before the event loop runs, so that they wait in the socket together; a datagram longer
    // than the read comes as its first 1024 bytes with 10040, and the next one whole.
    const std::size_t lengths[] = {5, 0, 1500, 1024, 1, 1025, 32, 700, 9000, 3};
    std::vector<std::string> sent;
    for (int round = 0; round < 4; ++round)
        for (std::size_t i = 0; i < std::size(lengths); ++i) {
            // The letter follows the send index, so neighbouring datagrams differ, e.g. the 27th
            // sent is 'A' again.
            const std::string d(lengths[i], char('A' + sent.size() % 26));
            // Senders alternate: even send indices come from senders[0], odd ones from senders[1].
            ASSERT_TRUE(senders[sent.size() % 2].sendTo(d.data(), d.size(),
                                                        {Ipv4Address::loopback(), rx.getSockName().value.port}));
            sent.push_back(d);
        }
    // 4 rounds of 10 lengths make 40 datagrams, each needing exactly one read.
    ASSERT_TRUE(testsupport::waitUntil([&] { return reads.size() == sent.size(); }, waitMs)) << reads.size();
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        const bool tooLong = sent[i].size() > 1024;
        EXPECT_EQ(reads[i].result.error, tooLong ? WsaError::MessageSize : WsaError::None);
        // For a datagram of at most 1024 bytes, substr gives it whole; for a longer one, its first
        // 1024 bytes.
        EXPECT_EQ(reads[i].bytes, sent[i].substr(0, 1024));
        EXPECT_EQ(reads[i].from, senders[i % 2].boundName().value);
    }
    QTest::qWait(50);
    EXPECT_EQ(reads.size(), sent.size()); // nothing more is raised once all is read
}

TEST(AsyncSocket, PeekingAtAWaitingDatagramLeavesItForTheNextRead)
{
    Recorder rx;
    ASSERT_TRUE(rx.create(0, SocketType::Datagram, "127.0.0.1"));
    rx.action = [](Recorder& r, const std::string& what, WsaError) {
        if (what != "receive")
            return;
        // The peek copies the datagram and leaves it waiting, so the read right after takes the
        // same one. Each datagram therefore appears twice, in order, over six reads.
        r.readOnce(64, net::MsgPeek);
        r.readOnce(64);
    };
    Socket tx = std::move(Socket::create(SocketType::Datagram).value);
    for (const char* d : {"one", "two", "three"})
        ASSERT_TRUE(tx.sendTo(d, std::strlen(d), {Ipv4Address::loopback(), rx.getSockName().value.port}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return rx.reads.size() == 6; }, waitMs));
    EXPECT_EQ(rx.received, "oneonetwotwothreethree");
}

TEST(AsyncSocket, UrgentByteAmidWaitingBytesStaysOutOfTheStream)
{
    // NOTE: Linux forgets an urgent byte once normal reading has passed its mark, so whether
    // OnOutOfBandData still comes here depends on which event the loop takes first; the bytes on
    // either side of the mark must arrive whole and without it all the same.
    Connected c;
    ASSERT_TRUE(c.open());
    std::string urgent;
    // Out-of-band bytes go to `urgent`, apart from the stream bytes in `received`.
    c.async->action = [&](Recorder& r, const std::string& what, WsaError) {
        if (what == "oob") {
            char b[8];
            if (auto n = r.receive(b, sizeof b, net::MsgOutOfBand))
                urgent.append(b, n.value);
        } else if (what == "receive") {
            r.readOnce(1024);
        }
    };
    ASSERT_TRUE(c.peer.send("ab", 2));
    ASSERT_TRUE(c.peer.send("!", 1, net::MsgOutOfBand));
    ASSERT_TRUE(c.peer.send("cd", 2));
    // At least four bytes are awaited; the short wait after it lets any wrongly added byte show
    // up.
    ASSERT_TRUE(testsupport::waitUntil([&] { return c.async->received.size() >= 4; }, waitMs)) << c.async->received;
    QTest::qWait(50);
    EXPECT_EQ(c.async->received, "abcd");
    EXPECT_TRUE(urgent.empty() || urgent == "!") << urgent;
}

TEST(AsyncSocket, BytesFetchedButNotReadAreGoneWithTheSocket)
{
    Connected c;
    ASSERT_TRUE(c.open());
    c.async->action = [](Recorder& r, const std::string& what, WsaError) {
        // Only the first receive reads, leaving 3976 of the 5000 bytes unread.
        if (what == "receive" && r.reads.empty())
            r.readOnce(1024);
    };
    const std::string data(5000, 'q');
    ASSERT_TRUE(c.peer.send(data.data(), data.size()));
    ASSERT_TRUE(testsupport::waitUntil([&] { return c.async->reads.size() == 1; }, waitMs));
    // The stream socket is closed with its unread bytes still pending.
    ASSERT_TRUE(c.async->close());
    // The same object is created again, this time as a datagram socket.
    ASSERT_TRUE(c.async->create(0, SocketType::Datagram, "127.0.0.1"));
    c.async->action = [](Recorder& r, const std::string& what, WsaError) {
        if (what == "receive")
            r.readOnce(1024);
    };
    Socket tx = std::move(Socket::create(SocketType::Datagram).value);
    ASSERT_TRUE(tx.sendTo("new", 3, {Ipv4Address::loopback(), c.async->getSockName().value.port}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return c.async->reads.size() == 2; }, waitMs));
    // After the first 1024 stream bytes comes only "new"; none of the 3976 unread bytes reached
    // the new socket's reads.
    EXPECT_EQ(c.async->received, data.substr(0, 1024) + "new");
}

TEST(AsyncSocket, ClosingInsideAHandlerStopsNotifications)
{
    Connected c;
    ASSERT_TRUE(c.open());
    c.async->action = [](Recorder& r, const std::string& what, WsaError) {
        if (what == "receive") {
            // The socket is closed from inside its own receive handler.
            EXPECT_TRUE(r.close());
        }
    };
    ASSERT_TRUE(c.peer.send("a", 1));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !c.async->isOpen(); }, waitMs));
    (void)c.peer.send("b", 1); // the peer may already have seen the reset
    (void)c.peer.close();
    QTest::qWait(100);
    // One receive and no close event, even though the peer sent more and then closed.
    EXPECT_EQ(c.async->count("receive"), 1);
    EXPECT_EQ(c.async->count("close"), 0);
}

TEST(AsyncSocket, SocketCanBeCreatedAgainAfterClose)
{
    Recorder s;
    ASSERT_TRUE(s.create(0, SocketType::Datagram, "127.0.0.1"));
    ASSERT_TRUE(s.close());
    // After close the handle is -1, and the same object can be created again.
    EXPECT_EQ(s.handle(), -1);
    ASSERT_TRUE(s.create(0, SocketType::Datagram, "127.0.0.1"));
    EXPECT_TRUE(s.isOpen());
}

} // namespace
