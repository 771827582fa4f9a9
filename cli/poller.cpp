#include "cli/poller.h"

#include <algorithm>

namespace tarnex::cli {

namespace {

// One lost datagram or one slow answer is not an outage: a module is reported unreachable after
// this many failed requests in a row.
constexpr unsigned kFailuresBeforeUnreachable = 2;

bool sameStates(const PointStates& a, const PointStates& b)
{
    return a.inputs == b.inputs && a.outputs == b.outputs;
}

} // namespace

ModulePoller::ModulePoller(net::Endpoint module, Transport transport, PollerSettings settings, Listener listener,
                           QObject* parent)
    : QObject(parent)
    , m_link(module, transport)
    , m_settings(settings)
    , m_listener(std::move(listener))
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &ModulePoller::next);
}

void ModulePoller::start()
{
    m_running = true;
    m_due = SteadyClock::now();
    schedule(m_due);
}

void ModulePoller::stop()
{
    m_running = false;
    m_timer.stop();
    m_link.reset();
}

bool ModulePoller::enqueue(PollCommand command)
{
    if (m_commands.size() >= m_settings.maxQueuedCommands)
        return false;
    m_commands.push_back(std::move(command));
    // A command need not wait for the next poll's time.
    if (m_running && !m_link.busy())
        schedule(SteadyClock::now());
    return true;
}

void ModulePoller::schedule(SteadyClock::time_point at)
{
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(at - SteadyClock::now());
    m_timer.start(std::max<std::chrono::milliseconds>(wait, std::chrono::milliseconds(0)));
}

void ModulePoller::next()
{
    if (!m_running || m_link.busy())
        return;
    if (!m_commands.empty() && (m_reachable || m_failures == 0)) {
        runCommand();
        return;
    }
    if (SteadyClock::now() + std::chrono::milliseconds(1) < m_due) {
        schedule(m_due);
        return;
    }
    poll();
}

void ModulePoller::poll()
{
    const auto due = m_due;
    const auto sent = SteadyClock::now();
    ++m_stats.polls;
    readStatus(m_link, m_settings.timeout, [this, due, sent](const OpResult& r) { pollDone(r, due, sent); });
}

void ModulePoller::pollDone(const OpResult& result, SteadyClock::time_point due, SteadyClock::time_point sent)
{
    if (!m_running)
        return;
    const auto now = SteadyClock::now();
    if (result.outcome != LinkOutcome::Reply) {
        failed(describeFailure(m_link, result, m_settings.timeout));
        return;
    }
    ++m_stats.answered;
    if (now <= due + m_settings.interval) {
        ++m_stats.onTime;
        if (sent - due <= m_settings.interval / 10)
            ++m_stats.prompt;
    }
    m_failures = 0;
    if (!m_reachable) {
        m_reachable = true;
        if (m_reportedUnreachable) {
            m_reportedUnreachable = false;
            m_last.reset();
            if (m_listener.back)
                m_listener.back();
        }
    }
    const std::optional<PointStates> before = m_last;
    m_last = result.states;
    if (m_listener.state && (!before || !sameStates(*before, result.states)))
        m_listener.state(result.states, before);
    // Fixed rate: the next poll is due one interval after this one was; a late answer moves it on.
    m_due = std::max(due + m_settings.interval, now);
    schedule(m_commands.empty() ? m_due : now);
}

void ModulePoller::failed(const std::string& reason)
{
    ++m_failures;
    if (m_failures >= kFailuresBeforeUnreachable && !m_reportedUnreachable) {
        m_reportedUnreachable = true;
        m_reachable = false;
        if (m_listener.unreachable)
            m_listener.unreachable(reason);
        // Commands for a module that does not answer would only grow old in the queue.
        while (!m_commands.empty()) {
            PollCommand command = std::move(m_commands.front());
            m_commands.pop_front();
            if (m_listener.commandDone) {
                OpResult r;
                r.outcome = LinkOutcome::NoAnswer;
                r.problem = "the module is unreachable";
                m_listener.commandDone(command, r);
            }
        }
    }
    // The first retry keeps the interval; after that each pause doubles up to the longest.
    auto pause = m_settings.interval;
    for (unsigned k = 1; k < m_failures && pause < m_settings.maxPause; ++k)
        pause *= 2;
    pause = std::min(pause, m_settings.maxPause);
    m_due = SteadyClock::now() + pause;
    schedule(m_due);
}

void ModulePoller::runCommand()
{
    PollCommand command = std::move(m_commands.front());
    m_commands.pop_front();
    auto done = [this, command](const OpResult& r) {
        if (m_listener.commandDone)
            m_listener.commandDone(command, r);
        if (!m_running)
            return;
        if (r.outcome == LinkOutcome::Reply && command.kind == PollCommand::Kind::Outputs) {
            // The new outputs are published from a fresh status, at once.
            m_due = SteadyClock::now();
        }
        schedule(m_commands.empty() ? m_due : SteadyClock::now());
    };
    if (command.kind == PollCommand::Kind::Outputs)
        setOutputs(m_link, command.outputs, m_settings.timeout, done);
    else
        setAlarm(m_link, command.alarm, m_settings.timeout, done);
}

} // namespace tarnex::cli
