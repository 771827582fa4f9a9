#pragma once
// Winsock: our stand-in for the socket control that the panel's form holds twice, once fixed to TCP
// (Winsock1) and once fixed to UDP (Winsock2). It keeps the control's state numbers, its remote host
// and port, its verbs (close, connect, bind, send, take the data) and its four events (data arrival,
// close by the peer, connect, error) on top of platform/net's AsyncSocket, on the UI thread.
#include "platform/net/address.h"
#include "platform/net/socket.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>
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

    // The protocol is fixed for the life of the control.
    Winsock(Protocol protocol, const QString& name, QObject* parent = nullptr);
    ~Winsock() override;

    Protocol protocol() const noexcept { return m_protocol; }
    SocketState state() const noexcept { return m_state; }

    QString remoteHost() const { return m_remoteHost; }
    void setRemoteHost(const QString& host) { m_remoteHost = host; }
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
    // The state is Open afterwards; a failure (10048 when the port is taken) leaves it Closed.
    net::Status bind(std::uint16_t localPort = 0);

    // TCP: sends on the connection; what the system cannot take at once follows as soon as it can.
    // UDP: sends one datagram to the remote host and port. A refusal is returned; a TCP send that
    // the connection refuses also puts the control in the Error state.
    net::Status sendData(std::span<const std::uint8_t> bytes);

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
    void error(int number, const QString& description);

private:
    class Channel;
    struct Lookup;
    friend class Channel;

    void setState(SocketState state) noexcept { m_state = state; }
    void fail(net::WsaError error);
    void startConnect(const net::Endpoint& peer);
    void pollLookup();
    void handleReceive(int errorCode);
    void handleSend(int errorCode);
    void handleConnect(int errorCode);
    void handleClose(int errorCode);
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
};

} // namespace iopanel
