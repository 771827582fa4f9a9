#pragma once
// Polls one module at a fixed interval with at most one request in flight, and runs the commands
// queued for it between two polls. Reports every new state, a module that stops answering (once)
// and its return (once). A module that does not answer is asked again after a growing pause.

#include "cli/moduleops.h"

#include <QObject>
#include <QTimer>

#include <deque>
#include <functional>
#include <optional>
#include <string>

namespace tarnex::cli {

struct PollerSettings {
    std::chrono::milliseconds interval{200};
    std::chrono::milliseconds timeout{1000};
    std::chrono::milliseconds maxPause{10'000}; // the longest pause between tries to a silent module
    std::size_t maxQueuedCommands = 16;
};

struct PollCommand {
    enum class Kind { Outputs, Alarm } kind = Kind::Outputs;
    OutputChanges outputs{};
    std::u32string alarm;
    std::string tag; // given back with the result (the bridge's topic and request)
};

struct PollStats {
    std::uint64_t polls = 0;    // status requests sent
    std::uint64_t answered = 0; // of them answered
    std::uint64_t onTime = 0;   // answered before the next poll fell due: the module was read in its period
    std::uint64_t prompt = 0;   // of those, sent within a tenth of the interval of its time
};

class ModulePoller : public QObject {
    Q_OBJECT
public:
    struct Listener {
        // now: the state just read; before: the last one, or nothing for the first answer (and the
        // first after the module was unreachable).
        std::function<void(const PointStates& now, const std::optional<PointStates>& before)> state;
        std::function<void(const std::string& reason)> unreachable;
        std::function<void()> back;
        std::function<void(const PollCommand&, const OpResult&)> commandDone;
    };

    ModulePoller(net::Endpoint module, Transport transport, PollerSettings settings, Listener listener,
                 QObject* parent = nullptr);

    void start();
    void stop();
    // False when the queue is full; the command is then dropped.
    bool enqueue(PollCommand command);

    const net::Endpoint& module() const { return m_link.module(); }
    bool reachable() const { return m_reachable; }
    // True once the module has answered or been reported unreachable.
    bool settled() const { return m_reachable || m_reportedUnreachable; }
    const std::optional<PointStates>& lastState() const { return m_last; }
    const PollStats& stats() const { return m_stats; }
    // Drops the connection so that the next poll opens a new one (after a module restart).
    void resetLink() { m_link.reset(); }

private:
    using SteadyClock = std::chrono::steady_clock;
    void next();
    void poll();
    void runCommand();
    void pollDone(const OpResult& result, SteadyClock::time_point due, SteadyClock::time_point sent);
    void failed(const std::string& reason);
    void schedule(SteadyClock::time_point at);

    ModuleLink m_link;
    PollerSettings m_settings;
    Listener m_listener;
    QTimer m_timer;
    bool m_running = false;
    bool m_reachable = false;
    bool m_reportedUnreachable = false;
    unsigned m_failures = 0;
    std::optional<PointStates> m_last;
    std::deque<PollCommand> m_commands;
    SteadyClock::time_point m_due{};
    PollStats m_stats;
};

} // namespace tarnex::cli
