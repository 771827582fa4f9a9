/*
 * Copies arriving bytes into the shared 71-slot frame from the receive position, keeps only what
 * fits, and reports that position counted from 1.
 */
#include "iopanel/replybuffer.h"

#include <algorithm>

namespace iopanel {

std::size_t ReplyBuffer::store(std::span<const std::uint8_t> bytes) noexcept
{
    if (!m_next)
        return 0;
    const std::size_t room = m_slots.size() - *m_next;
    // With 70 bytes already stored, room is 1, so storing 3 bytes keeps only the first.
    const std::size_t count = std::min(room, bytes.size());
    std::copy_n(bytes.begin(), count, m_slots.begin() + static_cast<std::ptrdiff_t>(*m_next));
    *m_next += count;
    return count;
}

std::optional<std::size_t> ReplyBuffer::position() const noexcept
{
    if (!m_next)
        return std::nullopt;
    return *m_next + 1;
}

} // namespace iopanel
