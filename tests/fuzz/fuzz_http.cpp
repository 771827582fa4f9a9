// The web page's request reader under any bytes, cut into pieces as the first byte says: it never
// keeps more than its limits allow, and every request it completes is within them.
#include "sim/httprequest.h"

#include "tests/fuzz/fuzzcheck.h"

#include <cstdlib>

using namespace tarnex::sim;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t piece = 1 + data[0] % 64;
    HttpLimits limits;
    HttpRequestParser parser(limits);
    int requests = 0;
    for (std::size_t offset = 1; offset < size; offset += piece) {
        const std::size_t n = std::min(piece, size - offset);
        auto state = parser.feed(std::string_view(reinterpret_cast<const char*>(data + offset), n));
        while (state == HttpRequestParser::State::Complete) {
            const HttpRequest& r = parser.request();
            FUZZ_CHECK(!r.method.empty() && r.method.size() <= 16);
            FUZZ_CHECK(!r.path.empty() && r.path.front() == '/');
            FUZZ_CHECK(r.body.size() <= limits.body);
            FUZZ_CHECK(r.headers.size() <= limits.headerCount);
            (void)formField(r.body, "input");
            (void)formField(r.query, "inputs");
            ++requests;
            state = parser.next();
        }
        if (state == HttpRequestParser::State::Failed) {
            FUZZ_CHECK(parser.status() >= 400 && parser.status() < 600);
            FUZZ_CHECK(!httpReason(parser.status()).empty());
            break;
        }
        FUZZ_CHECK(parser.buffered() <= limits.headerBlock + limits.body + piece);
    }
    return 0;
}
