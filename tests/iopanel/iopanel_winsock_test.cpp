// The socket control stand-in on its own: its state numbers through a connection's life, its four
// events, and the refusals it returns at once.
#include "iopanel_fixture.h"
#include "iopanel_peer.h"
#include "winsock.h"

#include <QSignalSpy>

namespace iopaneltest {
namespace {

using iopanel::SocketState;
using iopanel::Winsock;

TEST(Winsock, TcpGoesFromClosedToConnectedAndToClosingWhenThePeerCloses)
{
    LoopbackPeer peer;
    ASSERT_TRUE(peer.ok());
    Winsock socket(Winsock::Protocol::Tcp, QStringLiteral("Winsock1"));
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
    Winsock socket(Winsock::Protocol::Tcp, QStringLiteral("Winsock1"));
    QSignalSpy failed(&socket, &Winsock::error);
    socket.setRemoteHost(QStringLiteral("127.0.0.1"));
    socket.setRemotePort(1);
    ASSERT_TRUE(socket.connectToRemote());
    ASSERT_TRUE(waitUntil([&] { return failed.count() == 1; }));
    EXPECT_EQ(socket.state(), SocketState::Error);
    EXPECT_EQ(failed.last().at(0).toInt(), 10061);
    EXPECT_EQ(socket.sendData(std::vector<std::uint8_t>{1}).error, net::WsaError::NotConnected);
}

TEST(Winsock, AHostNameIsResolvedWithoutBlockingAndAnUnknownOneFails)
{
    Winsock socket(Winsock::Protocol::Tcp, QStringLiteral("Winsock1"));
    QSignalSpy failed(&socket, &Winsock::error);
    socket.setRemoteHost(QStringLiteral("192.168..125"));
    socket.setRemotePort(50000);
    ASSERT_TRUE(socket.connectToRemote());
    EXPECT_EQ(socket.state(), SocketState::ResolvingHost);
    ASSERT_TRUE(waitUntil([&] { return failed.count() == 1; }, 15000));
    EXPECT_EQ(socket.state(), SocketState::Error);
    EXPECT_GE(failed.last().at(0).toInt(), 11001);
    EXPECT_LE(failed.last().at(0).toInt(), 11004);
    socket.close();
    EXPECT_EQ(socket.state(), SocketState::Closed);
}

TEST(Winsock, UdpBindsSendsDatagramsAndTakesThemFromItsPeerOnly)
{
    LoopbackPeer peer;
    ASSERT_TRUE(peer.ok());
    Winsock socket(Winsock::Protocol::Udp, QStringLiteral("Winsock2"));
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

} // namespace
} // namespace iopaneltest
