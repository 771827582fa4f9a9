#pragma once
// Text forms of the command line: durations, times, hardware addresses, point states, JSON strings,
// and the check of an alarm text against the module's code page.

#include "protocol/discovery.h"
#include "protocol/moduleframe.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tarnex::cli {

// "200ms", "1s", "1.5s", "2m", or a plain number of seconds. Nothing for anything else or a
// negative value.
std::optional<std::chrono::milliseconds> parseDuration(std::string_view text);

// ISO 8601 in UTC with milliseconds: "2026-12-16T03:41:05.123Z".
std::string isoTime(std::chrono::system_clock::time_point t);

// "OPEN", "SHORT", or "?" for a byte that is no state.
const char* stateWord(std::uint8_t byte);

// "00:1A:2B:3C:4D:5E"; the topic form is "001a2b3c4d5e".
std::string macText(const HardwareAddress& mac);
std::string macTopic(const HardwareAddress& mac);
// Six hexadecimal pairs separated by ':', '-' or '.', or twelve digits without separators.
std::optional<HardwareAddress> parseMac(std::string_view text);

// A JSON string literal, quotes included.
std::string jsonString(std::string_view utf8);

// The alarm text as the module's code page bytes (Windows-1252), or the reason it cannot be sent:
// more than 63 characters, a character without a code there, or malformed UTF-8.
struct AlarmCheck {
    std::u32string text; // the characters, when ok
    std::string error;   // empty when ok
};
AlarmCheck checkAlarmText(std::string_view utf8);

} // namespace tarnex::cli
