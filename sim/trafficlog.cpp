/*
 * Formats one traffic log line and writes it, or does nothing when logging is off. The line holds
 * the local time to the millisecond, the direction, the transport, the peer, the bytes in hex
 * (capped) and an optional note. It is built before the caller's mutex is taken, and only the
 * write is locked.
 */
#include "sim/trafficlog.h"

#include "platform/base/hexdigit.h"

#include <sys/time.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace tarnex::sim {

namespace {

constexpr std::size_t kMaxLoggedBytes = 1500;

std::string hexOf(std::span<const std::uint8_t> bytes)
{
    // Bytes past the cap are counted but not shown. Example: 2000 bytes give 3000 hex digits and
    // then "... (2000 bytes)".
    const std::size_t n = std::min(bytes.size(), kMaxLoggedBytes);
    std::string s;
    s.reserve(2 * n + 16);
    // Two hex digits per byte, high half first, so 0x0F prints as "0F".
    for (std::size_t i = 0; i < n; ++i) {
        s += base::hexDigitChar(bytes[i] >> 4);
        s += base::hexDigitChar(bytes[i]);
    }
    if (n < bytes.size())
        s += "... (" + std::to_string(bytes.size()) + " bytes)";
    return s;
}

std::string timeOfDay()
{
    timeval now{};
    ::gettimeofday(&now, nullptr);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    char buf[32];
    // tv_usec / 1000 turns microseconds into milliseconds. Example: 123456 µs prints as ".123".
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03ld", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<long>(now.tv_usec / 1000));
    return buf;
}

} // namespace

void logTraffic(const SimOptions& options, std::mutex& mutex, const char* direction, const std::string& transport,
                const std::string& peer, std::span<const std::uint8_t> bytes, const char* note)
{
    if (!options.log)
        return;
    std::string line = timeOfDay() + " " + direction + " " + transport + " " + peer;
    if (!bytes.empty())
        line += " " + hexOf(bytes);
    if (note)
        line += std::string(" ") + note;
    // Only the output is locked, so threads format their lines in parallel and each line is still
    // written whole.
    std::lock_guard lock(mutex);
    if (options.logSink) {
        options.logSink(line);
    } else {
        std::fputs((line + "\n").c_str(), stdout);
        // The flush makes each line visible at once even when standard output is a pipe rather
        // than a terminal.
        std::fflush(stdout);
    }
}

} // namespace tarnex::sim
