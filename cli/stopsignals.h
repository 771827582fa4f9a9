#pragma once
// SIGINT and SIGTERM as events of Qt's loop (a signalfd), so that a stop runs as ordinary code.

#include <QObject>
#include <QSocketNotifier>

#include <functional>
#include <memory>

namespace tarnex::cli {

class StopSignals : public QObject {
    Q_OBJECT
public:
    // Blocks SIGINT and SIGTERM for the process (call before any thread starts) and calls onStop
    // on the loop when one arrives.
    explicit StopSignals(std::function<void(int signal)> onStop, QObject* parent = nullptr);
    ~StopSignals() override;
    bool ok() const { return m_fd >= 0; }

private:
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::function<void(int)> m_onStop;
};

// Blocks the stop signals in the calling thread (and the threads it starts later).
void blockStopSignals();

} // namespace tarnex::cli
