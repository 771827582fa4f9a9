#pragma once
// The panel's one receive buffer: 71 slots that every reply is written into from slot 1 on. Both
// sockets share it. It is never cleared, so a reply that has not fully arrived is read over the
// bytes of the one before it.
#include "protocol/moduleframe.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace iopanel {

class ReplyBuffer {
public:
    // Every send button starts a new reply at slot 1.
    void restart() noexcept { m_next = 0; }

    // Stores the bytes from the receive position on and gives how many found a slot. Bytes that
    // arrive before the first restart, or after 71 have been stored since the last one, have no
    // slot and are dropped: the buffer is never overrun.
    std::size_t store(std::span<const std::uint8_t> bytes) noexcept;

    // The slot (1 to 71, 72 when full) that the next byte goes to; nothing before the first restart.
    std::optional<std::size_t> position() const noexcept;

    const tarnex::ModuleFrame& bytes() const noexcept { return m_slots; }

private:
    tarnex::ModuleFrame m_slots{};
    std::optional<std::size_t> m_next; // index of the next free slot, 0-based
};

} // namespace iopanel
