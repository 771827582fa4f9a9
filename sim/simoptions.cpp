#include "sim/simoptions.h"

#include <cstdio>

namespace tarnex::sim {

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

std::optional<Ipv4Octets> parseIpv4(std::string_view text)
{
    Ipv4Octets ip{};
    std::size_t pos = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        if (k > 0) {
            if (pos >= text.size() || text[pos] != '.')
                return std::nullopt;
            ++pos;
        }
        unsigned value = 0;
        std::size_t digits = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 4) {
            value = value * 10 + static_cast<unsigned>(text[pos] - '0');
            ++pos;
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255)
            return std::nullopt;
        ip[k] = static_cast<std::uint8_t>(value);
    }
    if (pos != text.size())
        return std::nullopt;
    return ip;
}

std::string formatIpv4(const Ipv4Octets& ip)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", ip[0], ip[1], ip[2], ip[3]);
    return buf;
}

std::optional<HardwareAddress> parseMac(std::string_view text)
{
    if (text.size() != 17)
        return std::nullopt;
    HardwareAddress mac{};
    for (std::size_t k = 0; k < 6; ++k) {
        const int high = hexDigit(text[3 * k]);
        const int low = hexDigit(text[3 * k + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        if (k < 5 && text[3 * k + 2] != ':' && text[3 * k + 2] != '-')
            return std::nullopt;
        mac[k] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return mac;
}

std::string formatMac(const HardwareAddress& mac)
{
    char buf[18];
    std::snprintf(buf, sizeof buf, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return buf;
}

std::optional<InputStates> parseInputs(std::string_view text)
{
    if (text.size() != kInputCount)
        return std::nullopt;
    InputStates inputs{};
    for (std::size_t n = 0; n < kInputCount; ++n) {
        if (text[n] != '0' && text[n] != '1')
            return std::nullopt;
        inputs[n] = text[n] == '1' ? ContactState::Open : ContactState::Short;
    }
    return inputs;
}

} // namespace tarnex::sim
