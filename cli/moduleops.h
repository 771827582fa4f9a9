#pragma once
// The exchanges a module command is made of, on one ModuleLink: read the status; read the outputs,
// change the ones named and write all six; store an alarm text. Each ends in one callback.

#include "cli/modulelink.h"

#include <array>
#include <optional>
#include <string>

namespace tarnex::cli {

using OutputChanges = std::array<std::optional<ContactState>, kOutputCount>;

struct OpResult {
    LinkOutcome outcome = LinkOutcome::NoAnswer; // Reply means the operation succeeded
    net::WsaError error = net::WsaError::None;
    PointStates states{};              // status: as reported; set: the outputs as written
    std::string step;                  // which exchange failed: "status request", "output setting", ...
    std::string problem;               // set when the module answered but the operation cannot go on
};

void readStatus(ModuleLink& link, std::chrono::milliseconds timeout, std::function<void(const OpResult&)> done);
void setOutputs(ModuleLink& link, const OutputChanges& changes, std::chrono::milliseconds timeout,
                std::function<void(const OpResult&)> done);
void setAlarm(ModuleLink& link, const std::u32string& text, std::chrono::milliseconds timeout,
              std::function<void(const OpResult&)> done);

// "no answer from 192.168.0.125:50000 to the status request within 3 s", or the network error.
std::string describeFailure(const net::Endpoint& module, const OpResult& result, std::chrono::milliseconds timeout);
inline std::string describeFailure(const ModuleLink& link, const OpResult& result, std::chrono::milliseconds timeout)
{
    return describeFailure(link.module(), result, timeout);
}

} // namespace tarnex::cli
