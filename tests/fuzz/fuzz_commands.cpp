// Command frames that always pass the module's frame check: each 66-byte record of the input becomes
// bytes 2 to 67 of a frame whose marks are put in place and whose checksum is made right, so that
// every code, and every payload, reaches the module's handlers instead of stopping at the checksum.
// The module's state is followed alongside and compared after every frame.
#include "sim/modulecore.h"

#include "tests/fuzz/fuzzcheck.h"

#include <cstdlib>
#include <cstring>

using namespace tarnex;
using namespace tarnex::sim;

namespace {

constexpr std::size_t kRecord = 66; // frame bytes 2 to 67: byte 2, the code and the payload

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ModuleCore core;
    OutputStates outputs = allPoints<kOutputCount>(ContactState::Open);
    std::array<std::uint8_t, kPayloadSize> alarm{};
    std::uint64_t answered = 0;

    for (std::size_t offset = 0; offset < size; offset += kRecord) {
        ModuleFrame frame{};
        std::memcpy(frame.data() + 2, data + offset, std::min(kRecord, size - offset));
        frame[0] = frame[1] = kFrameMark;
        frame[68] = frame[69] = kFrameMark;
        frame[kChecksumOffset] = frameChecksum(frame);
        FUZZ_CHECK(isWellFormedFrame(frame));

        const std::uint8_t code = frame[kCodeOffset];
        const auto reply = core.handleFrame(frame);
        const bool command = code == StatusRequest || code == OutputSetting || code == AlarmMessage;
        FUZZ_CHECK(reply.has_value() == command);
        if (!reply)
            continue;
        ++answered;
        FUZZ_CHECK(isWellFormedFrame(*reply));
        FUZZ_CHECK(replyCode(*reply) == code + 1);

        if (code == OutputSetting) {
            // A byte that is neither 0 nor 1 leaves its output as it is; the answer echoes all six.
            for (std::size_t k = 0; k < kOutputCount; ++k) {
                const std::uint8_t b = frame[kPayloadOffset + k];
                if (b <= 1)
                    outputs[k] = static_cast<ContactState>(b);
                FUZZ_CHECK((*reply)[kPayloadOffset + k] == static_cast<std::uint8_t>(outputs[k]));
            }
        } else if (code == AlarmMessage) {
            std::memcpy(alarm.data(), frame.data() + kPayloadOffset, kPayloadSize);
        } else {
            const PointStates states = decodeStatusReport(*reply);
            for (std::size_t k = 0; k < kOutputCount; ++k)
                FUZZ_CHECK(states.outputs[k] == static_cast<std::uint8_t>(outputs[k]));
            for (std::uint8_t b : states.inputs)
                FUZZ_CHECK(b == 0x00 || b == 0x01);
        }
        const ModuleSnapshot state = core.snapshot();
        FUZZ_CHECK(state.outputs == outputs);
        FUZZ_CHECK(state.alarmPayload == alarm);
        FUZZ_CHECK(state.commandsAnswered == answered);
        FUZZ_CHECK(state.alarmText.size() <= 3 * kPayloadSize); // UTF-8 of at most 64 single-byte characters
    }
    return 0;
}
