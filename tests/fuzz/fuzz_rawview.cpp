// The workbench's raw view: any packet gives exactly three characters a byte plus one per sixteen,
// and reading the digits back gives the packet.
#include "workbench/rawpacketformat.h"

#include "platform/base/hexdigit.h"

#include <cstdlib>

namespace {
// The view writes upper-case digits only.
int digit(QChar c)
{
    return c.isLower() ? -1 : base::hexDigitValue(c.unicode());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray packet(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString text = FormatRawPacket(packet);
    const qsizetype n = packet.size();
    if (text.size() != 3 * n + n / 16)
        std::abort();
    qsizetype at = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const int high = digit(text[at]), low = digit(text[at + 1]);
        if (high < 0 || low < 0 || static_cast<char>(high * 16 + low) != packet[i])
            std::abort();
        at += 2;
        if ((i + 1) % 16 == 0) {
            if (text[at] != QLatin1Char('\r') || text[at + 1] != QLatin1Char('\n'))
                std::abort();
            at += 2;
        } else {
            if (text[at] != QLatin1Char(':'))
                std::abort();
            ++at;
        }
    }
    return 0;
}
