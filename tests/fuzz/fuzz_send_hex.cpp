// The console's Send field: the hexadecimal check before every send finds the first character that
// is not a digit, whatever the text (any UTF-16, surrogates and all), and a text that passes turns into
// half as many bytes whose digits are the text's own.
#include "console/consoleformat.h"

#include "tests/fuzz/fuzzcheck.h"
#include "platform/base/hexdigit.h"

#include <cstdlib>

using namespace console;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Odd first byte: the input as UTF-16 code units; even: as Latin-1, which reaches the digits often.
    QString text;
    if (size > 0 && (data[0] & 1)) {
        for (std::size_t i = 1; i + 1 < size; i += 2)
            text.append(QChar(static_cast<char16_t>(data[i] | data[i + 1] << 8)));
    } else if (size > 0)
        text = QString::fromLatin1(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));

    const qsizetype bad = firstInvalidHexChar(text);
    FUZZ_CHECK(bad >= -1 && bad < text.size());
    for (qsizetype i = 0; i < (bad < 0 ? text.size() : bad); ++i)
        FUZZ_CHECK(base::hexDigitValue(text[i].unicode()) >= 0);
    if (bad >= 0)
        FUZZ_CHECK(base::hexDigitValue(text[bad].unicode()) < 0);

    const std::vector<std::uint8_t> bytes = frameTextToBytes(text);
    FUZZ_CHECK(static_cast<qsizetype>(bytes.size()) == text.size() / 2);
    if (bad < 0) {
        QString again;
        appendHexPairs(again, bytes);
        FUZZ_CHECK(again.size() == 3 * static_cast<qsizetype>(bytes.size()));
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            FUZZ_CHECK(base::hexDigitValue(again[3 * i].unicode()) == base::hexDigitValue(text[2 * i].unicode()));
            FUZZ_CHECK(base::hexDigitValue(again[3 * i + 1].unicode()) == base::hexDigitValue(text[2 * i + 1].unicode()));
        }
    }
    return 0;
}
