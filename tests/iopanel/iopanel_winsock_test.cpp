// The socket control stand-in on its own: its state numbers through a connection's life, its four
// events, and the refusals it returns at once.
#include "tests/iopanel/iopanel_fixture.h"
#include "tests/iopanel/iopanel_peer.h"
#include "iopanel/winsock.h"

#include <QSignalSpy>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace iopaneltest {
namespace {

using iopanel::SocketState;
using iopanel::Winsock;

TEST(Winsock, TcpGoesFromClosedToConnectedAndToClosingWhenThePeerCloses)
{
    LoopbackPeer peer;
    ASSERT_TRUE(peer.ok());
    Winsock socket(Winsock::Protocol::Tcp, QString::fromLatin1(ctl::Winsock1));
    QSignalSpy connected(&socket, &Winsock::connected);
    QSignalSpy arrived(&socket, &Winsock::dataArrival);
    QSignalSpy closed(&socket, &Winsock::peerClosed);
    EXPECT_EQ(socket.state(), SocketState::Closed);
    socket.setRemoteHost(QStringLiteral("127.0.0.1"));
    socket.setRemotePort(peer.port());
    ASSERT_TRUE(socket.connectToRemote());
    EXPECT_EQ(socket.state(), SocketState::Connecting);
    // A second connect without close is refused at once.
    EXPECT_EQ(socket.connectToRemote().error, net::WsaError::IsConnected);
    ASSERT_TRUE(waitUntil([&] { return socket.state() == SocketState::Connected; }));
    EXPECT_EQ(connected.count(), 1);
    ASSERT_TRUE(peer.accept());

    const Bytes hello = {1, 2, 3, 4, 5};
    ASSERT_TRUE(peer.sendStream(hello));
    ASSERT_TRUE(waitUntil([&] { return arrived.count() > 0; }));
    EXPECT_EQ(arrived.last().at(0).toLongLong(), 5);
    EXPECT_EQ(socket.getData(), QByteArray("\x01\x02\x03\x04\x05", 5));
    EXPECT_TRUE(socket.getData().isEmpty());

    const std::uint8_t bytes[] = {9, 8, 7};
    ASSERT_TRUE(socket.sendData(bytes));
    EXPECT_EQ(peer.readStream(3), (Bytes{9, 8, 7}));

    peer.closeClient();
    ASSERT_TRUE(waitUntil([&] { return closed.count() == 1; }));
    EXPECT_EQ(socket.state(), SocketState::Closing);
    socket.close();
    EXPECT_EQ(socket.state(), SocketState::Closed);
    EXPECT_EQ(socket.localPort(), 0);
}

TEST(Winsock, ARefusedConnectionIsTheErrorStateWithItsNumber)
{
    Winsock socket(Winsock::Protocol::Tcp, QString::fromLatin1(ctl::Winsock1));
    QSignalSpy failed(&socket, &Winsock::error);
    socket.setRemoteHost(QStringLiteral("127.0.0.1"));
    socket.setRemotePort(1);
    ASSERT_TRUE(socket.connectToRemote());
    ASSERT_TRUE(waitUntil([&] { return failed.count() == 1; }));
    EXPECT_EQ(socket.state(), SocketState::Error);
    EXPECT_EQ(net::toInt(failed.last().at(0).value<net::WsaError>()), 10061);
    EXPECT_EQ(socket.sendData(std::vector<std::uint8_t>{1}).error, net::WsaError::NotConnected);
}

TEST(Winsock, AHostNameIsResolvedWithoutBlockingAndAnUnknownOneFails)
{
    Winsock socket(Winsock::Protocol::Tcp, QString::fromLatin1(ctl::Winsock1));
    QSignalSpy failed(&socket, &Winsock::error);
    socket.setRemoteHost(QStringLiteral("192.168..125"));
    socket.setRemotePort(50000);
    ASSERT_TRUE(socket.connectToRemote());
    EXPECT_EQ(socket.state(), SocketState::ResolvingHost);
    ASSERT_TRUE(waitUntil([&] { return failed.count() == 1; }, 15000));
    EXPECT_EQ(socket.state(), SocketState::Error);
    EXPECT_GE(net::toInt(failed.last().at(0).value<net::WsaError>()), 11001);
    EXPECT_LE(net::toInt(failed.last().at(0).value<net::WsaError>()), 11004);
    socket.close();
    EXPECT_EQ(socket.state(), SocketState::Closed);
}

TEST(Winsock, UdpBindsSendsDatagramsAndTakesThemFromItsPeerOnly)
{
    LoopbackPeer peer;
    ASSERT_TRUE(peer.ok());
    Winsock socket(Winsock::Protocol::Udp, QString::fromLatin1(ctl::Winsock2));
    QSignalSpy arrived(&socket, &Winsock::dataArrival);
    EXPECT_EQ(socket.connectToRemote().error, net::WsaError::OperationNotSupported);
    EXPECT_EQ(socket.sendData(std::vector<std::uint8_t>{1}).error, net::WsaError::NotSocket);
    ASSERT_TRUE(socket.bind());
    EXPECT_EQ(socket.state(), SocketState::Open);
    EXPECT_NE(socket.localPort(), 0);
    EXPECT_EQ(socket.bind().error, net::WsaError::Invalid);

    socket.setRemoteHost(QStringLiteral("127.0.0.1"));
    socket.setRemotePort(peer.port());
    ASSERT_TRUE(socket.sendData(std::vector<std::uint8_t>{4, 5, 6}));
    EXPECT_EQ(peer.readDatagram(), (Bytes{4, 5, 6}));
    EXPECT_EQ(peer.lastSenderPort(), socket.localPort());

    // An empty datagram is an arrival of its own; a larger one arrives whole.
    ASSERT_TRUE(peer.sendDatagram({}));
    ASSERT_TRUE(waitUntil([&] { return arrived.count() == 1; }));
    EXPECT_EQ(arrived.last().at(0).toLongLong(), 0);
    ASSERT_TRUE(peer.sendDatagram(Bytes(3000, 0x5A)));
    ASSERT_TRUE(waitUntil([&] { return arrived.count() == 2; }));
    EXPECT_EQ(socket.getData(), QByteArray(3000, 0x5A));

    // A second socket bound to the same port is refused with the platform's number.
    Winsock other(Winsock::Protocol::Udp, QStringLiteral("other"));
    EXPECT_EQ(other.bind(socket.localPort()).error, net::WsaError::AddressInUse);
    EXPECT_EQ(other.state(), SocketState::Closed);
}

// A resolver that takes its time: it waits until the test lets it answer, counts its calls and
// notes the thread it runs on. There is no name server here to be slow.
struct SlowResolver {
    struct Shared {
        std::mutex mutex;
        std::condition_variable released;
        bool release = false;
        net::Result<net::Ipv4Address> answer;
        int calls = 0;
        std::vector<std::thread::id> threads;
    };
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();

    Winsock::Resolver resolver() const
    {
        return [shared = shared](const std::string&) {
            std::unique_lock lock(shared->mutex);
            ++shared->calls;
            shared->threads.push_back(std::this_thread::get_id());
            // Bounded: a test that forgets to answer does not leave the thread behind for ever.
            shared->released.wait_for(lock, std::chrono::seconds(10), [&] { return shared->release; });
            return shared->answer;
        };
    }
    void answer(std::optional<net::Ipv4Address> address)
    {
        const std::lock_guard lock(shared->mutex);
        // No address is a name the resolver does not know.
        shared->answer = address ? net::Result<net::Ipv4Address>{*address}
                                 : net::Result<net::Ipv4Address>{{}, net::WsaError::HostNotFound};
        shared->release = true;
        shared->released.notify_all();
    }
    void holdNext()
    {
        const std::lock_guard lock(shared->mutex);
        shared->release = false;
    }
    int calls() const
    {
        const std::lock_guard lock(shared->mutex);
        return shared->calls;
    }
};

// UDP to a host name: the name is looked up once for as long as the socket is open, on a thread of
// its own; a send while the lookup runs returns at once and its datagram follows when the address
// is known.
TEST(Winsock, UdpLooksAHostNameUpOncePerOpeningOffTheUiThread)
{
    LoopbackPeer peer;
    ASSERT_TRUE(peer.ok());
    SlowResolver slow;
    Winsock socket(Winsock::Protocol::Udp, QString::fromLatin1(ctl::Winsock2));
    socket.setResolver(slow.resolver());
    socket.setRemoteHost(QStringLiteral("tarnex-module"));
    socket.setRemotePort(peer.port());
    ASSERT_TRUE(socket.bind());
    EXPECT_TRUE(socket.resolving());
    ASSERT_TRUE(waitUntil([&] { return slow.calls() == 1; }));

    // The resolver is still busy: the send does not wait for it.
    ASSERT_TRUE(socket.sendData(std::vector<std::uint8_t>{1, 2}));
    ASSERT_TRUE(socket.sendData(std::vector<std::uint8_t>{3}));
    EXPECT_TRUE(peer.datagramQuiet(100));
    slow.answer(net::Ipv4Address::parse("127.0.0.1"));
    EXPECT_EQ(peer.readDatagram(), (Bytes{1, 2}));
    EXPECT_EQ(peer.readDatagram(), (Bytes{3}));
    EXPECT_FALSE(socket.resolving());

    // Later sends use the address found; no second lookup.
    for (std::uint8_t n = 0; n < 5; ++n) {
        ASSERT_TRUE(socket.sendData(std::vector<std::uint8_t>{n}));
        EXPECT_EQ(peer.readDatagram(), (Bytes{n}));
    }
    EXPECT_EQ(slow.calls(), 1);
    // Replies from the address found are taken.
    QSignalSpy arrived(&socket, &Winsock::dataArrival);
    ASSERT_TRUE(peer.sendDatagram({7}));
    ASSERT_TRUE(waitUntil([&] { return arrived.count() == 1; }));

    // Opened again, the socket looks the name up again, once.
    socket.close();
    slow.holdNext();
    ASSERT_TRUE(socket.bind());
    ASSERT_TRUE(socket.sendData(std::vector<std::uint8_t>{9}));
    slow.answer(net::Ipv4Address::parse("127.0.0.1"));
    EXPECT_EQ(peer.readDatagram(), (Bytes{9}));
    EXPECT_EQ(slow.calls(), 2);
    {
        const std::lock_guard lock(slow.shared->mutex);
        for (const std::thread::id& id : slow.shared->threads)
            EXPECT_NE(id, std::this_thread::get_id());
    }
}

TEST(Winsock, UdpToANameThatIsNotFoundGivesItsErrorAtEverySendWithoutAnotherLookup)
{
    LoopbackPeer peer;
    ASSERT_TRUE(peer.ok());
    SlowResolver slow;
    Winsock socket(Winsock::Protocol::Udp, QString::fromLatin1(ctl::Winsock2));
    QSignalSpy failed(&socket, &Winsock::error);
    socket.setResolver(slow.resolver());
    socket.setRemoteHost(QStringLiteral("no-such-module"));
    socket.setRemotePort(peer.port());
    ASSERT_TRUE(socket.bind());
    ASSERT_TRUE(socket.sendData(std::vector<std::uint8_t>{1})); // waits for the address
    slow.answer(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !socket.resolving(); }));
    // The datagram that waited is dropped, and the control's error event tells why.
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(net::toInt(failed.last().at(0).value<net::WsaError>()), 11001);
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(socket.sendData(std::vector<std::uint8_t>{2}).error, net::WsaError::HostNotFound);
    EXPECT_EQ(socket.state(), SocketState::Open);
    EXPECT_TRUE(peer.datagramQuiet(100));
    EXPECT_EQ(slow.calls(), 1);

    // Another host is looked up afresh.
    slow.holdNext();
    socket.setRemoteHost(QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(socket.sendData(std::vector<std::uint8_t>{3}));
    EXPECT_EQ(peer.readDatagram(), (Bytes{3}));
    EXPECT_EQ(slow.calls(), 1); // a dotted address needs no lookup
    slow.answer(std::nullopt);
}

} // namespace
} // namespace iopaneltest
