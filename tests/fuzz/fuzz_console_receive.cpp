// The console's receive display under any sequence of arrivals: its texts stay within their
// thresholds whatever comes, and every byte shows as its two digits and a blank.
#include "console/consoleformat.h"

#include "tests/fuzz/fuzzcheck.h"
#include "platform/base/hexdigit.h"

#include <cstdlib>

using namespace console;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ReceiveTexts texts;
    std::atomic<int> hexTextStarted{0};
    std::size_t offset = 0;
    // The count runs from the last threshold reset, the text from that or from the last fresh start
    // (the dialog asks for one on every connect), so the two may differ.
    std::size_t inText = 0, counted = 0;
    // Each arrival: two bytes of length (at most one read's worth), one that may ask for a fresh hex
    // text as the dialog does, then the bytes.
    while (offset + 3 <= size) {
        const std::size_t wanted = (std::size_t(data[offset]) << 8 | data[offset + 1]) % (kReceiveChunkSize + 1);
        if (data[offset + 2] & 1)
            hexTextStarted = 0;
        offset += 3;
        const std::size_t length = std::min(wanted, size - offset);
        const std::span<const std::uint8_t> chunk(data + offset, length);
        offset += length;

        if (hexTextStarted.load() == 0)
            inText = 0;
        inText += length;
        counted += length;
        const QString display = takeArrival(texts, hexTextStarted, chunk);
        // The display holds what was there and this chunk.
        FUZZ_CHECK(static_cast<std::size_t>(display.size()) == 3 * inText);
        if (counted > kHexByteThreshold)
            inText = counted = 0;
        FUZZ_CHECK(hexTextStarted.load() == 1);
        FUZZ_CHECK(texts.receiveText.size() <= kReceiveTextKeep);
        FUZZ_CHECK(texts.hexByteCount == counted);
        FUZZ_CHECK(texts.hexByteCount <= kHexByteThreshold);
        FUZZ_CHECK(static_cast<std::size_t>(texts.hexText.size()) == 3 * inText);
        FUZZ_CHECK(display.size() <= 3 * static_cast<qsizetype>(kHexByteThreshold + kReceiveChunkSize));
        const QString tail = display.right(3 * static_cast<qsizetype>(length));
        for (std::size_t i = 0; i < length; ++i) {
            FUZZ_CHECK(tail[3 * i + 2] == QLatin1Char(' '));
            FUZZ_CHECK(base::hexDigitValue(tail[3 * i].unicode()) * 16 + base::hexDigitValue(tail[3 * i + 1].unicode()) == chunk[i]);
        }
        FUZZ_CHECK(chunkAsText(chunk).size() <= static_cast<qsizetype>(length));
    }
    return 0;
}
