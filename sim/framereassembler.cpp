#include "sim/framereassembler.h"

#include "protocol/moduleframe.h"

namespace tarnex::sim {

void FrameReassembler::feed(std::span<const std::uint8_t> bytes, const FrameHandler& onFrame,
                            const IgnoredHandler& onIgnored)
{
    m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
    const std::uint8_t* data = m_buffer.data();
    const std::size_t size = m_buffer.size();
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    // Running sums of the buffer (mod 256), so that the checksum of any 71-byte window is one
    // subtraction: a stream of start marks must cost no more than any other stream, not 71 additions
    // per position.
    m_sums.resize(size + 1);
    m_sums[0] = 0;
    for (std::size_t i = 0; i < size; ++i)
        m_sums[i + 1] = static_cast<std::uint8_t>(m_sums[i] + data[i]);
    m_work += size;
    const auto addsUpToZero = [&](std::size_t from) {
        return static_cast<std::uint8_t>(m_sums[from + kFrameSize] - m_sums[from]) == 0;
    };

    std::size_t pos = 0;
    std::size_t ignoredFrom = kNone;
    const auto flushIgnored = [&](std::size_t end) {
        if (ignoredFrom != kNone && end > ignoredFrom && onIgnored)
            onIgnored(std::span<const std::uint8_t>(data + ignoredFrom, end - ignoredFrom));
        ignoredFrom = kNone;
    };

    for (;;) {
        // A frame can only start at F0 F0; a lone F0 at the very end may be the first half of one.
        std::size_t start = pos;
        while (start < size && !(data[start] == kFrameMark && (start + 1 == size || data[start + 1] == kFrameMark)))
            ++start;
        m_work += start - pos;
        if (start > pos) {
            if (ignoredFrom == kNone)
                ignoredFrom = pos;
            pos = start;
        }
        if (size - pos < kFrameSize)
            break;
        ++m_work;
        // The same test as isWellFormedFrame, with the sum taken from the running sums.
        const bool wellFormed = data[pos + 68] == kFrameMark && data[pos + 69] == kFrameMark && addsUpToZero(pos);
        if (wellFormed) {
            flushIgnored(pos);
            if (onFrame)
                onFrame(std::span<const std::uint8_t>(data + pos, kFrameSize));
            pos += kFrameSize;
        } else {
            if (ignoredFrom == kNone)
                ignoredFrom = pos;
            ++pos;
        }
    }
    flushIgnored(pos);
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(pos));
}

} // namespace tarnex::sim
