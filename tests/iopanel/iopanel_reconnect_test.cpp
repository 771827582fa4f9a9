// The panel when the module ends its TCP connection: a close or a reset once is followed by a new
// connection at once; a module that drops every new connection straight away (busy, or serving
// another client) sees the attempts thin out to a few a second; a sound connection, or the user's
// Connect, starts again at once; a module that refuses the new connection leaves state 9.
#include "tests/iopanel/iopanel_fixture.h"
#include "tests/iopanel/iopanel_peer.h"

#include <QElapsedTimer>
#include <QTimer>

namespace iopaneltest {
namespace {

using iopanel::SocketState;
using Clock = TcpModule::Clock;

long long msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

class ReconnectTest : public PanelTest {
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        ASSERT_TRUE(module.ok());
    }

    // Connect, as a user does, to the module holding the connection.
    void connectToModule()
    {
        typeAddress(QStringLiteral("127"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("1"),
                    QString::number(module.port()));
        module.setMode(TcpModule::Mode::Hold);
        click(ctl::Command1);
        ASSERT_EQ(boxTexts(), std::vector<QString>{QStringLiteral("Connected...")});
        ASSERT_TRUE(waitUntil([this] { return module.holding(); }));
        boxes.clear();
    }

    // Handles events for the given time; the user's tab keys are pressed every fifth of a second and
    // must turn the page each time: the window answers throughout.
    void runAsAUser(int ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            const int before = tabs()->currentIndex();
            QWidget* focused = QApplication::focusWidget() ? QApplication::focusWidget() : static_cast<QWidget*>(tabs()->tabBar());
            QTest::keyClick(focused, Qt::Key_PageDown, Qt::ControlModifier);
            EXPECT_EQ(tabs()->currentIndex(), (before + 1) % 3);
            ++pagesTurned;
            waitUntil([] { return false; }, 200);
        }
    }

    // Connections taken in [from + fromMs, from + toMs).
    std::size_t connectionsBetween(Clock::time_point from, long long fromMs, long long toMs) const
    {
        std::size_t n = 0;
        for (Clock::time_point t : module.connectionTimes())
            n += t >= from + std::chrono::milliseconds(fromMs) && t < from + std::chrono::milliseconds(toMs);
        return n;
    }

    // Waits for the next connection after the given count; gives when it came.
    std::optional<Clock::time_point> nextConnection(std::size_t after, int timeoutMs)
    {
        if (!waitUntil([&] { return module.connections() > after; }, timeoutMs))
            return std::nullopt;
        return module.connectionTimes()[after];
    }

    TcpModule module;
    int pagesTurned = 0;
};

struct EndCase {
    const char* name;
    bool reset;
};

class EndOnce : public ReconnectTest, public ::testing::WithParamInterface<EndCase> {};

// The module ends the connection once, with an orderly close or a reset (RST): the panel connects
// again at once, silently, and the next request goes over the new connection.
TEST_P(EndOnce, IsFollowedByANewConnectionAtOnce)
{
    connectToModule();
    const std::size_t before = module.connections();
    const Clock::time_point ended = Clock::now();
    module.endHeld(GetParam().reset);
    const std::optional<Clock::time_point> next = nextConnection(before, 5000);
    ASSERT_TRUE(next);
    std::printf("connected again %lld ms after the module ended the connection\n", msBetween(ended, *next));
    ASSERT_TRUE(waitUntil([this] { return form->winsock1().state() == SocketState::Connected; }));
    clickStatusSent();
    const std::optional<Bytes> frame = module.readFromHeld(71);
    ASSERT_TRUE(frame);
    EXPECT_EQ(*frame, expectedFrame(0x01, {}));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(module.connections(), before + 1);
}

INSTANTIATE_TEST_SUITE_P(Ends, EndOnce, ::testing::Values(EndCase{"Close", false}, EndCase{"Reset", true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct BusyCase {
    const char* name;
    TcpModule::Mode mode;
};

class BusyModule : public ReconnectTest, public ::testing::WithParamInterface<BusyCase> {};

// A module that takes every new connection and drops it at once: the first attempt goes at once,
// then the pauses grow, so that after the first second the module sees at most 10 connections in
// 5 seconds (instead of thousands a second), while the window keeps answering its user.
TEST_P(BusyModule, SeesAtMostTenConnectionsInFiveSecondsAfterTheFirst)
{
    connectToModule();
    const std::size_t before = module.connections();
    module.setMode(GetParam().mode);
    const Clock::time_point start = Clock::now();
    module.endHeld();
    runAsAUser(6000);

    const std::size_t firstSecond = connectionsBetween(start, 0, 1000);
    const std::size_t nextFive = connectionsBetween(start, 1000, 6000);
    std::printf("busy module: %zu connections in the first second, %zu in the 5 s after it\n", firstSecond, nextFive);
    EXPECT_LE(nextFive, 10u);
    if (GetParam().mode == TcpModule::Mode::Close) {
        EXPECT_GE(firstSecond, 2u); // at once, then after a short pause
        EXPECT_GE(nextFive, 1u);    // the panel has not given up
    }
    // A reset that comes before the panel has seen its connection established is a failed
    // connection (state 9), after which the panel waits for its user, as it does for a refusal.
    EXPECT_EQ(module.connections(), before + firstSecond + nextFive);
    EXPECT_GE(pagesTurned, 20);
    EXPECT_TRUE(boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Drops, BusyModule,
                         ::testing::Values(BusyCase{"Close", TcpModule::Mode::Close}, BusyCase{"Reset", TcpModule::Mode::Reset}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SoundCase {
    const char* name;
    bool delivers; // a reply comes over the connection; otherwise it lasts more than a second
};

class SoundConnection : public ReconnectTest, public ::testing::WithParamInterface<SoundCase> {};

// After the pauses have grown, a connection that delivered data or lasted a second was sound: when
// the module ends it, the panel connects again at once, not after the grown pause (3.2 s by then).
TEST_P(SoundConnection, ResetsThePause)
{
    connectToModule();
    module.setMode(TcpModule::Mode::Close);
    const Clock::time_point start = Clock::now();
    module.endHeld();
    // Busy for two seconds: attempts at about 0, 0.1, 0.3, 0.7 and 1.5 s; the next at about 3.1 s.
    runAsAUser(2000);
    module.setMode(TcpModule::Mode::Hold);
    ASSERT_TRUE(waitUntil([this] { return module.holding(); }, 6000));
    ASSERT_TRUE(waitUntil([this] { return form->winsock1().state() == SocketState::Connected; }));
    std::printf("held the connection taken %lld ms after the module turned busy\n",
                msBetween(start, module.connectionTimes().back()));

    if (GetParam().delivers) {
        clickStatusSent();
        ASSERT_TRUE(module.readFromHeld(71));
        ASSERT_TRUE(module.sendToHeld(replyFrame(0x02, {{4, 0x01}})));
        ASSERT_TRUE(waitUntil([this] { return text(ctl::kInputBoxes[0]) == QStringLiteral("OPEN"); }));
    } else {
        waitUntil([] { return false; }, 1200);
    }
    const std::size_t before = module.connections();
    const Clock::time_point ended = Clock::now();
    module.endHeld();
    const std::optional<Clock::time_point> next = nextConnection(before, 6000);
    ASSERT_TRUE(next);
    const long long after = msBetween(ended, *next);
    std::printf("connected again %lld ms after the sound connection ended\n", after);
    EXPECT_LT(after, 1500);
    EXPECT_TRUE(boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, SoundConnection,
                         ::testing::Values(SoundCase{"DeliveredData", true}, SoundCase{"LastedASecond", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// While a reconnect waits out its pause, the user's Connect starts a fresh attempt at once; the
// pause is forgotten, so the module dropping that connection again is answered at once too, and the
// reconnect that was waiting does not come on top.
TEST_F(ReconnectTest, ConnectByTheUserStartsAFreshAttemptAtOnce)
{
    connectToModule();
    module.setMode(TcpModule::Mode::Close);
    module.endHeld();
    // At about 1.6 s the attempt of 1.5 s has failed and the next waits until about 3.1 s.
    runAsAUser(1600);
    module.setMode(TcpModule::Mode::Hold);
    const std::size_t beforeConnect = module.connections();
    click(ctl::Command1);
    ASSERT_EQ(boxTexts(), std::vector<QString>{QStringLiteral("Connected...")});
    ASSERT_TRUE(waitUntil([this] { return module.holding(); }));
    boxes.clear();
    EXPECT_EQ(module.connections(), beforeConnect + 1);

    // The module drops the user's connection: the first reconnect goes at once again.
    module.setMode(TcpModule::Mode::Close);
    const std::size_t before = module.connections();
    const Clock::time_point ended = Clock::now();
    module.endHeld();
    const std::optional<Clock::time_point> next = nextConnection(before, 6000);
    ASSERT_TRUE(next);
    EXPECT_LT(msBetween(ended, *next), 1000);

    // With the module holding again, the panel ends up connected once, with no reconnect from the
    // pause of before on top and no message.
    module.setMode(TcpModule::Mode::Hold);
    ASSERT_TRUE(waitUntil([this] { return module.holding(); }, 6000));
    const std::size_t settled = module.connections();
    runAsAUser(2000);
    EXPECT_EQ(module.connections(), settled);
    EXPECT_EQ(form->winsock1().state(), SocketState::Connected);
    EXPECT_TRUE(boxes.empty());
}

// Choosing UDP, or a send that finds no connection, ends the waiting reconnect as it ends the socket.
TEST_F(ReconnectTest, ChoosingUdpDropsTheWaitingReconnect)
{
    connectToModule();
    module.setMode(TcpModule::Mode::Close);
    module.endHeld();
    runAsAUser(1000);
    choose(ctl::UDP);
    const std::size_t settled = module.connections();
    runAsAUser(6000);
    EXPECT_EQ(module.connections(), settled);
    EXPECT_EQ(form->winsock1().state(), SocketState::Closed);
    EXPECT_TRUE(boxes.empty());
}

// The module ends the connection and refuses the new one: the failed state stays (9), and the next
// send shows it.
TEST_F(ReconnectTest, AModuleRefusingTheReconnectLeavesStateNine)
{
    connectToModule();
    const std::size_t before = module.connections();
    module.stopListening();
    module.endHeld();
    ASSERT_TRUE(waitUntil([this] { return form->winsock1().state() == SocketState::Error; }));
    runAsAUser(400);
    EXPECT_EQ(form->winsock1().state(), SocketState::Error);
    EXPECT_EQ(module.connections(), before);
    EXPECT_TRUE(boxes.empty());
    clickStatusSent();
    EXPECT_EQ(boxTexts(), std::vector<QString>{QStringLiteral("Connect Error(9) !")});
    EXPECT_EQ(form->winsock1().state(), SocketState::Closed);
}

} // namespace
} // namespace iopaneltest
