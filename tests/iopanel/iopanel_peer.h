#pragma once
// A stand-in module on 127.0.0.1 for tests that need to see every byte the panel sends or to send
// it any bytes at all: a TCP listener and a UDP socket on the same port, driven from the test
// thread while the panel's event loop keeps running.
#include <cstdint>
#include <optional>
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

// A frame as the panel must send it, written out independently of the frame unit: marks, code,
// payload, end marks and the byte that makes the sum zero.
Bytes expectedFrame(std::uint8_t code, const Bytes& payload);
// A reply frame with the given code and payload bytes at their offsets (offset -> byte).
Bytes replyFrame(std::uint8_t code, const std::vector<std::pair<std::size_t, std::uint8_t>>& bytesAt = {});

} // namespace iopaneltest
