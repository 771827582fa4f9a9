#include "cli/textformat.h"

#include "platform/base/hexdigit.h"
#include "platform/base/jsontext.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace tarnex::cli {

std::optional<std::chrono::milliseconds> parseDuration(std::string_view text)
{
    std::size_t unitAt = 0;
    while (unitAt < text.size() && ((text[unitAt] >= '0' && text[unitAt] <= '9') || text[unitAt] == '.'))
        ++unitAt;
    const std::string number(text.substr(0, unitAt));
    const std::string_view unit = text.substr(unitAt);
    if (number.empty() || number == "." || number.find('.') != number.rfind('.'))
        return std::nullopt;
    double value = std::strtod(number.c_str(), nullptr);
    if (unit == "ms")
        value *= 1;
    else if (unit == "s" || unit.empty())
        value *= 1000;
    else if (unit == "m" || unit == "min")
        value *= 60'000;
    else
        return std::nullopt;
    // A day is more than any wait here needs; larger numbers are a typing mistake.
    if (!std::isfinite(value) || value > 86'400'000.0)
        return std::nullopt;
    return std::chrono::milliseconds(static_cast<long long>(std::llround(value)));
}

std::string isoTime(std::chrono::system_clock::time_point t)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms % 1000));
    return buf;
}

const char* stateWord(std::uint8_t byte)
{
    const auto state = contactStateFromByte(byte);
    if (!state)
        return "?";
    return *state == ContactState::Open ? "OPEN" : "SHORT";
}

std::string macText(const HardwareAddress& mac)
{
    char buf[18];
    std::snprintf(buf, sizeof buf, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return buf;
}

std::string macTopic(const HardwareAddress& mac)
{
    char buf[13];
    std::snprintf(buf, sizeof buf, "%02x%02x%02x%02x%02x%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return buf;
}

std::optional<HardwareAddress> parseMac(std::string_view text)
{
    const bool separated = text.size() == 17;
    if (!separated && text.size() != 12)
        return std::nullopt;
    const std::size_t step = separated ? 3 : 2;
    HardwareAddress mac{};
    for (std::size_t k = 0; k < 6; ++k) {
        const int high = base::hexDigitValue(text[step * k]);
        const int low = base::hexDigitValue(text[step * k + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        if (separated && k < 5) {
            const char sep = text[step * k + 2];
            if (sep != ':' && sep != '-' && sep != '.')
                return std::nullopt;
        }
        mac[k] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return mac;
}

std::string jsonString(std::string_view utf8)
{
    std::string out = "\"";
    base::appendJsonEscaped(out, utf8);
    out += '"';
    return out;
}

namespace {

// Strict UTF-8: nothing for an overlong form, a surrogate, a value above U+10FFFF or a cut sequence.
std::optional<std::u32string> decodeUtf8(std::string_view text)
{
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        int extra = 0;
        char32_t c = 0;
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0) {
            extra = 1;
            c = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2;
            c = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3;
            c = b & 0x07;
        } else {
            return std::nullopt;
        }
        if (i + static_cast<std::size_t>(extra) >= text.size() && extra > 0)
            return std::nullopt;
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80)
                return std::nullopt;
            c = c << 6 | (next & 0x3F);
        }
        static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return std::nullopt;
        out += c;
        i += 1 + static_cast<std::size_t>(extra);
    }
    return out;
}

std::string codePointName(char32_t c)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
    return buf;
}

std::string utf8Of(char32_t c)
{
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

} // namespace

AlarmCheck checkAlarmText(std::string_view utf8)
{
    AlarmCheck check;
    const auto text = decodeUtf8(utf8);
    if (!text) {
        check.error = "the alarm text is not valid UTF-8";
        return check;
    }
    for (std::size_t i = 0; i < text->size(); ++i) {
        const char32_t c = (*text)[i];
        // '?' is what a character without a code becomes, so it only stands for itself.
        if (c != U'?' && toWindows1252(c) == '?') {
            check.error = "character " + std::to_string(i + 1) + " \"" + utf8Of(c) + "\" (" + codePointName(c) +
                          ") has no code in the module's code page (Windows-1252)";
            return check;
        }
    }
    if (text->size() > kAlarmTextBytes) {
        check.error = "the alarm text has " + std::to_string(text->size()) + " characters; the module keeps at most " +
                      std::to_string(kAlarmTextBytes);
        return check;
    }
    check.text = *text;
    return check;
}

} // namespace tarnex::cli
