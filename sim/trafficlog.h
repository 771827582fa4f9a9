#pragma once
// The module's traffic log (--log), shared by one module and a plant of them.

#include "sim/simoptions.h"

#include <cstdint>
#include <mutex>
#include <span>
#include <string>

namespace tarnex::sim {

// When options.log is set, writes one line to options.logSink (or standard output): the time of day,
// the direction, the transport, the peer, the bytes in hexadecimal (at most the first 1500) and a note.
// The mutex keeps the lines of several threads whole.
void logTraffic(const SimOptions& options, std::mutex& mutex, const char* direction, const std::string& transport,
                const std::string& peer, std::span<const std::uint8_t> bytes, const char* note);

} // namespace tarnex::sim
