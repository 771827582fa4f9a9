#pragma once
// One module's command channel (TCP or UDP, port 50000 by default) with at most one request in
// flight: a frame goes out, and the first well-formed reply with the expected code completes it.
// Driven by Qt's event loop; every outcome comes back through the callback, never by blocking.

#include "platform/base/ipv4.h"
#include "platform/net/socket.h"
#include "protocol/moduleframe.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarnex::cli {

enum class Transport { Tcp, Udp };

enum class LinkOutcome {
    Reply,       // the expected reply arrived
    NoAnswer,    // nothing (or nothing usable) within the time-out
    NetworkError // the connection could not be made or broke; error says which
};

struct LinkResult {
    LinkOutcome outcome = LinkOutcome::NoAnswer;
    ModuleFrame reply{};
    net::WsaError error = net::WsaError::None;
};

// Words for a socket error, for messages to the user.
std::string describeError(net::WsaError error);

class ModuleLink : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<void(const LinkResult&)>;

    ModuleLink(net::Endpoint module, Transport transport, QObject* parent = nullptr);
    ~ModuleLink() override;

    const net::Endpoint& module() const { return m_module; }
    bool busy() const { return static_cast<bool>(m_callback); }

    // Sends the frame and waits up to timeout for a reply with code expect. False (and nothing is
    // sent) while another request is in flight. A TCP connection is opened on the first request and
    // kept; a time-out or a broken connection closes it, so that a late reply cannot be taken for
    // the answer to the next request.
    bool request(const ModuleFrame& frame, std::uint8_t expect, std::chrono::milliseconds timeout, Callback done);

    // Drops the connection and any request in flight without calling its callback.
    void reset();

    // The local UDP port to send from (0: any); before the first request.
    void setLocalPort(std::uint16_t port) { m_localPort = port; }

private:
    bool openSocket(net::WsaError& error);
    void closeSocket();
    void onReadable();
    void onWritable();
    void onTimeout();
    void sendPending();
    void finish(LinkResult result);
    void fail(net::WsaError error);

    net::Endpoint m_module;
    Transport m_transport;
    std::uint16_t m_localPort = 0;
    net::Socket m_socket;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    QTimer m_timer;
    bool m_connecting = false;
    ModuleFrame m_out{};
    std::size_t m_outSent = 0;
    bool m_outPending = false;
    std::uint8_t m_expect = 0;
    std::vector<std::uint8_t> m_in;
    Callback m_callback;
};

} // namespace tarnex::cli
