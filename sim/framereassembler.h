#pragma once
// Finds the module's 71-byte command frames in a TCP byte stream. Bytes arrive in pieces of any
// size; a frame may be split over several pieces and one piece may hold several frames. Bytes that
// cannot belong to a well-formed frame (no start mark, wrong end mark or checksum) are passed over
// one at a time until the next start mark, so that one damaged frame does not lose the ones after it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace tarnex::sim {

class FrameReassembler {
public:
    using FrameHandler = std::function<void(std::span<const std::uint8_t> frame)>;
    using IgnoredHandler = std::function<void(std::span<const std::uint8_t> bytes)>;

    // Takes the next bytes of the stream. onFrame gets every well-formed frame in order; onIgnored
    // gets each run of bytes that was passed over (at most once per run and call). Each byte ends
    // in exactly one of the two, or stays buffered for the next call.
    void feed(std::span<const std::uint8_t> bytes, const FrameHandler& onFrame, const IgnoredHandler& onIgnored);

    // Bytes kept for the next call: always fewer than one frame.
    std::size_t buffered() const noexcept { return m_buffer.size(); }
    void clear() noexcept { m_buffer.clear(); }

    // Byte visits and candidate positions examined since construction: a measure of the work done
    // that does not depend on the machine, so a test can compare one stream's cost with another's.
    std::uint64_t work() const noexcept { return m_work; }

private:
    std::vector<std::uint8_t> m_buffer;
    std::vector<std::uint8_t> m_sums; // m_sums[i] = sum of m_buffer[0..i) mod 256; reused between calls
    std::uint64_t m_work = 0;
};

} // namespace tarnex::sim
