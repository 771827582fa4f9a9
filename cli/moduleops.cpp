/*
 * Builds module operations on top of ModuleLink. Each operation sends one frame, waits for the
 * matching reply code, and hands done an OpResult that names the step it reached. setOutputs
 * chains two requests on the same link, a status read and then an output setting, relying on the
 * link being free again inside the first callback. When the link refuses a request because another
 * is in flight, done runs at once with NetworkError and InProgress. describeFailure turns a failed
 * OpResult into one line of text for the user.
 */
#include "cli/moduleops.h"

namespace tarnex::cli {

namespace {

// Copies only the outcome and the error; states and problem keep their defaults unless the caller
// fills them.
OpResult fromLink(const LinkResult& r, const char* step)
{
    OpResult result;
    result.outcome = r.outcome;
    result.error = r.error;
    result.step = step;
    return result;
}

// Whole seconds are shown as seconds and anything else in milliseconds: 3000 gives "3 s" and 1500
// gives "1500 ms".
std::string durationText(std::chrono::milliseconds d)
{
    if (d.count() % 1000 == 0)
        return std::to_string(d.count() / 1000) + " s";
    return std::to_string(d.count()) + " ms";
}

} // namespace

void readStatus(ModuleLink& link, std::chrono::milliseconds timeout, std::function<void(const OpResult&)> done)
{
    // The input and output states are decoded only when the status report arrived; otherwise they
    // stay default.
    const bool sent = link.request(buildFrame(StatusRequest), StatusReport, timeout, [done](const LinkResult& r) {
        OpResult result = fromLink(r, "status request");
        if (r.outcome == LinkOutcome::Reply)
            result.states = decodeStatusReport(r.reply);
        done(result);
    });
    // Here done runs synchronously inside readStatus, unlike link outcomes, which arrive later
    // from the event loop.
    if (!sent)
        done({LinkOutcome::NetworkError, net::WsaError::InProgress, {}, "status request", {}});
}

void setOutputs(ModuleLink& link, const OutputChanges& changes, std::chrono::milliseconds timeout,
                std::function<void(const OpResult&)> done)
{
    // The link is captured by reference, so it must outlive the whole two-step operation.
    readStatus(link, timeout, [&link, changes, timeout, done](const OpResult& status) {
        if (status.outcome != LinkOutcome::Reply) {
            done(status);
            return;
        }
        // Each output takes its state from the changes when named there, and otherwise from the
        // status just read, so all six are written together.
        std::array<ContactState, kOutputCount> outputs{};
        for (std::size_t k = 0; k < kOutputCount; ++k) {
            if (changes[k]) {
                outputs[k] = *changes[k];
            } else if (const auto now = contactStateFromByte(status.states.outputs[k])) {
                outputs[k] = *now;
            } else {
                // An output the module reports without a state cannot be kept as it is; writing a
                // guess would switch a relay nobody asked for.
                OpResult result;
                // This is reported as NoAnswer with a problem text, so describeFailure prints the
                // problem rather than a time-out.
                result.outcome = LinkOutcome::NoAnswer;
                result.step = "status request";
                result.problem = "output " + std::to_string(k + 1) + " is reported without a state; nothing was written";
                result.states = status.states;
                done(result);
                return;
            }
        }
        const auto payload = encodeOutputSetting(outputs);
        const bool sent = link.request(buildFrame(OutputSetting, payload), OutputAck, timeout,
                                       [done, status, outputs](const LinkResult& r) {
                                           OpResult result = fromLink(r, "output setting");
                                           // Whatever the outcome, the result shows the outputs as
                                           // written, not as read back, together with the inputs
                                           // from the earlier status read.
                                           result.states = status.states;
                                           for (std::size_t k = 0; k < kOutputCount; ++k)
                                               result.states.outputs[k] = static_cast<std::uint8_t>(outputs[k]);
                                           done(result);
                                       });
        if (!sent)
            done({LinkOutcome::NetworkError, net::WsaError::InProgress, {}, "output setting", {}});
    });
}

void setAlarm(ModuleLink& link, const std::u32string& text, std::chrono::milliseconds timeout,
              std::function<void(const OpResult&)> done)
{
    const auto payload = encodeAlarmMessage(text);
    const bool sent = link.request(buildFrame(AlarmMessage, payload), AlarmAck, timeout,
                                   [done](const LinkResult& r) { done(fromLink(r, "alarm message")); });
    if (!sent)
        done({LinkOutcome::NetworkError, net::WsaError::InProgress, {}, "alarm message", {}});
}

// A network error is described first, then a problem text, and otherwise a missing answer with its
// timeout, for example "no answer from <module> to the status request within 3 s".
std::string describeFailure(const net::Endpoint& module, const OpResult& result, std::chrono::milliseconds timeout)
{
    const std::string where = module.toString();
    if (result.outcome == LinkOutcome::NetworkError)
        return where + ": " + describeError(result.error) + " (" + result.step + ")";
    if (!result.problem.empty())
        return where + ": " + result.problem;
    return "no answer from " + where + " to the " + result.step + " within " + durationText(timeout);
}

} // namespace tarnex::cli
