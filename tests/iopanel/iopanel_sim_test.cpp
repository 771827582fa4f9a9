// The panel against tarnex-sim running in-process on loopback, over TCP and over UDP: the module's
// states in the eighteen boxes, replies in pieces, the outputs and the alarm text reaching the
// module, the module closing the connection, and a module that is not there.
#include "tests/iopanel/iopanel_fixture.h"
#include "sim/simulator.h"

#include <QElapsedTimer>

#include <string>

namespace iopaneltest {
namespace {

using iopanel::SocketState;
using tarnex::ContactState;
using tarnex::sim::SimOptions;

enum class Transport { Tcp, Udp };

class SimTest : public PanelTest, public ::testing::WithParamInterface<Transport> {
protected:
    bool tcp() const { return GetParam() == Transport::Tcp; }

    void startModule(SimOptions options = {})
    {
        options.listen = net::Ipv4Address::loopback();
        options.discoveryPort = 0;
        options.consolePort = 0;
        options.panelPort = 0;
        options.httpPort = SimOptions::kHttpOff;
        std::string error;
        const auto ports = sim.start(options, &error);
        ASSERT_TRUE(ports) << error;
        panelPort = ports->panel;
    }

    // Points the panel at the module and makes the chosen transport ready, as a user does.
    void ready()
    {
        typeAddress(QStringLiteral("127"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("1"),
                    QString::number(panelPort));
        if (tcp()) {
            click(ctl::Command1);
            ASSERT_EQ(boxTexts(), std::vector<QString>{QStringLiteral("Connected...")});
        } else {
            choose(ctl::UDP);
            click(ctl::Command1);
            ASSERT_TRUE(boxes.empty());
            ASSERT_EQ(form->winsock2().localPort(), iopanel::kLocalUdpPort);
        }
        boxes.clear();
    }

    static std::vector<QString> expectedDisplay(const std::string& inputs, const std::string& outputs)
    {
        std::vector<QString> texts;
        for (char c : inputs + outputs)
            texts.push_back(c == '1' ? QStringLiteral("OPEN") : QStringLiteral("SHORT"));
        return texts;
    }

    void chooseOutputs(const std::string& pattern)
    {
        const auto& openNames = ctl::kOpenOptions;
        const auto& shortNames = ctl::kShortOptions;
        showTab(1);
        for (int n = 0; n < 6; ++n)
            choose(pattern[n] == '1' ? openNames[n] : shortNames[n]);
    }

    tarnex::sim::Simulator sim;
    std::uint16_t panelPort = 0;
};

std::string transportName(const ::testing::TestParamInfo<Transport>& info)
{
    return info.param == Transport::Tcp ? "Tcp" : "Udp";
}

TEST_P(SimTest, SentFillsTheEighteenBoxesWithTheModulesStates)
{
    SimOptions options;
    options.inputs = *tarnex::sim::parseInputs("101100111000");
    startModule(options);
    ready();
    chooseOutputs("100101");
    click(ctl::Command4);
    ASSERT_TRUE(waitUntil([this] { return !boxes.empty(); }));

    clickStatusSent();
    const std::vector<QString> expected = expectedDisplay("101100111000", "100101");
    ASSERT_TRUE(waitUntil([&] { return displayTexts() == expected; })) << displayTexts().front().toStdString();
    EXPECT_EQ(boxTexts(), std::vector<QString>{QStringLiteral("Modify Complete !")});

    // The module's inputs change; the boxes follow only at the next press.
    sim.setInput(2, ContactState::Open);
    QTest::qWait(100);
    EXPECT_EQ(text(ctl::kInputBoxes[1]), QStringLiteral("SHORT"));
    clickStatusSent();
    ASSERT_TRUE(waitUntil([this] { return text(ctl::kInputBoxes[1]) == QStringLiteral("OPEN"); }));
}

TEST_P(SimTest, AReportInTwoPiecesShowsTheStaleOutputsFirstThenTheRightOnes)
{
    SimOptions options;
    options.inputs = *tarnex::sim::parseInputs("110000000011");
    options.split = 36; // the first piece ends just before the outputs
    options.splitPauseMs = 400;
    startModule(options);
    ready();
    clickStatusSent();
    // The first piece: inputs right, outputs read from the untouched zeros.
    ASSERT_TRUE(waitUntil([this] { return text(ctl::kInputBoxes[11]) == QStringLiteral("OPEN"); }));
    EXPECT_EQ(text(ctl::kInputBoxes[2]), QStringLiteral("SHORT"));
    for (int n = 1; n <= 6; ++n)
        EXPECT_EQ(form->text(ctl::kOutputBoxes[n - 1]), QStringLiteral("SHORT"));
    // The second piece: the module's outputs (all Open at its start).
    ASSERT_TRUE(waitUntil([this] { return text(ctl::kOutputBoxes[5]) == QStringLiteral("OPEN"); }));
    EXPECT_EQ(displayTexts(), expectedDisplay("110000000011", "111111"));
    EXPECT_TRUE(boxes.empty());
}

TEST_P(SimTest, ModifySetsTheModulesOutputsAndShowsCompleteOnce)
{
    startModule();
    ready();
    chooseOutputs("010010");
    click(ctl::Command4);
    ASSERT_TRUE(waitUntil([this] { return !boxes.empty(); }));
    QTest::qWait(200);
    EXPECT_EQ(boxTexts(), std::vector<QString>{QStringLiteral("Modify Complete !")});
    const tarnex::sim::OutputStates outputs = sim.outputs();
    EXPECT_EQ(tarnex::sim::formatStates(outputs), "010010");
    // The first tab's display is not touched by setting outputs.
    for (const QString& shown : displayTexts())
        EXPECT_TRUE(shown.isEmpty());
}

TEST_P(SimTest, AnAcknowledgementInTwoPiecesShowsCompleteTwice)
{
    SimOptions options;
    options.split = 40;
    options.splitPauseMs = 100;
    startModule(options);
    ready();
    chooseOutputs("000000");
    click(ctl::Command4);
    ASSERT_TRUE(waitUntil([this] { return boxes.size() == 2; }));
    QTest::qWait(200);
    EXPECT_EQ(boxTexts(), (std::vector<QString>{QStringLiteral("Modify Complete !"), QStringLiteral("Modify Complete !")}));
    EXPECT_EQ(tarnex::sim::formatStates(sim.outputs()), "000000");
}

TEST_P(SimTest, TheAlarmTextReachesTheModuleAndTheBoxIsEmptyAfterTheAcknowledgement)
{
    startModule();
    ready();
    showTab(2);
    typeInto(ctl::Text6, QStringLiteral("Tank 3 überfüllt"));
    click(ctl::Command3);
    ASSERT_TRUE(waitUntil([this] { return !boxes.empty(); }));
    EXPECT_EQ(boxTexts(), std::vector<QString>{QStringLiteral("Mission Complete !")});
    EXPECT_TRUE(text(ctl::Text6).isEmpty());
    EXPECT_EQ(sim.alarmText(), "Tank 3 überfüllt");
    const auto payload = sim.alarmPayload();
    EXPECT_EQ(payload[7], 0xFC); // ü in the desktop's code page
    EXPECT_EQ(payload[62], 0x20);
    EXPECT_EQ(payload[63], 0x00);
}

TEST_P(SimTest, AStateTheModuleCannotTellLeavesItsBoxUnchanged)
{
    startModule();
    ready();
    clickStatusSent();
    ASSERT_TRUE(waitUntil([this] { return text(ctl::kInputBoxes[4]) == QStringLiteral("OPEN"); }));
    // Input 5 reports the byte 0x07: no state.
    tarnex::sim::InputStates inputs = sim.inputs();
    inputs[4] = static_cast<ContactState>(0x07);
    inputs[5] = ContactState::Short;
    sim.setInputs(inputs);
    clickStatusSent();
    ASSERT_TRUE(waitUntil([this] { return text(ctl::kInputBoxes[5]) == QStringLiteral("SHORT"); }));
    EXPECT_EQ(text(ctl::kInputBoxes[4]), QStringLiteral("OPEN"));
}

TEST_P(SimTest, ASilentModuleLeavesTheDisplayAsItWasWithoutAMessage)
{
    SimOptions options;
    options.silent = true;
    startModule(options);
    ready();
    clickStatusSent();
    clickModify();
    QTest::qWait(300);
    EXPECT_TRUE(boxes.empty());
    for (const QString& shown : displayTexts())
        EXPECT_TRUE(shown.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Transports, SimTest, ::testing::Values(Transport::Tcp, Transport::Udp), transportName);

class SimTcpTest : public SimTest {};

TEST_P(SimTcpTest, TheModuleClosingTheConnectionIsFollowedByANewOneWithoutAMessage)
{
    SimOptions options;
    options.closeAfter = 1;
    startModule(options);
    ready();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        sim.setInput(1, round % 2 == 0 ? ContactState::Short : ContactState::Open);
        clickStatusSent();
        const QString wanted = round % 2 == 0 ? QStringLiteral("SHORT") : QStringLiteral("OPEN");
        ASSERT_TRUE(waitUntil([&] { return text(ctl::kInputBoxes[0]) == wanted; }));
        // The module ends the connection after the frame; the panel connects again at once.
        ASSERT_TRUE(waitUntil([this] { return form->winsock1().state() == SocketState::Connected && sim.clientCount() == 1; }));
    }
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(sim.snapshot().commandsAnswered, 3u);
}

TEST_P(SimTcpTest, ConnectToAModuleThatIsNotThereShowsConnectErrorAfterTheWait)
{
    startModule();
    sim.stop(); // its port is free again: nothing answers there
    typeAddress(QStringLiteral("127"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("1"),
                QString::number(panelPort));
    QElapsedTimer clock;
    clock.start();
    click(ctl::Command1);
    const qint64 waited = clock.elapsed();
    EXPECT_GE(waited, 3000);
    EXPECT_LT(waited, 4000);
    EXPECT_EQ(boxTexts(), std::vector<QString>{QStringLiteral("Connect Error...")});
    EXPECT_EQ(form->winsock1().state(), SocketState::Closed);
    boxes.clear();
    clickStatusSent();
    EXPECT_EQ(boxTexts(), std::vector<QString>{QStringLiteral("Connect Error(0) !")});
}

// The module goes away while connected: it ends the connection and refuses the new one. The failed
// state (9) stays, and the next send shows it and closes the socket.
TEST_P(SimTcpTest, AModuleRefusingTheReconnectLeavesStateNineForTheNextSend)
{
    startModule();
    ready();
    clickStatusSent();
    ASSERT_TRUE(waitUntil([this] { return !text(ctl::kInputBoxes[0]).isEmpty(); }));
    sim.stop();
    ASSERT_TRUE(waitUntil([this] { return form->winsock1().state() == SocketState::Error; }));
    QTest::qWait(300);
    EXPECT_EQ(form->winsock1().state(), SocketState::Error);
    EXPECT_TRUE(boxes.empty());
    clickStatusSent();
    EXPECT_EQ(boxTexts(), std::vector<QString>{QStringLiteral("Connect Error(9) !")});
    boxes.clear();
    clickModify();
    EXPECT_EQ(boxTexts(), std::vector<QString>{QStringLiteral("Connent Error(0) !")});
}

INSTANTIATE_TEST_SUITE_P(Tcp, SimTcpTest, ::testing::Values(Transport::Tcp), transportName);

} // namespace
} // namespace iopaneltest
