/*
 * Runs one request at a time to a module over a non-blocking socket watched by Qt socket
 * notifiers. request() stores the frame, the expected reply code and the callback, opens the
 * socket if needed, and starts sending. onWritable completes a pending TCP connect and resumes
 * sending; onReadable looks through incoming bytes for a well-formed frame carrying the expected
 * code; the single-shot timer ends the wait. Every outcome goes through finish(), which stops the
 * timer and clears the callback before calling it, so the callback may start the next request. A
 * time-out or a socket error closes the socket, so late bytes cannot be matched to a later
 * request.
 */
#include "cli/modulelink.h"

#include <algorithm>

namespace tarnex::cli {

namespace {

// A reply stream that never yields a frame is not kept growing.
constexpr std::size_t kMaxBuffered = 4 * kFrameSize;

} // namespace

// Errors not named here fall back to their numeric code, for example "socket error 10054".
std::string describeError(net::WsaError error)
{
    using net::WsaError;
    switch (error) {
    case WsaError::None: return "no error";
    case WsaError::ConnectionRefused: return "connection refused";
    case WsaError::ConnectionReset: return "connection reset by the module";
    case WsaError::ConnectionAborted: return "connection aborted";
    case WsaError::Shutdown: return "connection closed by the module";
    case WsaError::TimedOut: return "connection timed out";
    case WsaError::NetworkUnreachable: return "network unreachable (no route to that address)";
    case WsaError::HostUnreachable: return "host unreachable";
    case WsaError::NetworkDown: return "network down";
    case WsaError::AddressInUse: return "local address already in use";
    case WsaError::AddressNotAvailable: return "address not available on this computer";
    case WsaError::Access: return "permission denied";
    case WsaError::TooManyFiles: return "too many open files";
    case WsaError::NoBuffers: return "no buffer space";
    default: break;
    }
    return "socket error " + std::to_string(net::toInt(error));
}

// No socket is opened here; the first request() opens it. The timer is single-shot, and each
// request restarts it.
ModuleLink::ModuleLink(net::Endpoint module, Transport transport, QObject* parent)
    : QObject(parent)
    , m_module(module)
    , m_transport(transport)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ModuleLink::onTimeout);
}

ModuleLink::~ModuleLink()
{
    closeSocket();
}

bool ModuleLink::request(const ModuleFrame& frame, std::uint8_t expect, std::chrono::milliseconds timeout, Callback done)
{
    // A refused request changes no state, so the request in flight keeps its callback, frame and
    // timer.
    if (m_callback)
        return false;
    m_callback = std::move(done);
    m_expect = expect;
    m_out = frame;
    m_outSent = 0;
    m_outPending = true;
    // Leftover bytes from an earlier exchange are dropped, so they cannot be parsed as the answer
    // to this request.
    m_in.clear();
    // The timeout is clamped to at least 1 ms, so 0 or a negative value still waits one timer tick
    // instead of passing a non-positive interval to the timer.
    m_timer.start(std::max<std::chrono::milliseconds>(timeout, std::chrono::milliseconds(1)));
    if (!m_socket.isOpen()) {
        net::WsaError error = net::WsaError::None;
        if (!openSocket(error)) {
            // Reported from the event loop, so that a caller never sees its callback run inside request().
            QTimer::singleShot(0, this, [this, error] { fail(error); });
            return true;
        }
    }
    // While a TCP connect is still in progress, sending waits for onWritable, which calls
    // sendPending once the connection is up.
    if (!m_connecting)
        sendPending();
    return true;
}

// The callback is cleared before the socket is closed, so nothing in flight is reported. The next
// request opens a fresh socket.
void ModuleLink::reset()
{
    m_callback = nullptr;
    m_timer.stop();
    closeSocket();
}

// The socket is non-blocking and connected to the module, even for UDP. Sends then need no
// address, and a connected datagram socket receives only that peer's datagrams. Any failure closes
// the socket and reports the error through the out-parameter.
bool ModuleLink::openSocket(net::WsaError& error)
{
    auto created = net::Socket::create(m_transport == Transport::Tcp ? net::SocketType::Stream : net::SocketType::Datagram);
    if (!created) {
        error = created.error;
        return false;
    }
    m_socket = std::move(created.value);
    if (const auto s = m_socket.setBlocking(false); !s) {
        error = s.error;
        closeSocket();
        return false;
    }
    if (m_transport == Transport::Tcp) {
        // Frames are small and each one is a whole request.
        [[maybe_unused]] const auto noDelay = m_socket.setOption(net::SocketOption::NoDelay, 1);
    } else if (m_localPort != 0) {
        // The fixed local port is bound only for UDP, and only when setLocalPort gave a non-zero
        // port.
        if (const auto s = m_socket.bind({net::Ipv4Address::any(), m_localPort}); !s) {
            error = s.error;
            closeSocket();
            return false;
        }
    }
    // WouldBlock is the normal result of a non-blocking TCP connect in progress, not a failure;
    // any other error abandons the socket.
    const auto connected = m_socket.connect(m_module);
    m_connecting = false;
    if (!connected) {
        if (connected.error != net::WsaError::WouldBlock) {
            error = connected.error;
            closeSocket();
            return false;
        }
        m_connecting = true;
    }
    m_readNotifier = std::make_unique<QSocketNotifier>(m_socket.handle(), QSocketNotifier::Read);
    connect(m_readNotifier.get(), &QSocketNotifier::activated, this, &ModuleLink::onReadable);
    m_writeNotifier = std::make_unique<QSocketNotifier>(m_socket.handle(), QSocketNotifier::Write);
    // The write notifier is enabled only while connecting; sendPending enables it again only when
    // a send would block.
    m_writeNotifier->setEnabled(m_connecting);
    connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, &ModuleLink::onWritable);
    return true;
}

// The notifiers are destroyed before the handle is closed, so they never watch a closed
// descriptor. The callback and the timer are left for the caller to handle.
void ModuleLink::closeSocket()
{
    m_readNotifier.reset();
    m_writeNotifier.reset();
    if (m_socket.isOpen())
        [[maybe_unused]] const auto closed = m_socket.close();
    m_connecting = false;
    m_outPending = false;
    m_in.clear();
}

void ModuleLink::onWritable()
{
    if (m_connecting) {
        // After a non-blocking connect, the socket's pending error tells whether the connect
        // succeeded. Both a failed query and a non-zero error end the request.
        const auto pending = m_socket.takePendingError();
        m_connecting = false;
        if (!pending || pending.value != net::WsaError::None) {
            fail(pending ? pending.value : pending.error);
            return;
        }
    }
    sendPending();
}

// Over TCP, a partial send resumes from m_outSent on the next writable signal. Over UDP, a single
// send carries the whole frame.
void ModuleLink::sendPending()
{
    if (!m_outPending || !m_socket.isOpen()) {
        if (m_writeNotifier)
            m_writeNotifier->setEnabled(false);
        return;
    }
    while (m_outSent < m_out.size()) {
        const auto sent = m_socket.send(m_out.data() + m_outSent, m_out.size() - m_outSent);
        if (!sent) {
            if (sent.error == net::WsaError::WouldBlock) {
                m_writeNotifier->setEnabled(true);
                return;
            }
            fail(sent.error);
            return;
        }
        m_outSent += sent.value;
        if (m_transport == Transport::Udp)
            break; // one datagram is the whole frame
    }
    m_outPending = false;
    m_writeNotifier->setEnabled(false);
}

void ModuleLink::onReadable()
{
    // A single readable signal reads at most 16 times, 2048 bytes each, so one busy socket cannot
    // hold the event loop; any remaining data raises the signal again.
    std::uint8_t buffer[2048];
    for (int round = 0; round < 16 && m_socket.isOpen(); ++round) {
        const auto got = m_socket.recv(buffer, sizeof buffer);
        if (!got) {
            if (got.error == net::WsaError::WouldBlock)
                return;
            if (got.error == net::WsaError::MessageSize)
                continue; // a datagram longer than a frame is no reply
            if (m_callback) {
                // NOTE: a connected datagram socket learns of a closed port from the ICMP answer,
                // which the socket layer reports as a reset; to the user it is a refusal.
                fail(m_transport == Transport::Udp && got.error == net::WsaError::ConnectionReset
                         ? net::WsaError::ConnectionRefused
                         : got.error);
            } else {
                closeSocket();
            }
            return;
        }
        // Over TCP, a read of zero bytes means the module closed the connection.
        if (m_transport == Transport::Tcp && got.value == 0) {
            // The module closed the connection; a request in flight gets no answer on it.
            if (m_callback)
                fail(net::WsaError::Shutdown);
            else
                closeSocket();
            return;
        }
        // Data is still read and discarded when no request is waiting, so the socket does not keep
        // reporting itself readable.
        if (!m_callback)
            continue; // nobody asked: a late or unsolicited frame is dropped
        if (m_transport == Transport::Udp) {
            const std::span<const std::uint8_t> datagram(buffer, got.value);
            // A UDP datagram counts only as a whole frame with the expected code. Any other
            // datagram is ignored, and the wait goes on until the timer fires.
            if (isWellFormedFrame(datagram) && replyCode(datagram) == m_expect) {
                LinkResult result{LinkOutcome::Reply, {}, net::WsaError::None};
                std::copy(datagram.begin(), datagram.end(), result.reply.begin());
                finish(result);
                return;
            }
            continue;
        }
        m_in.insert(m_in.end(), buffer, buffer + got.value);
        // Frames of the stream, skipping bytes that cannot start a well-formed one.
        std::size_t pos = 0;
        // The scan advances one byte past anything malformed and a whole frame past a well-formed
        // frame with a different code. For example, three stray bytes followed by the expected
        // frame are skipped one at a time, and the frame is matched at offset 3.
        while (m_in.size() - pos >= kFrameSize) {
            const std::span<const std::uint8_t> candidate(m_in.data() + pos, kFrameSize);
            if (!isWellFormedFrame(candidate)) {
                ++pos;
                continue;
            }
            if (replyCode(candidate) == m_expect) {
                LinkResult result{LinkOutcome::Reply, {}, net::WsaError::None};
                std::copy(candidate.begin(), candidate.end(), result.reply.begin());
                m_in.clear();
                finish(result);
                return;
            }
            pos += kFrameSize;
        }
        // Bytes already scanned are dropped, leaving only a tail too short to be a frame, which
        // waits for more data.
        m_in.erase(m_in.begin(), m_in.begin() + static_cast<std::ptrdiff_t>(pos));
        if (m_in.size() > kMaxBuffered)
            m_in.erase(m_in.begin(), m_in.end() - static_cast<std::ptrdiff_t>(kFrameSize));
    }
}

// After a late firing with no request waiting, there is nothing to end. The socket is closed
// before the callback runs, so a retry from the callback starts on a new connection.
void ModuleLink::onTimeout()
{
    if (!m_callback)
        return;
    // Whatever comes later belongs to this request, not the next one: start afresh.
    closeSocket();
    finish({LinkOutcome::NoAnswer, {}, net::WsaError::None});
}

// The socket is closed even when no request is waiting. The callback is reported to only when
// there is one.
void ModuleLink::fail(net::WsaError error)
{
    closeSocket();
    if (m_callback)
        finish({LinkOutcome::NetworkError, {}, error});
}

// The callback is moved out and cleared before it runs, so busy() is false inside it and it may
// call request() again, as setOutputs does.
void ModuleLink::finish(LinkResult result)
{
    m_timer.stop();
    auto callback = std::move(m_callback);
    m_callback = nullptr;
    m_outPending = false;
    if (callback)
        callback(result);
}

} // namespace tarnex::cli
