#pragma once
// Peers for the console's tests: a TCP module stand-in on loopback that records and sends bytes, and
// a discovery responder on UDP port 5050 whose answers the test chooses. Both run on their own
// threads, so the dialog's blocking steps on the test's thread can meet them.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace consoletest {

using Bytes = std::vector<std::uint8_t>;

// Puts the calling thread (the test's main thread) into a network namespace of its own, shaped like
// a desktop: loopback, the card txc0 with 192.168.0.10/24 and the default route through the gateway
// 192.168.0.1. Behind the card lies the module's network, a namespace of its own holding
// 192.168.0.125 on txm0, where the discovery responder listens. Ports 5050 and 50000 are thus not
// shared with test programs running beside this one. Threads and processes started afterwards from
// this thread live in the console's namespace. Empty on success, else the reason.
std::string enterOwnNetwork();
// Removes the module's network.
void leaveOwnNetwork();
// The name of the module's namespace; empty before enterOwnNetwork.
const std::string& moduleNetwork();

// A listening TCP socket on 127.0.0.1 that takes one connection at a time.
class TcpPeer {
public:
    // Listens on 127.0.0.1 at the port, or at a free one for 0.
    explicit TcpPeer(std::uint16_t port = 0);
    ~TcpPeer();
    std::uint16_t port() const { return m_port; }

    bool accept(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Reads exactly n bytes from the accepted connection; fewer when the time runs out.
    Bytes read(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // True when nothing more arrives within the time.
    bool quiet(std::chrono::milliseconds wait = std::chrono::milliseconds(200));
    bool send(const Bytes& bytes);
    // True when the console closes the accepted connection within the time (what it sent before is
    // skipped).
    bool closedByPeer(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    void closeConnection();

    // Sends as fast as the connection takes it from a thread of its own until stopFlood() or
    // the connection ends. Gives the number of bytes sent so far through flooded().
    void startFlood(std::size_t chunk = 4096);
    void stopFlood();
    std::uint64_t flooded() const { return m_flooded.load(); }

private:
    int m_listen = -1;
    int m_conn = -1;
    std::uint16_t m_port = 0;
    std::thread m_flood;
    std::atomic<bool> m_flooding{false};
    std::atomic<std::uint64_t> m_flooded{0};
};

// A UDP socket on 0.0.0.0:5050 on the module's network (see enterOwnNetwork) that records every
// datagram and answers each with the next queued reply (after its delay), or not at all when none is
// queued. It answers the sender directly, as the module does.
class DiscoveryResponder {
public:
    struct Received {
        Bytes bytes;
        std::uint16_t fromPort;
    };
    struct Reply {
        Bytes bytes;
        std::chrono::milliseconds delay{0};
    };

    DiscoveryResponder();
    ~DiscoveryResponder();
    bool ok() const { return m_fd >= 0; }

    void queue(Reply reply);
    std::vector<Received> received() const;
    // Waits until n datagrams arrived and every queued reply has been sent.
    bool waitFor(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

private:
    void loop();
    int m_fd = -1;
    int m_wake[2] = {-1, -1};
    mutable std::mutex m_mutex;
    std::vector<Received> m_received;
    std::vector<Reply> m_replies;
    std::size_t m_answered = 0;
    std::thread m_thread;
};

// A discovery reply as a module sends it: the fields the console reads at their offsets.
Bytes discoveryReply(const std::uint8_t (&ip)[4], const std::uint8_t (&mac)[6], const std::uint8_t (&block)[4],
                     std::size_t size = 128);
// An acknowledgement of an address set with the given operation byte.
Bytes addressSetAck(std::uint8_t operation);

} // namespace consoletest
