/*
 * Gives the console's tests their network and their peers. `enterOwnNetwork` moves the calling
 * thread into a fresh namespace and joins it by a veth pair to a module namespace, which
 * `leaveOwnNetwork` deletes. `TcpPeer` holds a listening socket and one accepted connection, which
 * both the test thread and an optional flood thread use. `DiscoveryResponder` creates its UDP
 * socket inside the module namespace; a thread records each datagram and answers with queued
 * replies in order, sharing its records with the test under a mutex, while a pipe wakes it for
 * shutdown. `discoveryReply` and `addressSetAck` build the byte arrays those replies carry.
 */
#include "tests/console/consolepeers.h"

#include "protocol/discovery.h"
#include "tests/support/loopback.h"
#include "tests/support/netns.h"
#include "tests/support/wait.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace consoletest {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0, so a passed deadline makes the poll return at once.
int remainingMs(Clock::time_point end)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// poll also reports above zero on hangup or error, so the recv that follows then sees 0 or -1.
bool waitReadable(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
}

} // namespace

namespace {
// Set by `enterOwnNetwork` and cleared by `leaveOwnNetwork`.
std::string g_moduleNetwork;
} // namespace

const std::string& moduleNetwork()
{
    return g_moduleNetwork;
}

std::string enterOwnNetwork()
{
    if (std::string problem = testsupport::enterNewNetwork(); !problem.empty())
        return problem;
    const std::string module = "txconsole-module-" + std::to_string(::getpid());
    if (testsupport::runCommand({"ip", "netns", "add", module}) != 0)
        return "cannot make the test network: ip netns add " + module;
    // Set before the remaining commands, so `leaveOwnNetwork` deletes the namespace even when one
    // of them fails.
    g_moduleNetwork = module;
    // Commands without -n run in the thread's new namespace. txc0 is made here and its peer txm0
    // is moved into the module namespace. The default route comes last because the gateway is
    // reachable only once txc0 is up.
    return testsupport::runCommands({
        {"ip", "-n", module, "link", "set", "lo", "up"},
        {"ip", "link", "add", "txc0", "type", "veth", "peer", "name", "txm0", "netns", module},
        {"ip", "addr", "add", "192.168.0.10/24", "dev", "txc0"},
        {"ip", "-n", module, "addr", "add", "192.168.0.125/24", "dev", "txm0"},
        {"ip", "link", "set", "txc0", "up"},
        {"ip", "-n", module, "link", "set", "txm0", "up"},
        {"ip", "route", "add", "default", "via", "192.168.0.1", "dev", "txc0"},
    });
}

void leaveOwnNetwork()
{
    if (!g_moduleNetwork.empty())
        testsupport::runCommand({"ip", "netns", "delete", g_moduleNetwork});
    g_moduleNetwork.clear();
}

// ---------------------------------------------------------------------------------------------

TcpPeer::TcpPeer(std::uint16_t port)
{
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = testsupport::loopback(port);
    ::bind(m_listen, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    ::listen(m_listen, 4);
    // Reads back the actual port, which is how a requested port of 0 becomes known.
    m_port = testsupport::boundPort(m_listen);
}

TcpPeer::~TcpPeer()
{
    // The flood thread is stopped first so that it no longer sends on m_conn when that descriptor
    // is closed.
    stopFlood();
    closeConnection();
    if (m_listen >= 0)
        ::close(m_listen);
}

bool TcpPeer::accept(std::chrono::milliseconds timeout)
{
    // Any earlier connection is dropped, which keeps one connection at a time.
    closeConnection();
    if (!waitReadable(m_listen, int(timeout.count())))
        return false;
    m_conn = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    return m_conn >= 0;
}

Bytes TcpPeer::read(std::size_t n, std::chrono::milliseconds timeout)
{
    Bytes bytes;
    const auto end = Clock::now() + timeout;
    while (bytes.size() < n && m_conn >= 0) {
        // All rounds share one deadline. Each recv asks only for what is still missing, so nothing
        // beyond n is consumed: for n = 10 and a first recv of 6, the next asks for 4.
        if (!waitReadable(m_conn, remainingMs(end)))
            break;
        std::uint8_t buffer[4096];
        const ssize_t got = ::recv(m_conn, buffer, std::min(sizeof buffer, n - bytes.size()), 0);
        // A close or an error from the console returns the bytes gathered so far.
        if (got <= 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    return bytes;
}

bool TcpPeer::quiet(std::chrono::milliseconds wait)
{
    // No connection counts as quiet. Data that has arrived is only noticed, not read.
    return m_conn < 0 || !waitReadable(m_conn, int(wait.count()));
}

bool TcpPeer::send(const Bytes& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL keeps a connection the console has closed from raising SIGPIPE in the test
        // program.
        const ssize_t n = ::send(m_conn, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

bool TcpPeer::closedByPeer(std::chrono::milliseconds timeout)
{
    const auto end = Clock::now() + timeout;
    // Whatever the console still sends is read and thrown away until it closes the connection or
    // the time runs out.
    while (m_conn >= 0 && waitReadable(m_conn, remainingMs(end))) {
        std::uint8_t buffer[4096];
        const ssize_t got = ::recv(m_conn, buffer, sizeof buffer, 0);
        // A reset counts as closing just as an orderly end does.
        if (got == 0 || (got < 0 && errno == ECONNRESET))
            return true;
        if (got < 0 && errno != EINTR)
            return false;
    }
    return false;
}

void TcpPeer::closeConnection()
{
    stopFlood();
    if (m_conn >= 0)
        ::close(m_conn);
    m_conn = -1;
}

void TcpPeer::startFlood(std::size_t chunk)
{
    // At most one flood thread runs at a time.
    stopFlood();
    m_flooding = true;
    m_flood = std::thread([this, chunk] {
        Bytes data(chunk);
        for (std::size_t i = 0; i < chunk; ++i)
            data[i] = std::uint8_t(i * 7 + 1);
        while (m_flooding.load()) {
            pollfd p{m_conn, POLLOUT, 0};
            // The 50 ms poll lets the thread notice stopFlood within that time.
            if (::poll(&p, 1, 50) <= 0)
                continue;
            // MSG_DONTWAIT makes a full send buffer return EAGAIN instead of blocking past
            // stopFlood.
            const ssize_t n = ::send(m_conn, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0)
                m_flooded += std::uint64_t(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                break;
        }
    });
}

void TcpPeer::stopFlood()
{
    m_flooding = false;
    if (m_flood.joinable())
        m_flood.join();
}

// ---------------------------------------------------------------------------------------------

DiscoveryResponder::DiscoveryResponder()
{
    // The socket is made on the module's network and stays there; this thread goes back at once.
    if (moduleNetwork().empty())
        return;
    {
        const testsupport::InNetwork inModule(moduleNetwork());
        if (!inModule.ok())
            return;
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    }
    if (m_fd < 0)
        return;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(tarnex::kDiscoveryPort);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    // The wake pipe lets the destructor break the thread's blocking poll and its delay waits.
    if (::pipe2(m_wake, O_CLOEXEC) != 0) {
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    // The thread starts only once both the socket and the pipe are ready; on any earlier failure
    // m_fd is -1 and ok() is false.
    m_thread = std::thread([this] { loop(); });
}

DiscoveryResponder::~DiscoveryResponder()
{
    if (m_thread.joinable()) {
        // One byte makes the pipe readable, and the loop returns on its next poll.
        const char c = 'q';
        (void)!::write(m_wake[1], &c, 1);
        m_thread.join();
    }
    // Descriptors are closed only after the join, so the thread never uses one that has been
    // closed.
    for (int fd : {m_fd, m_wake[0], m_wake[1]})
        if (fd >= 0)
            ::close(fd);
}

void DiscoveryResponder::queue(Reply reply)
{
    const std::lock_guard lock(m_mutex);
    m_replies.push_back(std::move(reply));
}

std::vector<DiscoveryResponder::Received> DiscoveryResponder::received() const
{
    const std::lock_guard lock(m_mutex);
    return m_received;
}

bool DiscoveryResponder::waitFor(std::size_t n, std::chrono::milliseconds timeout) const
{
    return testsupport::waitUntil(
        [&] {
            const std::lock_guard lock(m_mutex);
            // Only replies that have a datagram to answer are awaited. With 3 queued and 2
            // received, 2 answers are needed.
            return m_received.size() >= n && m_answered >= std::min(m_replies.size(), m_received.size());
        },
        timeout, testsupport::WhileWaiting::Sleep);
}

void DiscoveryResponder::loop()
{
    for (;;) {
        pollfd p[2] = {{m_fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 && errno == EINTR)
            continue;
        // Any event on the wake pipe ends the thread before the socket is read.
        if (p[1].revents)
            return;
        std::uint8_t buffer[2048];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0)
            continue;
        Reply reply;
        bool answer = false;
        {
            const std::lock_guard lock(m_mutex);
            // Every datagram is recorded, answered or not.
            m_received.push_back({Bytes(buffer, buffer + n), ntohs(from.sin_port)});
            // m_answered is the index of the next reply, so replies go out in queue order, one per
            // datagram. An unanswered datagram does not advance it, so a reply queued later
            // answers the next datagram.
            if (m_answered < m_replies.size()) {
                reply = m_replies[m_answered];
                answer = true;
            }
        }
        if (!answer)
            continue;
        // A late answer: wait, but give up when the responder is being shut down.
        if (reply.delay.count() > 0) {
            pollfd w{m_wake[0], POLLIN, 0};
            if (::poll(&w, 1, int(reply.delay.count())) > 0)
                return;
        }
        ::sendto(m_fd, reply.bytes.data(), reply.bytes.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
        const std::lock_guard lock(m_mutex);
        // Counted only after sendto, so `waitFor` returns once the reply has been sent.
        ++m_answered;
    }
}

Bytes discoveryReply(const std::uint8_t (&ip)[4], const std::uint8_t (&mac)[6], const std::uint8_t (&block)[4],
                     std::size_t size)
{
    // The fields are written into a buffer of at least 102 bytes. resize then cuts or zero-pads it
    // to size, so a size below 102 drops the bytes past it.
    Bytes bytes(std::max<std::size_t>(size, 102));
    std::copy(tarnex::kDiscoverySignature.begin(), tarnex::kDiscoverySignature.end(), bytes.begin());
    bytes[tarnex::kOperationOffset] = 1;
    std::copy(ip, ip + 4, bytes.begin() + tarnex::kReplyIpOffset);
    std::copy(block, block + 4, bytes.begin() + tarnex::kReplyAddressBlockOffset);
    std::copy(mac, mac + 6, bytes.begin() + tarnex::kReplyHardwareOffset);
    bytes.resize(size);
    return bytes;
}

Bytes addressSetAck(std::uint8_t operation)
{
    // 20 bytes: the signature and the operation byte, with every other byte zero.
    Bytes bytes(20);
    std::copy(tarnex::kDiscoverySignature.begin(), tarnex::kDiscoverySignature.end(), bytes.begin());
    bytes[tarnex::kOperationOffset] = operation;
    return bytes;
}

} // namespace consoletest
