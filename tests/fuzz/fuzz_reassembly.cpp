// Arbitrary bytes on a TCP connection: cut into pieces as the first byte says, fed to the frame
// reassembly, every frame found handed to the module. Every byte must end in a frame, in an ignored
// run or in the buffer, the buffer stays below one frame, and every answer is a well-formed frame.
#include "sim/framereassembler.h"
#include "sim/modulecore.h"

#include <cstdlib>

using namespace tarnex;
using namespace tarnex::sim;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t pieceSize = 1 + data[0] % 97;
    const std::span<const std::uint8_t> stream(data + 1, size - 1);

    static ModuleCore core; // state carries over between inputs, as on a long-running module
    FrameReassembler reassembler;
    std::size_t framed = 0;
    std::size_t ignored = 0;
    for (std::size_t offset = 0; offset < stream.size(); offset += pieceSize) {
        const auto piece = stream.subspan(offset, std::min(pieceSize, stream.size() - offset));
        reassembler.feed(
            piece,
            [&](std::span<const std::uint8_t> frame) {
                if (!isWellFormedFrame(frame))
                    std::abort();
                framed += frame.size();
                if (const auto reply = core.handleFrame(frame); reply && !isWellFormedFrame(*reply))
                    std::abort();
            },
            [&](std::span<const std::uint8_t> bytes) {
                if (bytes.empty())
                    std::abort();
                ignored += bytes.size();
            });
        if (reassembler.buffered() >= kFrameSize)
            std::abort();
    }
    if (framed + ignored + reassembler.buffered() != stream.size())
        std::abort();
    return 0;
}
