// PaintGate: many requests to repaint become few paints, at most one per interval, the interval
// widening with slow paints; the first after a quiet spell at the next turn or at once.
#include "platform/ui/paintgate.h"
#include "tests/support/wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using ui::PaintGate;

constexpr int waitMs = 5000;

// Counts paints and records when each began and ended.
struct Painter {
    QElapsedTimer clock;
    std::vector<qint64> starts, ends;
    int busyMs = 0; // how long each paint takes

    Painter() { clock.start(); }
    std::function<void()> paint()
    {
        return [this] {
            starts.push_back(clock.elapsed());
            QElapsedTimer busy;
            busy.start();
            while (busy.elapsed() < busyMs) {
            }
            ends.push_back(clock.elapsed());
        };
    }
    int count() const { return int(starts.size()); }
};

// Requests a paint every millisecond until stopped.
struct Flood {
    QTimer timer;
    explicit Flood(PaintGate& gate)
    {
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [&gate] { gate.request(); });
        timer.start(1);
    }
};

TEST(PaintGate, BurstInOneTurnIsOnePaintAtTheNextTurn)
{
    QObject context;
    Painter p;
    PaintGate gate(&context, p.paint(), 30);
    for (int i = 0; i < 100; ++i)
        gate.request();
    EXPECT_EQ(p.count(), 0);
    EXPECT_TRUE(gate.pending());
    ASSERT_TRUE(testsupport::waitUntil([&] { return p.count() == 1; }, waitMs));
    EXPECT_FALSE(gate.pending());
    QTest::qWait(80);
    EXPECT_EQ(p.count(), 1); // nothing asked since: nothing painted
}

TEST(PaintGate, AtOncePaintsTheFirstRequestAfterAQuietSpellAtOnceAndGathersTheNext)
{
    QObject context;
    Painter p;
    PaintGate gate(&context, p.paint(), 30, PaintGate::First::AtOnce);
    gate.request();
    EXPECT_EQ(p.count(), 1);
    EXPECT_FALSE(gate.pending());
    gate.request();
    gate.request();
    EXPECT_EQ(p.count(), 1);
    EXPECT_TRUE(gate.pending());
    ASSERT_TRUE(testsupport::waitUntil([&] { return p.count() == 2; }, waitMs));
    EXPECT_GE(p.starts[1] - p.ends[0], 28); // a coarse timer may fire a little early
}

TEST(PaintGate, RequestsWithoutPauseArePaintedAtLeastAnIntervalApart)
{
    QObject context;
    Painter p;
    PaintGate gate(&context, p.paint(), 30);
    Flood flood(gate);
    ASSERT_TRUE(testsupport::waitUntil([&] { return p.count() >= 6; }, waitMs)); // it does paint during a flood
    flood.timer.stop();
    for (int i = 1; i < p.count(); ++i)
        EXPECT_GE(p.starts[size_t(i)] - p.ends[size_t(i - 1)], 28) << "paint " << i;
}

TEST(PaintGate, SlowPaintsLeaveTheThreadFiveSixthsOfItsTime)
{
    QObject context;
    Painter p;
    p.busyMs = 20;
    PaintGate gate(&context, p.paint(), 30);
    Flood flood(gate);
    ASSERT_TRUE(testsupport::waitUntil([&] { return p.count() >= 4; }, waitMs));
    flood.timer.stop();
    // Six times the 20 ms of the last paint, not the 30 ms interval.
    for (int i = 1; i < p.count(); ++i)
        EXPECT_GE(p.starts[size_t(i)] - p.ends[size_t(i - 1)], 114) << "paint " << i;
}

TEST(PaintGate, FlushPaintsOnlyWhatIsPendingAndCancelDropsIt)
{
    QObject context;
    Painter p;
    PaintGate gate(&context, p.paint(), 30);
    gate.flush();
    EXPECT_EQ(p.count(), 0);
    gate.request();
    gate.flush();
    EXPECT_EQ(p.count(), 1);
    EXPECT_FALSE(gate.pending());
    gate.request(); // within the interval: waits for it
    EXPECT_TRUE(gate.pending());
    gate.cancel();
    EXPECT_FALSE(gate.pending());
    QTest::qWait(80);
    EXPECT_EQ(p.count(), 1);
}

TEST(PaintGate, NoPaintOnceItsContextIsGone)
{
    auto context = std::make_unique<QObject>();
    Painter p;
    PaintGate gate(context.get(), p.paint(), 30);
    gate.request();
    context.reset();
    QTest::qWait(80);
    EXPECT_EQ(p.count(), 0);
}

} // namespace
