#include "framereassembler.h"

#include "moduleframe.h"

namespace tarnex::sim {

void FrameReassembler::feed(std::span<const std::uint8_t> bytes, const FrameHandler& onFrame,
                            const IgnoredHandler& onIgnored)
{
    m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
    const std::uint8_t* data = m_buffer.data();
    const std::size_t size = m_buffer.size();
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);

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
        if (start > pos) {
            if (ignoredFrom == kNone)
                ignoredFrom = pos;
            pos = start;
        }
        if (size - pos < kFrameSize)
            break;
        const std::span<const std::uint8_t> candidate(data + pos, kFrameSize);
        if (isWellFormedFrame(candidate)) {
            flushIgnored(pos);
            if (onFrame)
                onFrame(candidate);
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
