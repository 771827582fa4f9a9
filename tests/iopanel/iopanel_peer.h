#pragma once
// A stand-in module on 127.0.0.1 for tests that need to see every byte the panel sends or to send
// it any bytes at all: a TCP listener and a UDP socket on the same port, driven from the test
// thread while the panel's event loop keeps running.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace iopaneltest {

using Bytes = std::vector<std::uint8_t>;

class LoopbackPeer {
public:
    LoopbackPeer();
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    bool ok() const { return m_listener >= 0 && m_udp >= 0; }
    std::uint16_t port() const { return m_port; }

    // TCP: waits for the panel's connection (the panel's events keep running meanwhile).
    bool accept(int timeoutMs = 5000);
    bool hasClient() const { return m_client >= 0; }
    // Exactly n bytes of the stream, or nothing when they do not come in time or the stream ends.
    std::optional<Bytes> readStream(std::size_t n, int timeoutMs = 5000);
    bool sendStream(const Bytes& bytes);
    void closeClient();
    // True when nothing more arrives on the stream within the time.
    bool streamQuiet(int timeMs);

    // UDP: the next datagram and where it came from.
    std::optional<Bytes> readDatagram(int timeoutMs = 5000);
    bool datagramQuiet(int timeMs);
    // To the sender of the last datagram read, or to the given port on 127.0.0.1.
    bool sendDatagram(const Bytes& bytes);
    bool sendDatagramTo(const Bytes& bytes, std::uint16_t port);
    std::uint16_t lastSenderPort() const { return m_lastSenderPort; }
    int udpHandle() const { return m_udp; }

private:
    int m_listener = -1;
    int m_udp = -1;
    int m_client = -1;
    std::uint16_t m_port = 0;
    std::uint16_t m_lastSenderPort = 0;
};

// A module on 127.0.0.1 that takes the panel's TCP connections on a thread of its own, so that it
// answers at once whatever the panel's loop is doing. It holds each new connection, or closes it at
// once (a busy module, or one already serving another client), or resets it; and it notes when
// each connection came.
class TcpModule {
public:
    enum class Mode { Hold, Close, Reset };
    using Clock = std::chrono::steady_clock;

    TcpModule();
    ~TcpModule();
    TcpModule(const TcpModule&) = delete;
    TcpModule& operator=(const TcpModule&) = delete;

    bool ok() const { return m_port != 0; }
    std::uint16_t port() const { return m_port; }

    void setMode(Mode mode) { m_mode = mode; }
    // Ends the connection held now, with a close or with a reset.
    void endHeld(bool reset = false);
    bool holding() const;
    bool sendToHeld(const Bytes& bytes);
    std::optional<Bytes> readFromHeld(std::size_t n, int timeoutMs = 5000);
    // Closes the listening socket: from now on connections are refused.
    void stopListening();

    // When each connection was taken, in order.
    std::vector<Clock::time_point> connectionTimes() const;
    std::size_t connections() const { return connectionTimes().size(); }

private:
    void run();

    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::atomic<Mode> m_mode = Mode::Hold;
    std::atomic<bool> m_stop = false;
    std::atomic<bool> m_stopListening = false;
    std::atomic<bool> m_listening = true;
    mutable std::mutex m_mutex; // guards what follows
    int m_held = -1;
    std::vector<Clock::time_point> m_times;
    std::thread m_thread;
};

// A frame as the panel must send it, written out independently of the frame unit: marks, code,
// payload, end marks and the byte that makes the sum zero.
Bytes expectedFrame(std::uint8_t code, const Bytes& payload);
// A reply frame with the given code and payload bytes at their offsets (offset -> byte).
Bytes replyFrame(std::uint8_t code, const std::vector<std::pair<std::size_t, std::uint8_t>>& bytesAt = {});

} // namespace iopaneltest
