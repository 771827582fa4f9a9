#include "platform/ui/paintgate.h"

#include <algorithm>

namespace ui {

namespace {
// A paint may take at most this share of the thread's time: one sixth.
constexpr qint64 kLoadFactor = 6;
} // namespace

PaintGate::PaintGate(QObject* context, std::function<void()> painter, int intervalMs, First first)
    : m_paint(std::move(painter)), m_intervalMs(intervalMs), m_first(first)
{
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, context, [this] { paint(); });
}

void PaintGate::request()
{
    if (m_timer.isActive())
        return;
    const qint64 interval = std::max<qint64>(m_intervalMs, kLoadFactor * m_lastPaintMs);
    const qint64 since = m_sincePaint.isValid() ? m_sincePaint.elapsed() : interval;
    if (since < interval)
        m_timer.start(int(interval - since));
    else if (m_first == First::AtOnce)
        paint();
    else
        m_timer.start(0);
}

void PaintGate::flush()
{
    if (m_timer.isActive())
        paint();
}

void PaintGate::paint()
{
    m_timer.stop();
    QElapsedTimer took;
    took.start();
    m_paint();
    m_lastPaintMs = took.elapsed();
    m_sincePaint.start();
}

} // namespace ui
