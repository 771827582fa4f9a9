#include "console/consoleformat.h"

#include "protocol/moduleframe.h"
#include "platform/base/hexdigit.h"

namespace console {

const char* const kReadStatusText =
    "F0F00001"
    "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "F0F03F";
const char* const kWriteIo1Text =
    "F0F0000301"
    "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "F0F03C";
const char* const kWriteIo2Text =
    "F0F000030001"
    "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "F0F03C";
const char* const kWriteIo3Text =
    "F0F00003000001"
    "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "F0F03C";

qsizetype firstInvalidHexChar(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i)
        if (base::hexDigitValue(text[i].unicode()) < 0)
            return i;
    return -1;
}

std::vector<std::uint8_t> frameTextToBytes(const QString& text)
{
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(text.size() / 2));
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int high = base::hexDigitValue(text[qsizetype(2 * i)].unicode());
        const int low = base::hexDigitValue(text[qsizetype(2 * i + 1)].unicode());
        bytes[i] = static_cast<std::uint8_t>(((high << 4) | low) & 0xFF);
    }
    return bytes;
}

void appendHexPairs(QString& text, std::span<const std::uint8_t> bytes)
{
    const qsizetype start = text.size();
    text.resize(start + qsizetype(bytes.size()) * 3);
    QChar* out = text.data() + start;
    for (std::uint8_t b : bytes) {
        *out++ = QLatin1Char(base::hexDigitChar(b >> 4));
        *out++ = QLatin1Char(base::hexDigitChar(b));
        *out++ = QLatin1Char(' ');
    }
}

QString chunkAsText(std::span<const std::uint8_t> chunk)
{
    std::size_t length = 0;
    while (length < chunk.size() && chunk[length] != 0)
        ++length;
    return QString::fromStdString(tarnex::windows1252ToUtf8(chunk.first(length)));
}

QString takeArrival(ReceiveTexts& texts, std::atomic<int>& hexTextStarted, std::span<const std::uint8_t> chunk)
{
    texts.receiveText += chunkAsText(chunk);
    if (texts.receiveText.size() > kReceiveTextKeep)
        texts.receiveText.clear();
    if (hexTextStarted.load() == 0) {
        texts.hexText.clear();
        hexTextStarted.store(1);
    }
    texts.hexByteCount += chunk.size();
    appendHexPairs(texts.hexText, chunk);
    QString display = texts.hexText;
    if (texts.hexByteCount > kHexByteThreshold) {
        // The display keeps this text until the next arrival; only the receiver's own text restarts.
        texts.hexText.clear();
        texts.hexByteCount = 0;
    }
    return display;
}

net::Ipv4Address addressOf(const OctetFields& fields)
{
    net::Ipv4Address address;
    for (std::size_t i = 0; i < fields.size(); ++i)
        address.octets[i] = static_cast<std::uint8_t>(fields[i] & 0xFF);
    return address;
}

QString webAddressText(const OctetFields& fields)
{
    QString text = QStringLiteral("http://");
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i)
            text += QLatin1Char('.');
        text += QString::number(static_cast<int>(fields[i]));
    }
    return text;
}

QString hardwareAddressText(std::span<const std::uint8_t, 6> bytes)
{
    QString text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i)
            text += QLatin1Char('.');
        text += QStringLiteral("%1").arg(bytes[i], 2, 16, QLatin1Char('0')).toUpper();
    }
    return text;
}

} // namespace console
