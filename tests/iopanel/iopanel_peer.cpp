#include "tests/iopanel/iopanel_peer.h"

#include "tests/iopanel/iopanel_fixture.h"
#include "tests/support/loopback.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace iopaneltest {

namespace {

using testsupport::loopback;

bool readable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

} // namespace

LoopbackPeer::LoopbackPeer()
{
    // The same port number for TCP and UDP, so that one Port box serves both transports.
    for (int attempt = 0; attempt < 20 && !ok(); ++attempt) {
        if (m_listener >= 0)
            ::close(m_listener);
        if (m_udp >= 0)
            ::close(m_udp);
        m_udp = -1;
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in sa = loopback(0);
        socklen_t len = sizeof sa;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(m_listener, 8) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
            ::close(m_listener);
            m_listener = -1;
            continue;
        }
        m_port = ntohs(sa.sin_port);
        m_udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in ua = loopback(m_port);
        if (::bind(m_udp, reinterpret_cast<sockaddr*>(&ua), sizeof ua) != 0) {
            ::close(m_udp);
            m_udp = -1;
        }
    }
}

LoopbackPeer::~LoopbackPeer()
{
    closeClient();
    if (m_listener >= 0)
        ::close(m_listener);
    if (m_udp >= 0)
        ::close(m_udp);
}

bool LoopbackPeer::accept(int timeoutMs)
{
    closeClient();
    waitUntil([this] {
        m_client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        return m_client >= 0;
    }, timeoutMs);
    return m_client >= 0;
}

std::optional<Bytes> LoopbackPeer::readStream(std::size_t n, int timeoutMs)
{
    Bytes got;
    bool ended = false;
    waitUntil([&] {
        while (got.size() < n && readable(m_client)) {
            std::uint8_t buffer[4096];
            const ssize_t r = ::recv(m_client, buffer, std::min(sizeof buffer, n - got.size()), 0);
            if (r <= 0) {
                ended = true;
                break;
            }
            got.insert(got.end(), buffer, buffer + r);
        }
        return ended || got.size() == n;
    }, timeoutMs);
    if (got.size() != n)
        return std::nullopt;
    return got;
}

bool LoopbackPeer::sendStream(const Bytes& bytes)
{
    std::size_t sent = 0;
    waitUntil([&] {
        const ssize_t r = ::send(m_client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (r > 0)
            sent += static_cast<std::size_t>(r);
        return sent == bytes.size() || (r < 0 && errno != EAGAIN);
    }, 10000);
    return sent == bytes.size();
}

void LoopbackPeer::closeClient()
{
    if (m_client >= 0)
        ::close(m_client);
    m_client = -1;
}

bool LoopbackPeer::streamQuiet(int timeMs)
{
    QTest::qWait(timeMs);
    return !readable(m_client);
}

std::optional<Bytes> LoopbackPeer::readDatagram(int timeoutMs)
{
    std::optional<Bytes> got;
    waitUntil([&] {
        std::uint8_t buffer[65536];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t r = ::recvfrom(m_udp, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (r < 0)
            return false;
        m_lastSenderPort = ntohs(from.sin_port);
        got = Bytes(buffer, buffer + r);
        return true;
    }, timeoutMs);
    return got;
}

bool LoopbackPeer::datagramQuiet(int timeMs)
{
    QTest::qWait(timeMs);
    return !readable(m_udp);
}

bool LoopbackPeer::sendDatagram(const Bytes& bytes)
{
    return sendDatagramTo(bytes, m_lastSenderPort);
}

bool LoopbackPeer::sendDatagramTo(const Bytes& bytes, std::uint16_t port)
{
    const sockaddr_in to = loopback(port);
    return ::sendto(m_udp, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to)
        == static_cast<ssize_t>(bytes.size());
}

TcpModule::TcpModule()
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in sa = loopback(0);
    socklen_t len = sizeof sa;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0
        || ::listen(m_listener, 64) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        if (m_listener >= 0)
            ::close(m_listener);
        m_listener = -1;
        return;
    }
    m_port = ntohs(sa.sin_port);
    m_thread = std::thread([this] { run(); });
}

TcpModule::~TcpModule()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listener >= 0)
        ::close(m_listener);
    const std::lock_guard lock(m_mutex);
    if (m_held >= 0)
        ::close(m_held);
}

void TcpModule::run()
{
    // Bounded by the owner's life: the destructor stops the loop.
    while (!m_stop) {
        if (m_stopListening && m_listener >= 0) {
            ::close(m_listener);
            m_listener = -1;
            m_listening = false;
        }
        pollfd p{m_listener, POLLIN, 0};
        ::poll(&p, 1, 5);
        if (m_listener < 0)
            continue;
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            continue;
        const std::lock_guard lock(m_mutex);
        m_times.push_back(Clock::now());
        switch (m_mode.load()) {
        case Mode::Hold:
            if (m_held >= 0)
                ::close(m_held);
            m_held = fd;
            break;
        case Mode::Close:
            ::close(fd);
            break;
        case Mode::Reset: {
            const linger abort{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            ::close(fd);
            break;
        }
        }
    }
}

void TcpModule::endHeld(bool reset)
{
    const std::lock_guard lock(m_mutex);
    if (m_held < 0)
        return;
    if (reset) {
        const linger abort{1, 0};
        ::setsockopt(m_held, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    ::close(m_held);
    m_held = -1;
}

bool TcpModule::holding() const
{
    const std::lock_guard lock(m_mutex);
    return m_held >= 0;
}

bool TcpModule::sendToHeld(const Bytes& bytes)
{
    const std::lock_guard lock(m_mutex);
    return m_held >= 0 && ::send(m_held, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

std::optional<Bytes> TcpModule::readFromHeld(std::size_t n, int timeoutMs)
{
    Bytes got;
    waitUntil([&] {
        const std::lock_guard lock(m_mutex);
        while (m_held >= 0 && got.size() < n) {
            std::uint8_t buffer[256];
            const ssize_t r = ::recv(m_held, buffer, std::min(sizeof buffer, n - got.size()), 0);
            if (r <= 0)
                break;
            got.insert(got.end(), buffer, buffer + r);
        }
        return got.size() == n;
    }, timeoutMs);
    if (got.size() != n)
        return std::nullopt;
    return got;
}

void TcpModule::stopListening()
{
    m_stopListening = true;
    waitUntil([this] { return !m_listening; });
}

std::vector<TcpModule::Clock::time_point> TcpModule::connectionTimes() const
{
    const std::lock_guard lock(m_mutex);
    return m_times;
}

Bytes expectedFrame(std::uint8_t code, const Bytes& payload)
{
    Bytes frame(71, 0x00);
    frame[0] = frame[1] = 0xF0;
    frame[3] = code;
    for (std::size_t k = 0; k < payload.size() && k < 64; ++k)
        frame[4 + k] = payload[k];
    frame[68] = frame[69] = 0xF0;
    unsigned sum = 0;
    for (std::size_t k = 0; k < 70; ++k)
        sum += frame[k];
    frame[70] = static_cast<std::uint8_t>((0x100 - sum % 0x100) % 0x100);
    return frame;
}

Bytes replyFrame(std::uint8_t code, const std::vector<std::pair<std::size_t, std::uint8_t>>& bytesAt)
{
    Bytes frame = expectedFrame(code, {});
    for (const auto& [offset, value] : bytesAt)
        frame.at(offset) = value;
    return frame;
}

} // namespace iopaneltest
