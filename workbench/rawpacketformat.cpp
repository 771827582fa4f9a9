#include "workbench/rawpacketformat.h"

#include "platform/base/hexdigit.h"

QString FormatRawPacket(const QByteArray& packet)
{
    // Three characters a byte and one more for each CR LF: written in place, not appended one by one.
    const qsizetype n = packet.size();
    QString text(n * 3 + n / 16, Qt::Uninitialized);
    QChar* out = text.data();
    for (qsizetype i = 0; i < n; ++i) {
        const auto byte = static_cast<unsigned char>(packet[i]);
        *out++ = QLatin1Char(base::hexDigitChar(byte >> 4));
        *out++ = QLatin1Char(base::hexDigitChar(byte));
        if ((i + 1) % 16 == 0) {
            *out++ = QLatin1Char('\r');
            *out++ = QLatin1Char('\n');
        } else {
            *out++ = QLatin1Char(':');
        }
    }
    return text;
}
