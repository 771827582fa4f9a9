// Frame search speed of the module's TCP reassembly: 1 MiB of 0xF0 (a start mark at every position,
// the worst case for the search) beside 1 MiB of random bytes, fed in reads of 4096 bytes as the
// module reads them. Prints the time per MiB and the work count of each, and their ratio.
#include "sim/framereassembler.h"

#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

using namespace tarnex::sim;

namespace {

struct Figure {
    double msPerMiB;
    std::uint64_t work;
};

Figure measure(const std::vector<std::uint8_t>& stream, int rounds)
{
    FrameReassembler reassembler;
    std::size_t frames = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r)
        for (std::size_t offset = 0; offset < stream.size(); offset += 4096)
            reassembler.feed(std::span(stream).subspan(offset, std::min<std::size_t>(4096, stream.size() - offset)),
                             [&](auto) { ++frames; }, [](auto) {});
    if (frames != 0)
        std::printf("(%zu frames found by chance)\n", frames);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return {ms / rounds, reassembler.work() / static_cast<std::uint64_t>(rounds)};
}

} // namespace

int main()
{
    constexpr std::size_t kMiB = 1024 * 1024;
    constexpr int kRounds = 20;
    std::mt19937 random(1);
    std::vector<std::uint8_t> noise(kMiB);
    for (auto& b : noise)
        b = static_cast<std::uint8_t>(random());
    const std::vector<std::uint8_t> marks(kMiB, 0xF0);

    const Figure plain = measure(noise, kRounds);
    const Figure worst = measure(marks, kRounds);
    std::printf("random bytes: %.2f ms per MiB, work %llu\n", plain.msPerMiB, static_cast<unsigned long long>(plain.work));
    std::printf("0xF0 bytes:   %.2f ms per MiB, work %llu\n", worst.msPerMiB, static_cast<unsigned long long>(worst.work));
    std::printf("0xF0 / random: %.2f times the time, %.2f times the work\n", worst.msPerMiB / plain.msPerMiB,
                static_cast<double>(worst.work) / static_cast<double>(plain.work));
    return 0;
}
