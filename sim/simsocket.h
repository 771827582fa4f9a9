#pragma once
// A non-blocking IPv4 socket that owns its descriptor; the EINTR retries live here and nowhere else.

#include <cstddef>
#include <cstdint>
#include <netinet/in.h>
#include <string>
#include <sys/types.h>

namespace tarnex::sim {

class SimSocket {
public:
    SimSocket() = default;
    explicit SimSocket(int fd) noexcept : m_fd(fd) {}
    ~SimSocket() { close(); }
    SimSocket(SimSocket&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    SimSocket& operator=(SimSocket&& other) noexcept;
    SimSocket(const SimSocket&) = delete;
    SimSocket& operator=(const SimSocket&) = delete;

    // SOCK_STREAM or SOCK_DGRAM, non-blocking and close-on-exec. Invalid on failure (errno set).
    static SimSocket open(int type) noexcept;

    bool valid() const noexcept { return m_fd >= 0; }
    int fd() const noexcept { return m_fd; }
    void close() noexcept;

    bool setOption(int level, int name, int value) noexcept;
    bool bind(const sockaddr_in& address) noexcept;
    bool listen(int backlog) noexcept;
    std::uint16_t localPort() const noexcept;
    // A new non-blocking connection, or an invalid socket when none is waiting.
    SimSocket accept(sockaddr_in& peer) noexcept;

    // -1 with errno on failure; EAGAIN when nothing is waiting or there is no room.
    ssize_t receive(void* buffer, std::size_t size) noexcept;
    ssize_t send(const void* data, std::size_t size) noexcept;
    // Sends what is left of the size bytes at data from pos on, moving pos, until all is gone or
    // there is no room; false when the connection failed.
    bool sendPending(const void* data, std::size_t size, std::size_t& pos) noexcept;
    // A datagram; truncated is set when it was longer than the buffer.
    ssize_t receiveFrom(void* buffer, std::size_t size, sockaddr_in& peer, bool& truncated) noexcept;
    ssize_t sendTo(const void* data, std::size_t size, const sockaddr_in& peer) noexcept;

private:
    int m_fd = -1;
};

// "a.b.c.d:port"
std::string describePeer(const sockaddr_in& address);

} // namespace tarnex::sim
