// The panel's reply buffer and its reading of a status report under any order of sends and arrivals:
// no byte lands outside the 71 slots, the receive position says where the next one goes, and every
// point reads as Open, Short or no state.
#include "protocol/moduleframe.h"
#include "iopanel/replybuffer.h"

#include <algorithm>
#include "tests/fuzz/fuzzcheck.h"

#include <cstdlib>

using namespace tarnex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    iopanel::ReplyBuffer buffer;
    ModuleFrame model{};
    std::optional<std::size_t> next;
    std::size_t offset = 0;
    // Each step: one byte (high bit: a send restarts the reply; the rest: how many bytes arrive).
    while (offset < size) {
        const std::uint8_t op = data[offset++];
        if (op & 0x80) {
            buffer.restart();
            next = 0;
        }
        const std::size_t length = std::min<std::size_t>(op & 0x7F, size - offset);
        const std::span<const std::uint8_t> bytes(data + offset, length);
        offset += length;

        const std::size_t stored = buffer.store(bytes);
        const std::size_t expected = next ? std::min(length, kFrameSize - *next) : 0;
        FUZZ_CHECK(stored == expected);
        if (next) {
            std::copy_n(bytes.begin(), stored, model.begin() + static_cast<std::ptrdiff_t>(*next));
            *next += stored;
        }
        FUZZ_CHECK(buffer.bytes() == model);
        FUZZ_CHECK(buffer.position() == (next ? std::optional<std::size_t>(*next + 1) : std::nullopt));

        const PointStates states = decodeStatusReport(buffer.bytes());
        for (std::size_t k = 0; k < kInputCount; ++k) {
            FUZZ_CHECK(states.inputs[k] == model[kInputsOffset + k]);
            const auto state = contactStateFromByte(states.inputs[k]);
            FUZZ_CHECK(state.has_value() == (states.inputs[k] <= 1));
        }
        for (std::size_t k = 0; k < kOutputCount; ++k)
            FUZZ_CHECK(states.outputs[k] == model[kOutputsOffset + k]);
        // A report cut short reads its missing points as no state.
        const PointStates partial = decodeStatusReport(std::span(buffer.bytes()).first(next ? *next : 0));
        for (std::size_t k = 0; k < kInputCount; ++k)
            if (!next || kInputsOffset + k >= *next)
                FUZZ_CHECK(partial.inputs[k] == 0xFF);
    }
    return 0;
}
