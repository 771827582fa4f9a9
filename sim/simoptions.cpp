#include "sim/simoptions.h"

#include "platform/base/hexdigit.h"

#include <cstdio>

namespace tarnex::sim {

std::optional<HardwareAddress> parseMac(std::string_view text)
{
    if (text.size() != 17)
        return std::nullopt;
    HardwareAddress mac{};
    for (std::size_t k = 0; k < 6; ++k) {
        const int high = base::hexDigitValue(text[3 * k]);
        const int low = base::hexDigitValue(text[3 * k + 1]);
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
