#include "iopanel/winsock.h"

#include "platform/net/asyncsocket.h"
#include "platform/net/hostlookup.h"

#include <mutex>
#include <thread>

namespace iopanel {

namespace {

// One read takes at most this much of the stream; a UDP read takes the largest datagram there is.
constexpr std::size_t kStreamChunk = 4096;
constexpr std::size_t kLargestDatagram = 65536;
// How often a host lookup under way is looked at. Only names that are not dotted addresses need one.
constexpr int kLookupPollMs = 5;
// Datagrams that may wait for a host name's address; a user does not click faster than a lookup.
constexpr std::size_t kMaxWaitingDatagrams = 16;

QString describe(net::WsaError error)
{
    return QString::fromStdString(net::make_error_code(error).message());
}

} // namespace

// The event side: AsyncSocket calls these on the UI thread and they go straight to the control.
class Winsock::Channel final : public net::AsyncSocket {
public:
    explicit Channel(Winsock& owner)
        : m_owner(owner)
    {
    }

protected:
    void OnReceive(net::WsaError errorCode) override { m_owner.handleReceive(errorCode); }
    void OnSend(net::WsaError errorCode) override { m_owner.handleSend(errorCode); }
    void OnConnect(net::WsaError errorCode) override { m_owner.handleConnect(errorCode); }
    void OnClose(net::WsaError errorCode) override { m_owner.handleClose(errorCode); }

private:
    Winsock& m_owner;
};

// A host lookup runs on its own thread so that a slow resolver never stops the UI. The thread only
// fills this record; the control looks at it from the UI thread and drops it when it closes.
struct Winsock::Lookup {
    std::mutex mutex;
    bool done = false;
    std::optional<net::Ipv4Address> address;
    net::WsaError error = net::WsaError::None;
};

Winsock::Winsock(Protocol protocol, const QString& name, QObject* parent)
    : QObject(parent)
    , m_protocol(protocol)
    , m_channel(std::make_unique<Channel>(*this))
    , m_resolver([](const std::string& host) { return net::resolveIpv4(host); })
{
    setObjectName(name);
    m_lookupPoll.setInterval(kLookupPollMs);
    connect(&m_lookupPoll, &QTimer::timeout, this, &Winsock::pollLookup);
}

Winsock::~Winsock() = default;

std::uint16_t Winsock::localPort() const
{
    if (!m_channel->isOpen())
        return 0;
    const net::Result<net::Endpoint> name = m_channel->getSockName();
    return name ? name.value.port : 0;
}

void Winsock::close()
{
    m_lookupPoll.stop();
    m_lookup.reset();
    if (m_channel->isOpen())
        (void)m_channel->close();
    m_pending.clear();
    m_outgoing.clear();
    m_peer.reset();
    m_udpAddress.reset();
    m_udpLookupError = net::WsaError::None;
    m_waitingDatagrams.clear();
    setState(SocketState::Closed);
}

void Winsock::setRemoteHost(const QString& host)
{
    if (host == m_remoteHost)
        return;
    m_remoteHost = host;
    if (m_protocol != Protocol::Udp)
        return;
    // The address of the old name no longer counts, and neither does a lookup of it under way.
    m_lookupPoll.stop();
    m_lookup.reset();
    m_udpAddress.reset();
    m_udpLookupError = net::WsaError::None;
    m_waitingDatagrams.clear();
    if (m_state == SocketState::Open)
        resolveUdpPeer();
}

net::Status Winsock::connectToRemote()
{
    if (m_protocol != Protocol::Tcp)
        return {net::WsaError::OperationNotSupported};
    if (m_state != SocketState::Closed)
        return {net::WsaError::IsConnected};
    if (const net::Status made = m_channel->create(0, net::SocketType::Stream); !made)
        return made;

    const std::string host = m_remoteHost.toStdString();
    if (const std::optional<net::Ipv4Address> address = net::Ipv4Address::parse(host)) {
        startConnect({*address, m_remotePort});
        return {};
    }
    setState(SocketState::ResolvingHost);
    startLookup(host);
    return {};
}

void Winsock::startLookup(const std::string& host)
{
    auto lookup = std::make_shared<Lookup>();
    m_lookup = lookup;
    std::thread([lookup, host, resolver = m_resolver] {
        const net::Result<net::Ipv4Address> found = resolver(host);
        const std::lock_guard lock(lookup->mutex);
        if (found)
            lookup->address = found.value;
        lookup->error = found.error;
        lookup->done = true;
    }).detach();
    m_lookupPoll.start();
}

void Winsock::pollLookup()
{
    if (!m_lookup) {
        m_lookupPoll.stop();
        return;
    }
    std::optional<net::Ipv4Address> address;
    net::WsaError error = net::WsaError::None;
    {
        const std::lock_guard lock(m_lookup->mutex);
        if (!m_lookup->done)
            return;
        address = m_lookup->address;
        error = m_lookup->error;
    }
    m_lookupPoll.stop();
    m_lookup.reset();
    if (error == net::WsaError::None && !address)
        error = net::WsaError::HostNotFound;
    if (m_protocol == Protocol::Udp) {
        udpPeerResolved(address, error);
        return;
    }
    if (!address) {
        fail(error);
        return;
    }
    setState(SocketState::HostResolved);
    startConnect({*address, m_remotePort});
}

void Winsock::startConnect(const net::Endpoint& peer)
{
    setState(SocketState::Connecting);
    const net::Status started = m_channel->connect(peer);
    // Under way or done at once: OnConnect tells the outcome either way.
    if (started || started.error == net::WsaError::WouldBlock)
        return;
    // Refusals such as an unreachable network come as the control's error event, as a connection
    // that fails later does.
    fail(started.error);
}

void Winsock::fail(net::WsaError error)
{
    setState(SocketState::Error);
    emit this->error(error, describe(error));
}

net::Status Winsock::bind(std::uint16_t localPort)
{
    if (m_protocol != Protocol::Udp)
        return {net::WsaError::OperationNotSupported};
    if (m_state != SocketState::Closed)
        return {net::WsaError::Invalid};
    const net::Status made = m_channel->create(localPort, net::SocketType::Datagram);
    if (made) {
        setState(SocketState::Open);
        resolveUdpPeer();
    }
    return made;
}

void Winsock::resolveUdpPeer()
{
    // A dotted address needs no lookup; a name (the empty one means this computer) is looked up
    // once, off the UI thread.
    if (m_lookup || m_udpAddress || m_udpLookupError != net::WsaError::None)
        return;
    const std::string host = m_remoteHost.toStdString();
    if (net::Ipv4Address::parse(host))
        return;
    startLookup(host);
}

void Winsock::udpPeerResolved(std::optional<net::Ipv4Address> address, net::WsaError error)
{
    std::vector<QByteArray> waiting = std::exchange(m_waitingDatagrams, {});
    if (!address) {
        m_udpLookupError = error;
        // The datagrams that waited for the address are dropped; the failure shows at the next send.
        emit this->error(error, describe(error));
        return;
    }
    m_udpAddress = address;
    for (const QByteArray& datagram : waiting) {
        if (const net::Status sent = sendDatagram(datagram.constData(), static_cast<std::size_t>(datagram.size()), *address); !sent)
            emit this->error(sent.error, describe(sent.error));
    }
}

net::Status Winsock::sendDatagram(const char* data, std::size_t size, const net::Ipv4Address& address)
{
    const net::Result<std::size_t> sent = m_channel->sendTo(data, size, {address, m_remotePort});
    if (!sent)
        return {sent.error};
    m_peer = net::Endpoint{address, m_remotePort};
    return {};
}

net::Status Winsock::sendData(std::span<const std::uint8_t> bytes)
{
    const char* data = reinterpret_cast<const char*>(bytes.data());
    const auto size = static_cast<qsizetype>(bytes.size());

    if (m_protocol == Protocol::Udp) {
        if (m_state != SocketState::Open)
            return {net::WsaError::NotSocket};
        if (const std::optional<net::Ipv4Address> dotted = net::Ipv4Address::parse(m_remoteHost.toStdString()))
            return sendDatagram(data, bytes.size(), *dotted);
        if (m_udpAddress)
            return sendDatagram(data, bytes.size(), *m_udpAddress);
        if (m_udpLookupError != net::WsaError::None)
            return {m_udpLookupError};
        // The address is on its way: the datagram waits for it.
        if (m_waitingDatagrams.size() >= kMaxWaitingDatagrams)
            return {net::WsaError::WouldBlock};
        m_waitingDatagrams.emplace_back(data, size);
        resolveUdpPeer();
        return {};
    }

    if (m_state != SocketState::Connected)
        return {net::WsaError::NotConnected};
    // Bytes already waiting go first, so the stream keeps its order.
    if (!m_outgoing.isEmpty()) {
        m_outgoing.append(data, size);
        return {};
    }
    const net::Result<std::size_t> sent = m_channel->send(data, bytes.size());
    if (!sent) {
        if (sent.error == net::WsaError::WouldBlock) {
            m_outgoing.append(data, size);
            return {};
        }
        fail(sent.error);
        return {sent.error};
    }
    if (static_cast<qsizetype>(sent.value) < size)
        m_outgoing.append(data + sent.value, size - static_cast<qsizetype>(sent.value));
    return {};
}

QByteArray Winsock::getData()
{
    return std::exchange(m_pending, QByteArray());
}

void Winsock::handleSend(net::WsaError errorCode)
{
    if (errorCode != net::WsaError::None || m_outgoing.isEmpty() || m_state != SocketState::Connected)
        return;
    const net::Result<std::size_t> sent = m_channel->send(m_outgoing.constData(), static_cast<std::size_t>(m_outgoing.size()));
    if (!sent) {
        if (sent.error != net::WsaError::WouldBlock)
            fail(sent.error);
        return;
    }
    m_outgoing.remove(0, static_cast<qsizetype>(sent.value));
}

void Winsock::handleConnect(net::WsaError errorCode)
{
    if (m_state != SocketState::Connecting)
        return;
    if (errorCode != net::WsaError::None) {
        fail(errorCode);
        return;
    }
    setState(SocketState::Connected);
    emit connected();
}

void Winsock::handleClose(net::WsaError /*errorCode*/)
{
    // A reset ends the connection as surely as an orderly close: both are the peer closing it.
    if (m_state != SocketState::Connected)
        return;
    setState(SocketState::Closing);
    emit peerClosed();
}

void Winsock::handleReceive(net::WsaError errorCode)
{
    if (errorCode != net::WsaError::None) {
        if (m_protocol == Protocol::Tcp)
            fail(errorCode);
        else
            emit error(errorCode, describe(errorCode));
        return;
    }
    if (m_protocol == Protocol::Tcp)
        receiveStream();
    else
        receiveDatagram();
}

void Winsock::receiveStream()
{
    m_readBuffer.resize(kStreamChunk);
    const net::Result<std::size_t> got = m_channel->receive(m_readBuffer.data(), m_readBuffer.size());
    if (!got) {
        if (got.error != net::WsaError::WouldBlock)
            fail(got.error);
        return;
    }
    // Zero bytes is the end of the stream; the close event follows on its own.
    if (got.value == 0)
        return;
    m_pending.append(m_readBuffer.data(), static_cast<qsizetype>(got.value));
    emit dataArrival(m_pending.size());
}

void Winsock::receiveDatagram()
{
    m_readBuffer.resize(kLargestDatagram);
    net::Endpoint sender;
    const net::Result<std::size_t> got = m_channel->receiveFrom(m_readBuffer.data(), m_readBuffer.size(), &sender);
    // A datagram cut to the buffer still delivers what was read.
    if (!got && got.error != net::WsaError::MessageSize) {
        if (got.error != net::WsaError::WouldBlock)
            emit error(got.error, describe(got.error));
        return;
    }
    if (!fromPeer(sender))
        return;
    // Each datagram is its own arrival; one that was never taken is replaced, so memory stays flat.
    m_pending = QByteArray(m_readBuffer.data(), static_cast<qsizetype>(got.value));
    emit dataArrival(m_pending.size());
}

bool Winsock::fromPeer(const net::Endpoint& sender) const
{
    // Only the module the panel talks to may answer: a datagram from any other host, or from another
    // port of the module's host, is dropped.
    if (const std::optional<net::Ipv4Address> remote = net::Ipv4Address::parse(m_remoteHost.toStdString()))
        return sender == net::Endpoint{*remote, m_remotePort};
    return m_peer && sender == *m_peer;
}

} // namespace iopanel
