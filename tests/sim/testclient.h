/*
 * Gives tests a blocking loopback client over TCP or UDP whose reads are all bounded by a poll
 * time limit. The factories `tcp` and `udp` are the only way to build one; they open the socket,
 * record whether it is a datagram socket, and for UDP keep the peer address that every `send`
 * targets. `receiveSome`, `receiveExactly` and `waitForClose` each wait through `waitReadable`
 * before every `recv`, so a silent peer ends in an empty result or false instead of a hang. The
 * object owns its descriptor, is move-only, and closes the descriptor on destruction.
 */
#pragma once
// A plain loopback client for the module's tests: TCP or UDP, every wait a poll with a time limit.
#include "tests/support/loopback.h"
#include "tests/support/wait.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <span>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace simtest {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

using testsupport::loopback;

class TestClient {
public:
    // Disables Nagle so small test writes leave at once; a failed connect still returns a client,
    // whose `connected()` is then false.
    static TestClient tcp(std::uint16_t port)
    {
        TestClient c(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        int one = 1;
        ::setsockopt(c.m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        const sockaddr_in a = loopback(port);
        int rc;
        do {
            rc = ::connect(c.m_fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
        } while (rc < 0 && errno == EINTR);
        c.m_connected = rc == 0;
        return c;
    }

    // A UDP socket on a free local port that sends to the given port.
    static TestClient udp(std::uint16_t port)
    {
        // Binding to port 0 lets the kernel pick a free local port, so replies have an address to
        // come back to.
        TestClient c(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        const sockaddr_in local = loopback(0);
        ::bind(c.m_fd, reinterpret_cast<const sockaddr*>(&local), sizeof local);
        c.m_peer = loopback(port);
        c.m_connected = true;
        c.m_datagram = true;
        return c;
    }

    TestClient(TestClient&& o) noexcept
        : m_fd(o.m_fd), m_peer(o.m_peer), m_connected(o.m_connected), m_datagram(o.m_datagram)
    {
        // The moved-from object gets -1 so its destructor does not close the descriptor it handed
        // over.
        o.m_fd = -1;
    }
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;
    ~TestClient() { close(); }

    bool connected() const { return m_fd >= 0 && m_connected; }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    void shutdownWrite() { ::shutdown(m_fd, SHUT_WR); }

    bool send(std::span<const std::uint8_t> bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n;
            // A datagram goes out whole in one `sendto` and returns after the first success. A
            // stream loops on partial sends, so 10 bytes written as 6 then 4 ends with done == 10.
            if (m_datagram)
                n = ::sendto(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&m_peer),
                             sizeof m_peer);
            else
                n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return false;
            if (m_datagram)
                return true;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Waits for whatever arrives next (one read or one datagram); empty after the time limit.
    // closed is set when the peer ended the connection.
    std::optional<Bytes> receiveSome(std::chrono::milliseconds limit = 5000ms, bool* closed = nullptr)
    {
        if (!waitReadable(limit))
            return std::nullopt;
        // 65536 bytes hold any IPv4 UDP payload, so one datagram is never cut short.
        Bytes buffer(65536);
        ssize_t n;
        do {
            n = ::recv(m_fd, buffer.data(), buffer.size(), 0);
        } while (n < 0 && errno == EINTR);
        // A read error is reported the same way as an orderly close.
        if (n <= 0) {
            if (closed)
                *closed = true;
            return std::nullopt;
        }
        buffer.resize(static_cast<std::size_t>(n));
        return buffer;
    }

    // Gathers exactly count bytes of the stream; empty when they do not come in time.
    std::optional<Bytes> receiveExactly(std::size_t count, std::chrono::milliseconds limit = 5000ms)
    {
        Bytes all;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (all.size() < count) {
            // Each pass waits only for the time still left before the shared deadline. Truncating
            // to milliseconds makes 0.7 ms left into 0, which ends the wait.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !waitReadable(left))
                return std::nullopt;
            // Sizing the buffer to the remaining count means a read never takes bytes past
            // `count`. With count 10 and 4 already read, the next read asks for at most 6.
            Bytes buffer(count - all.size());
            ssize_t n;
            do {
                n = ::recv(m_fd, buffer.data(), buffer.size(), 0);
            } while (n < 0 && errno == EINTR);
            if (n <= 0)
                return std::nullopt;
            all.insert(all.end(), buffer.begin(), buffer.begin() + n);
        }
        return all;
    }

    // True when the peer closes the connection within the limit (any bytes before are dropped).
    bool waitForClose(std::chrono::milliseconds limit = 5000ms)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !waitReadable(left))
                return false;
            char buffer[4096];
            ssize_t n;
            do {
                n = ::recv(m_fd, buffer, sizeof buffer, 0);
            } while (n < 0 && errno == EINTR);
            // Zero means the peer closed and an error also counts as closed; any data read before
            // that is discarded and the loop waits again.
            if (n <= 0)
                return true;
        }
    }

    bool waitReadable(std::chrono::milliseconds limit)
    {
        pollfd p{m_fd, POLLIN, 0};
        int rc;
        do {
            rc = ::poll(&p, 1, static_cast<int>(limit.count()));
        } while (rc < 0 && errno == EINTR);
        // Also true for hang-up or error events, which the following `recv` then reports as 0 or
        // -1.
        return rc > 0;
    }

private:
    explicit TestClient(int fd) : m_fd(fd) {}

    int m_fd = -1;
    sockaddr_in m_peer{};
    bool m_connected = false;
    bool m_datagram = false;
};

using testsupport::waitUntil;

} // namespace simtest
