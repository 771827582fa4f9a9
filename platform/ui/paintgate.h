#pragma once
// PaintGate: gathers many requests to repaint a window's parts into few. Writing a long text into a
// control costs far more than taking a packet, so a flood must not write the control per packet:
// the program keeps its fields exact per packet and asks the gate; the gate writes them at most once
// per interval, and never more often than leaves the thread most of its time for other work, however
// slow a write is (the interval grows to six times the last write). A flood thus costs a few dozen
// writes a second, and what is on screen is never older than one interval.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

namespace ui {

class PaintGate {
public:
    // When the first request after a quiet spell paints: at the next turn of the event loop, so that
    // a burst handled in one turn costs one paint; or at once, for a caller that gets one request a
    // turn anyway.
    enum class First { NextTurn, AtOnce };

    // The paint runs on the thread of context and never after context is gone.
    PaintGate(QObject* context, std::function<void()> painter, int intervalMs = 30, First first = First::NextTurn);
    PaintGate(const PaintGate&) = delete;
    PaintGate& operator=(const PaintGate&) = delete;

    // Asks for a paint: at once or soon, as the interval allows; nothing more while one is pending.
    void request();
    bool pending() const { return m_timer.isActive(); }
    // Runs a pending paint now; nothing when none is pending.
    void flush();
    // Drops a pending paint: the caller has written everything itself.
    void cancel() { m_timer.stop(); }

private:
    void paint();

    QTimer m_timer;
    QElapsedTimer m_sincePaint;
    std::function<void()> m_paint;
    int m_intervalMs;
    First m_first;
    qint64 m_lastPaintMs = 0;
};

} // namespace ui
