#include "protocol/moduleframe.h"

#include "platform/base/hexdigit.h"

#include <algorithm>

namespace tarnex {

namespace {

// Characters of the bytes 0x80 to 0x9F; zero marks the five bytes the code page leaves undefined.
constexpr char32_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

constexpr char32_t kNoCharacter = 0xFFFFFFFF;

// Decodes one UTF-8 character at text[pos], advancing pos. A malformed or overlong sequence, a
// surrogate or a value above U+10FFFF consumes one byte and gives kNoCharacter.
char32_t nextUtf8(std::string_view text, std::size_t& pos) noexcept
{
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    std::size_t length = 0;
    char32_t c = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, c = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, c = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, c = lead & 0x07, minimum = 0x10000;
    } else {
        ++pos;
        return kNoCharacter;
    }
    if (pos + length > text.size()) {
        ++pos;
        return kNoCharacter;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const std::uint8_t b = byte(pos + i);
        if ((b & 0xC0) != 0x80) {
            ++pos;
            return kNoCharacter;
        }
        c = (c << 6) | (b & 0x3F);
    }
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++pos;
        return kNoCharacter;
    }
    pos += length;
    return c;
}

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Fills the alarm payload from a sequence of characters delivered by next(); next() returns false
// at the end of the text.
template <typename Next>
std::array<std::uint8_t, kPayloadSize> alarmPayload(Next next) noexcept
{
    std::array<std::uint8_t, kPayloadSize> payload{};
    payload.fill(0x20);
    char32_t c = 0;
    for (std::size_t i = 0; i < kAlarmTextBytes && next(c); ++i)
        payload[i] = toWindows1252(c);
    payload[kAlarmTextBytes] = 0x00;
    return payload;
}

} // namespace

std::uint8_t frameChecksum(std::span<const std::uint8_t> bytes) noexcept
{
    unsigned sum = 0;
    const std::size_t n = std::min<std::size_t>(bytes.size(), kChecksumOffset);
    for (std::size_t i = 0; i < n; ++i)
        sum += bytes[i];
    return static_cast<std::uint8_t>((0x100 - (sum & 0xFF)) & 0xFF);
}

ModuleFrame buildFrame(std::uint8_t code, std::span<const std::uint8_t> payload) noexcept
{
    ModuleFrame frame{};
    frame[0] = kFrameMark;
    frame[1] = kFrameMark;
    frame[2] = 0x00;
    frame[kCodeOffset] = code;
    const std::size_t n = std::min(payload.size(), kPayloadSize);
    std::copy_n(payload.begin(), n, frame.begin() + kPayloadOffset);
    frame[68] = kFrameMark;
    frame[69] = kFrameMark;
    frame[kChecksumOffset] = frameChecksum(std::span(frame).first(kChecksumOffset));
    return frame;
}

std::array<std::uint8_t, kOutputCount> encodeOutputSetting(const std::array<ContactState, kOutputCount>& outputs) noexcept
{
    std::array<std::uint8_t, kOutputCount> payload{};
    for (std::size_t k = 0; k < kOutputCount; ++k)
        payload[k] = outputs[k] == ContactState::Open ? 0x01 : 0x00;
    return payload;
}

std::array<std::uint8_t, kPayloadSize> encodeAlarmMessage(std::string_view utf8Text) noexcept
{
    std::size_t pos = 0;
    return alarmPayload([&](char32_t& c) {
        if (pos >= utf8Text.size())
            return false;
        c = nextUtf8(utf8Text, pos);
        return true;
    });
}

std::array<std::uint8_t, kPayloadSize> encodeAlarmMessage(std::u32string_view text) noexcept
{
    std::size_t pos = 0;
    return alarmPayload([&](char32_t& c) {
        if (pos >= text.size())
            return false;
        c = text[pos++];
        return true;
    });
}

std::uint8_t replyCode(std::span<const std::uint8_t> bytes) noexcept
{
    return bytes.size() > kCodeOffset ? bytes[kCodeOffset] : 0;
}

PointStates decodeStatusReport(std::span<const std::uint8_t> bytes) noexcept
{
    const auto at = [&](std::size_t offset) -> std::uint8_t { return offset < bytes.size() ? bytes[offset] : 0xFF; };
    PointStates states;
    for (std::size_t n = 0; n < kInputCount; ++n)
        states.inputs[n] = at(kInputsOffset + n);
    for (std::size_t n = 0; n < kOutputCount; ++n)
        states.outputs[n] = at(kOutputsOffset + n);
    return states;
}

std::optional<ContactState> contactStateFromByte(std::uint8_t byte) noexcept
{
    if (byte == 0x01)
        return ContactState::Open;
    if (byte == 0x00)
        return ContactState::Short;
    return std::nullopt;
}

bool isWellFormedFrame(std::span<const std::uint8_t> bytes) noexcept
{
    if (bytes.size() != kFrameSize)
        return false;
    if (bytes[0] != kFrameMark || bytes[1] != kFrameMark || bytes[68] != kFrameMark || bytes[69] != kFrameMark)
        return false;
    unsigned sum = 0;
    for (std::uint8_t b : bytes)
        sum += b;
    return (sum & 0xFF) == 0;
}

std::string frameToText(const ModuleFrame& frame)
{
    std::string text;
    text.reserve(kFrameTextLength);
    for (std::uint8_t b : frame) {
        text += base::hexDigitChar(b >> 4);
        text += base::hexDigitChar(b);
    }
    return text;
}

std::optional<ModuleFrame> frameFromText(std::string_view text) noexcept
{
    if (text.size() != kFrameTextLength)
        return std::nullopt;
    ModuleFrame frame{};
    for (std::size_t i = 0; i < kFrameSize; ++i) {
        const int high = base::hexDigitValue(text[2 * i]);
        const int low = base::hexDigitValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        frame[i] = static_cast<std::uint8_t>((high << 4) | low);
    }
    return frame;
}

std::uint8_t toWindows1252(char32_t c) noexcept
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<std::uint8_t>(c);
    // The undefined bytes round-trip through the C1 controls of the same value.
    if (c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D)
        return static_cast<std::uint8_t>(c);
    for (std::size_t i = 0; i < 32; ++i)
        if (kHighControls[i] != 0 && kHighControls[i] == c)
            return static_cast<std::uint8_t>(0x80 + i);
    return '?';
}

char32_t fromWindows1252(std::uint8_t byte) noexcept
{
    if (byte >= 0x80 && byte <= 0x9F && kHighControls[byte - 0x80] != 0)
        return kHighControls[byte - 0x80];
    return byte;
}

std::string windows1252ToUtf8(std::span<const std::uint8_t> bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (std::uint8_t b : bytes)
        appendUtf8(text, fromWindows1252(b));
    return text;
}

} // namespace tarnex
