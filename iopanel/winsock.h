#pragma once
// Winsock: our stand-in for the socket control that the panel's form holds twice, once fixed to TCP
// (Winsock1) and once fixed to UDP (Winsock2). It keeps the control's state numbers, its remote host
// and port, its verbs (close, connect, bind, send, take the data) and its four events (data arrival,
// close by the peer, connect, error) on top of platform/net's AsyncSocket, on the UI thread.
#include "platform/base/ipv4.h"
#include "platform/net/socket.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <optional>
#include <span>
#include <vector>

namespace iopanel {

// The control's state numbers. The panel relies on Closed, Open and Connected and shows any other
// number as it is in its send error message.
enum class SocketState : int {
    Closed = 0,
    Open = 1, // a bound UDP socket
    Listening = 2,
    ConnectionPending = 3,
    ResolvingHost = 4,
    HostResolved = 5,
    Connecting = 6,
    Connected = 7,
    Closing = 8, // the peer closed the connection; close() finishes it
    Error = 9,
};

class Winsock : public QObject {
    Q_OBJECT
public:
    enum class Protocol { Tcp, Udp };
    // Turns a host name into an address, or gives the reason it cannot; it runs on a thread of its
    // own, never on the UI thread.
    using Resolver = std::function<net::Result<net::Ipv4Address>(const std::string& host)>;

    // The protocol is fixed for the life of the control.
    Winsock(Protocol protocol, const QString& name, QObject* parent = nullptr);
    ~Winsock() override;

    Protocol protocol() const noexcept { return m_protocol; }
    SocketState state() const noexcept { return m_state; }

    QString remoteHost() const { return m_remoteHost; }
    // A UDP socket that is open and given a host name starts looking it up at once.
    void setRemoteHost(const QString& host);
    std::uint16_t remotePort() const noexcept { return m_remotePort; }
    void setRemotePort(std::uint16_t port) noexcept { m_remotePort = port; }
    // The bound local port; 0 when no socket is open.
    std::uint16_t localPort() const;

    // Closes whatever is open, stops a connection or host lookup under way and forgets bytes not
    // yet taken. The state is Closed afterwards.
    void close();

    // TCP, from the Closed state: opens a socket and starts connecting to the remote host and port.
    // A host that is not a dotted address is looked up first, without blocking the UI thread
    // (ResolvingHost, HostResolved). The outcome comes as the connected() or error() event and the
    // state Connected or Error. Only a refusal at once (no socket can be made, wrong state) is
    // returned; the control then stays Closed.
    net::Status connectToRemote();

    // UDP, from the Closed state: opens the socket bound to the local port (0: the system chooses).
    // The state is Open afterwards; a failure (10048 when the port is taken) leaves it Closed. A
    // remote host that is a name is looked up once for as long as the socket stays open, without
    // blocking the UI thread.
    net::Status bind(std::uint16_t localPort = 0);

    // TCP: sends on the connection; what the system cannot take at once follows as soon as it can.
    // UDP: sends one datagram to the remote host and port; while the host name is being looked up,
    // a few datagrams wait for its address. A refusal is returned (a name that cannot be found
    // gives its error at every send until the socket is opened again or given another host); a TCP
    // send that the connection refuses also puts the control in the Error state.
    net::Status sendData(std::span<const std::uint8_t> bytes);

    // A host lookup is under way.
    bool resolving() const noexcept { return m_lookup != nullptr; }
    // Replaces the system's resolver (net::resolveIpv4), for lookups that take their time.
    void setResolver(Resolver resolver) { m_resolver = std::move(resolver); }

    // Takes the bytes of the last arrival (and any earlier ones not yet taken).
    QByteArray getData();

signals:
    // Bytes arrived: some bytes of the stream over TCP, one datagram over UDP. bytesTotal is what
    // getData() would give now.
    void dataArrival(qint64 bytesTotal);
    // The peer closed (or reset) the TCP connection; the state is Closing.
    void peerClosed();
    // The TCP connection is established; the state is Connected.
    void connected();
    // An operation under way failed; the state is Error (a UDP receive failure leaves it Open).
    void error(net::WsaError number, const QString& description);

private:
    class Channel;
    struct Lookup;
    friend class Channel;

    void setState(SocketState state) noexcept { m_state = state; }
    void fail(net::WsaError error);
    void startConnect(const net::Endpoint& peer);
    void startLookup(const std::string& host);
    void pollLookup();
    void resolveUdpPeer();
    void udpPeerResolved(std::optional<net::Ipv4Address> address, net::WsaError error);
    net::Status sendDatagram(const char* data, std::size_t size, const net::Ipv4Address& address);
    void handleReceive(net::WsaError errorCode);
    void handleSend(net::WsaError errorCode);
    void handleConnect(net::WsaError errorCode);
    void handleClose(net::WsaError errorCode);
    void receiveStream();
    void receiveDatagram();
    bool fromPeer(const net::Endpoint& sender) const;

    const Protocol m_protocol;
    SocketState m_state = SocketState::Closed;
    QString m_remoteHost;
    std::uint16_t m_remotePort = 0;
    std::unique_ptr<Channel> m_channel;
    QByteArray m_pending;  // arrived, not yet taken
    QByteArray m_outgoing; // TCP bytes the system could not take yet
    std::vector<char> m_readBuffer;
    std::optional<net::Endpoint> m_peer; // UDP: where the last datagram went
    std::shared_ptr<Lookup> m_lookup;
    QTimer m_lookupPoll;
    Resolver m_resolver;
    // UDP to a host name: its address, or why there is none, for as long as the socket is open.
    std::optional<net::Ipv4Address> m_udpAddress;
    net::WsaError m_udpLookupError = net::WsaError::None;
    std::vector<QByteArray> m_waitingDatagrams; // sent once the address is known
};

} // namespace iopanel
