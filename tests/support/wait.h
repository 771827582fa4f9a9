#pragma once
// Waiting in tests: a condition looked at again and again until it holds or the time is up, never a
// bare sleep. Whatever must go on meanwhile (a window's events, a peer's thread) goes on.
#include <chrono>
#include <functional>

namespace testsupport {

// What the waiting thread does between two looks at the condition.
enum class WhileWaiting {
    // Handles its Qt events (windows, Qt sockets, timers, deferred deletes), pausing a moment between
    // turns: the wait of tests that drive a window.
    HandleEvents,
    // Runs its Qt event loop without pauses, woken by whatever arrives: a pause between turns would
    // throttle a flood to a trickle.
    RunEventLoop,
    // Only sleeps a moment: for threads without a window, and for a test thread that must not serve
    // its events during the wait.
    Sleep,
};

// Looks at the condition until it holds or the timeout has passed; gives its last value.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(5),
               WhileWaiting meanwhile = WhileWaiting::HandleEvents);

inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs,
                      WhileWaiting meanwhile = WhileWaiting::HandleEvents)
{
    return waitUntil(condition, std::chrono::milliseconds(timeoutMs), meanwhile);
}

} // namespace testsupport
