// The virtual module over real sockets on loopback: run in-process on free ports, and as the program.
#include "sim/simulator.h"
#include "tests/sim/testclient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

using namespace tarnex;
using namespace tarnex::sim;
using namespace simtest;

extern char** environ;

namespace {

// The process environment, handed unchanged to the spawned program in the last test so that it
// sees the same variables as this test.
Bytes bytesOf(std::span<const std::uint8_t> s)
{
    // Builds an owning Bytes over the span's range, so that a frame from buildFrame can be stored,
    // altered and joined with others after the call.
    return Bytes(s.begin(), s.end());
}

// One status request, built once and shared; tests that damage it or join several copies copy it
// first. Its length is kFrameSize, 71 bytes, which is what the split test's UDP pieces of seven
// times 10 and one 1 add up to.
const Bytes kStatusRequest = bytesOf(buildFrame(StatusRequest));

Bytes outputSetting(const char* states)
{
    // Reads exactly six characters of states, so the string needs at least six. A '1' becomes Open
    // and any other character Short: "100001" gives Open, Short, Short, Short, Short, Open, which
    // the status report later shows as 1, 0, 0, 0, 0, 1.
    std::array<ContactState, 6> outputs{};
    for (std::size_t k = 0; k < 6; ++k)
        outputs[k] = states[k] == '1' ? ContactState::Open : ContactState::Short;
    return bytesOf(buildFrame(OutputSetting, encodeOutputSetting(outputs)));
}

Bytes alarmMessage(std::string_view text)
{
    return bytesOf(buildFrame(AlarmMessage, encodeAlarmMessage(text)));
}

// Gives each test its own Simulator and a copy of every log line it writes. Tests call startSim
// before touching ports, and the restart test calls it again after each stop.
class SimTest : public ::testing::Test {
protected:
    SimOptions loopbackOptions()
    {
        // Binds to loopback and lets the system choose the ports. The web port uses kAnyPort
        // rather than 0: the program test passes --http-port 0 and gets http=0 back, so 0 there
        // does not ask for a free port. Logging is on so that tests can search the lines.
        SimOptions o;
        o.listen = net::Ipv4Address::loopback();
        o.discoveryPort = 0;
        o.consolePort = 0;
        o.panelPort = 0;
        o.httpPort = SimOptions::kAnyPort;
        o.log = true;
        // Runs on the module's threads, hence the lock. It captures this, which works only because
        // the log members outlive the Simulator.
        o.logSink = [this](const std::string& line) {
            std::lock_guard lock(m_logMutex);
            m_log.push_back(line);
        };
        return o;
    }

    void startSim(const SimOptions& options)
    {
        // Starts the module and keeps the ports it actually bound; on failure, the text that start
        // wrote to error is printed with the assertion.
        std::string error;
        const auto bound = sim.start(options, &error);
        ASSERT_TRUE(bound.has_value()) << error;
        ports = *bound;
    }

    std::vector<std::string> logLines()
    {
        // Returns a copy taken under the lock, so callers can search it while the module's threads
        // keep appending.
        std::lock_guard lock(m_logMutex);
        return m_log;
    }

private:
    // Declared before the module, so that they outlive its threads, which write to them.
    std::mutex m_logMutex;
    std::vector<std::string> m_log;

protected:
    Simulator sim;
    // The ports bound by the last startSim. Tests connect only through these, since every port was
    // asked for as a free one.
    SimPorts ports;
};

// --- discovery and address setting ---------------------------------------------------------------

TEST_F(SimTest, DiscoveryReplyCarriesTheModulesFields)
{
    // Sets its own address, mask and hardware address, so the reply's fields can be told apart
    // from the defaults.
    SimOptions options = loopbackOptions();
    options.ip = {10, 20, 30, 40};
    options.mask = {255, 255, 0, 0};
    options.mac = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    startSim(options);
    TestClient udp = TestClient::udp(ports.discovery);
    ASSERT_TRUE(udp.send(buildDiscoveryProbe()));
    const auto reply = udp.receiveSome();
    ASSERT_TRUE(reply.has_value());
    // The discovery reply is 128 bytes long.
    EXPECT_EQ(reply->size(), 128u);
    EXPECT_TRUE(isDiscoveryMessage(*reply, DiscoveryOp::Reply));
    EXPECT_EQ(replyIpAddress(*reply), (net::Ipv4Address{{10, 20, 30, 40}}));
    EXPECT_EQ(replyAddressBlock(*reply), (net::Ipv4Address{{255, 255, 0, 0}}));
    EXPECT_EQ(replyGateway(*reply), (net::Ipv4Address{{10, 20, 0, 1}}));
    EXPECT_EQ(replyHardwareAddress(*reply), (HardwareAddress{0x02, 0x11, 0x22, 0x33, 0x44, 0x55}));
}

TEST_F(SimTest, AddressSetForThisModuleIsAcknowledgedAndTakesEffectAfterTheRestart)
{
    SimOptions options = loopbackOptions();
    // The address change waits for a restart of this many milliseconds, which the waitUntil below
    // has to outlast.
    options.rebootMs = 150;
    startSim(options);
    TestClient udp = TestClient::udp(ports.discovery);
    ASSERT_TRUE(udp.send(buildDiscoveryProbe()));
    const auto reply = udp.receiveSome();
    ASSERT_TRUE(reply.has_value());

    // Opened before the change so the test can see the restart drop it. Waiting on clientCount
    // makes sure the module has taken the connection in before the request goes out.
    TestClient tcp = TestClient::tcp(ports.console);
    ASSERT_TRUE(tcp.connected());
    ASSERT_TRUE(waitUntil([&] { return sim.clientCount() == 1; }));

    // Built from the module's own reply, so the request names this module's hardware address.
    ASSERT_TRUE(udp.send(buildAddressSetRequest(*reply, {172, 16, 5, 9})));
    const auto ack = udp.receiveSome();
    ASSERT_TRUE(ack.has_value());
    EXPECT_EQ((*ack)[16], 3);
    EXPECT_TRUE(isAddressSetAccepted(*ack));

    // Polled, because the new address applies only once the restart is over.
    ASSERT_TRUE(waitUntil([&] { return sim.currentIp() == net::Ipv4Address{{172, 16, 5, 9}}; }));
    ASSERT_TRUE(udp.send(buildDiscoveryProbe()));
    const auto after = udp.receiveSome();
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(replyIpAddress(*after), (net::Ipv4Address{{172, 16, 5, 9}}));
    // Only the address changes; the mask from before is kept.
    EXPECT_EQ(replyAddressBlock(*after), replyAddressBlock(*reply));
    // A restart ends the connections that were open.
    EXPECT_TRUE(tcp.waitForClose());
}

TEST_F(SimTest, AddressSetForAnotherHardwareAddressGetsNoAnswer)
{
    SimOptions options = loopbackOptions();
    // With no restart delay, a wrongly accepted request would change the address at once, so the
    // check of currentIp at the end would catch it.
    options.rebootMs = 0;
    startSim(options);
    ModuleIdentity other;
    // Differs only in its last byte from the module's default 00:1A:2B:3C:4D:5E, which the web
    // page test shows.
    other.hardware = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5F};
    TestClient udp = TestClient::udp(ports.discovery);
    ASSERT_TRUE(udp.send(buildAddressSetRequest(buildDiscoveryReply(other), {172, 16, 5, 9})));
    // The probe after it is answered first: nothing came for the request.
    ASSERT_TRUE(udp.send(buildDiscoveryProbe()));
    const auto first = udp.receiveSome();
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(isDiscoveryMessage(*first, DiscoveryOp::Reply));
    EXPECT_EQ(replyIpAddress(*first), (net::Ipv4Address{{192, 168, 0, 125}}));
    EXPECT_EQ(sim.currentIp(), (net::Ipv4Address{{192, 168, 0, 125}}));
}

// --- the command channel, on each of its three transports -----------------------------------------

enum class Channel { ConsoleTcp, PanelTcp, PanelUdp };

std::string channelName(const ::testing::TestParamInfo<Channel>& info)
{
    // Gives each instantiation a readable suffix; the final return is reached only for a value
    // outside the three enumerators.
    switch (info.param) {
    case Channel::ConsoleTcp: return "ConsoleTcp";
    case Channel::PanelTcp: return "PanelTcp";
    case Channel::PanelUdp: return "PanelUdp";
    }
    return "?";
}

// Runs each of its tests once per transport. The console and panel ports both take commands over
// TCP, and the panel port takes them over UDP as well.
class CommandChannel : public SimTest, public ::testing::WithParamInterface<Channel> {
protected:
    TestClient client()
    {
        // PanelUdp breaks out of the switch to the return after it, so every path returns a
        // client.
        switch (GetParam()) {
        case Channel::ConsoleTcp: return TestClient::tcp(ports.console);
        case Channel::PanelTcp: return TestClient::tcp(ports.panel);
        case Channel::PanelUdp: break;
        }
        return TestClient::udp(ports.panel);
    }

    std::optional<Bytes> exchange(TestClient& c, const Bytes& frame)
    {
        // A failed send gives nullopt without waiting. Over UDP one datagram is the whole answer;
        // TCP is a stream, so exactly kFrameSize bytes are read, however many reads they take.
        if (!c.send(frame))
            return std::nullopt;
        return GetParam() == Channel::PanelUdp ? c.receiveSome() : c.receiveExactly(kFrameSize);
    }
};

TEST_P(CommandChannel, StatusRequestGetsTheInputsAndOutputs)
{
    SimOptions options = loopbackOptions();
    // Twelve characters for twelve inputs, with '1' reported as 1; the report's array below
    // mirrors the string position by position.
    options.inputs = *parseInputs("100000000011");
    startSim(options);
    TestClient c = client();
    ASSERT_TRUE(c.connected());
    auto reply = exchange(c, kStatusRequest);
    ASSERT_TRUE(reply.has_value());
    ASSERT_EQ(reply->size(), kFrameSize);
    EXPECT_TRUE(isWellFormedFrame(*reply));
    EXPECT_EQ(replyCode(*reply), StatusReport);
    EXPECT_EQ(decodeStatusReport(*reply).inputs, (std::array<std::uint8_t, 12>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1}));

    // setInput counts from 1: input 2 is index 1 of the report, which turns from 0 to 1.
    sim.setInput(2, ContactState::Open);
    reply = exchange(c, kStatusRequest);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(decodeStatusReport(*reply).inputs[1], 0x01);
}

TEST_P(CommandChannel, OutputSettingSetsTheOutputs)
{
    startSim(loopbackOptions());
    TestClient c = client();
    const auto ack = exchange(c, outputSetting("100001"));
    ASSERT_TRUE(ack.has_value());
    EXPECT_EQ(replyCode(*ack), OutputAck);
    EXPECT_TRUE(isWellFormedFrame(*ack));
    // formatStates writes Open as '1', so the outputs read back as the same string that was sent.
    EXPECT_EQ(formatStates(sim.outputs()), "100001");
    const auto status = exchange(c, kStatusRequest);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(decodeStatusReport(*status).outputs, (std::array<std::uint8_t, 6>{1, 0, 0, 0, 0, 1}));
}

TEST_P(CommandChannel, AlarmMessageIsStored)
{
    startSim(loopbackOptions());
    TestClient c = client();
    // The text holds é and a CJK character; the expected stored text keeps é and has '?' in place
    // of the other.
    const auto ack = exchange(c, alarmMessage("Door open \u00e9\u4e2d"));
    ASSERT_TRUE(ack.has_value());
    EXPECT_EQ(replyCode(*ack), AlarmAck);
    EXPECT_EQ(sim.alarmText(), "Door open \u00e9?");
    EXPECT_EQ(sim.alarmPayload()[63], 0x00);
}

TEST_P(CommandChannel, DamagedFrameIsIgnoredAndLogged)
{
    startSim(loopbackOptions());
    TestClient c = client();
    // Copied, so the shared frame stays intact.
    Bytes bad = kStatusRequest;
    // Index 70 is the last byte of the 71-byte frame, so the frame keeps its length but no longer
    // checks out.
    bad[70] ^= 0xFF;
    ASSERT_TRUE(c.send(bad));
    // Answers keep their order, so the first answer after the damaged frame belongs to the next one.
    const auto reply = exchange(c, outputSetting("010000"));
    ASSERT_TRUE(reply.has_value());
    // An OutputAck as the first answer shows that the damaged request got no StatusReport.
    EXPECT_EQ(replyCode(*reply), OutputAck);
    EXPECT_GE(sim.snapshot().framesIgnored, 1u);
    const auto lines = logLines();
    // The ignored frame is logged as incoming (" in ") and marked "ignored".
    const bool logged = std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find(" in ") != std::string::npos && l.find("ignored") != std::string::npos;
    });
    EXPECT_TRUE(logged);
}

TEST_P(CommandChannel, SplitDeliversTheReplyInPieces)
{
    SimOptions options = loopbackOptions();
    // Answers go out in pieces of at most 10 bytes, with 20 ms between them.
    options.split = 10;
    options.splitPauseMs = 20;
    startSim(options);
    TestClient c = client();
    ASSERT_TRUE(c.send(kStatusRequest));
    Bytes reply;
    std::vector<std::size_t> pieces;
    // Reads until a whole frame has come. Each read is one piece as received, which over TCP may
    // join pieces that were sent apart.
    while (reply.size() < kFrameSize) {
        const auto piece = c.receiveSome();
        ASSERT_TRUE(piece.has_value()) << "after " << reply.size() << " bytes";
        pieces.push_back(piece->size());
        reply.insert(reply.end(), piece->begin(), piece->end());
    }
    ASSERT_EQ(reply.size(), kFrameSize);
    EXPECT_TRUE(isWellFormedFrame(reply));
    EXPECT_EQ(replyCode(reply), StatusReport);
    // TCP may merge pieces that arrive before a read, so for it only the count and the first piece
    // are checked.
    EXPECT_GT(pieces.size(), 1u);
    EXPECT_LE(pieces.front(), 10u);
    // UDP keeps each piece as its own datagram, so its sizes are exact: 71 bytes make seven pieces
    // of 10 and one of 1.
    if (GetParam() == Channel::PanelUdp) {
        EXPECT_EQ(pieces, (std::vector<std::size_t>{10, 10, 10, 10, 10, 10, 10, 1}));
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, CommandChannel,
                         ::testing::Values(Channel::ConsoleTcp, Channel::PanelTcp, Channel::PanelUdp), channelName);

// --- stream framing --------------------------------------------------------------------------------

TEST_F(SimTest, FrameSplitAcrossTcpSegmentsIsReassembled)
{
    startSim(loopbackOptions());
    TestClient c = TestClient::tcp(ports.console);
    const std::span<const std::uint8_t> frame(kStatusRequest);
    // The 71 bytes go in parts of 1, 40 and 30, so the module must keep a partial frame across
    // reads.
    ASSERT_TRUE(c.send(frame.first(1)));
    ::poll(nullptr, 0, 20); // pacing only: give each part its own segment
    ASSERT_TRUE(c.send(frame.subspan(1, 40)));
    ::poll(nullptr, 0, 20);
    ASSERT_TRUE(c.send(frame.subspan(41)));
    const auto reply = c.receiveExactly(kFrameSize);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(replyCode(*reply), StatusReport);
}

TEST_F(SimTest, TwoFramesInOneSegmentGetTwoAnswersInOrder)
{
    startSim(loopbackOptions());
    TestClient c = TestClient::tcp(ports.panel);
    // Both frames go in one send, so the module may see them in a single read and must answer
    // each, in order.
    Bytes both = kStatusRequest;
    const Bytes alarm = alarmMessage("two");
    both.insert(both.end(), alarm.begin(), alarm.end());
    ASSERT_TRUE(c.send(both));
    const auto replies = c.receiveExactly(2 * kFrameSize);
    ASSERT_TRUE(replies.has_value());
    // Byte 3 of each 71-byte answer holds its code; the second answer starts at kFrameSize.
    EXPECT_EQ((*replies)[3], StatusReport);
    EXPECT_EQ((*replies)[kFrameSize + 3], AlarmAck);
    EXPECT_EQ(sim.alarmText(), "two");
}

TEST_F(SimTest, UdpDatagramOfAnotherLengthIsIgnored)
{
    startSim(loopbackOptions());
    TestClient c = TestClient::udp(ports.panel);
    Bytes longer = kStatusRequest;
    // One byte too many: a 72-byte datagram.
    longer.push_back(0);
    ASSERT_TRUE(c.send(longer));
    // One byte too few: the first 70 bytes.
    ASSERT_TRUE(c.send(std::span<const std::uint8_t>(kStatusRequest).first(70)));
    ASSERT_TRUE(c.send(outputSetting("000000")));
    // The first answer to arrive is the OutputAck for the last datagram, so neither of the other
    // two was answered.
    const auto reply = c.receiveSome();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(replyCode(*reply), OutputAck);
}

// --- behaviour options -----------------------------------------------------------------------------

TEST_F(SimTest, CloseAfterEndsTheConnectionAfterThatManyFrames)
{
    SimOptions options = loopbackOptions();
    // After two frames the module closes the connection, even though a third has already arrived.
    options.closeAfter = 2;
    startSim(options);
    TestClient c = TestClient::tcp(ports.console);
    Bytes three;
    for (int i = 0; i < 3; ++i)
        three.insert(three.end(), kStatusRequest.begin(), kStatusRequest.end());
    ASSERT_TRUE(c.send(three));
    // Exactly two answers are read; waitForClose then fails if a third comes or the connection
    // stays open.
    const auto replies = c.receiveExactly(2 * kFrameSize);
    ASSERT_TRUE(replies.has_value());
    EXPECT_TRUE(c.waitForClose()) << "the third frame was answered or the connection stayed open";
}

TEST_F(SimTest, ClientThatHasFinishedSendingStillGetsItsAnswers)
{
    SimOptions options = loopbackOptions();
    // A 50 ms delay keeps both answers pending when the module sees that the client has stopped
    // sending.
    options.delayMs = 50;
    startSim(options);
    TestClient c = TestClient::tcp(ports.console);
    Bytes two = kStatusRequest;
    two.insert(two.end(), kStatusRequest.begin(), kStatusRequest.end());
    ASSERT_TRUE(c.send(two));
    // Half-closes the connection: the client can still read, and the module must answer before it
    // closes its own side.
    c.shutdownWrite();
    EXPECT_TRUE(c.receiveExactly(2 * kFrameSize).has_value());
    EXPECT_TRUE(c.waitForClose());
    // The module drops the client from its count once the connection has ended.
    EXPECT_TRUE(waitUntil([&] { return sim.clientCount() == 0; }));
}

TEST_F(SimTest, SilentModuleTakesCommandsButAnswersNothing)
{
    SimOptions options = loopbackOptions();
    // Commands still take effect, but no answer is sent.
    options.silent = true;
    startSim(options);
    TestClient c = TestClient::tcp(ports.console);
    ASSERT_TRUE(c.send(outputSetting("111000")));
    // Polled, since with no answer there is nothing else to wait on.
    ASSERT_TRUE(waitUntil([&] { return formatStates(sim.outputs()) == "111000"; }));
    EXPECT_FALSE(c.receiveSome(300ms).has_value());
}

TEST_F(SimTest, DelayedAnswerStillArrives)
{
    SimOptions options = loopbackOptions();
    // The delay applies to discovery replies as well, and receiveSome still gets the reply after
    // it.
    options.delayMs = 100;
    startSim(options);
    TestClient c = TestClient::udp(ports.discovery);
    ASSERT_TRUE(c.send(buildDiscoveryProbe()));
    const auto reply = c.receiveSome();
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(isDiscoveryMessage(*reply, DiscoveryOp::Reply));
}

TEST_F(SimTest, LogHasOneLinePerFrameInAndOut)
{
    startSim(loopbackOptions());
    TestClient c = TestClient::tcp(ports.console);
    ASSERT_TRUE(c.send(kStatusRequest));
    ASSERT_TRUE(c.receiveExactly(kFrameSize).has_value());
    // Logging runs on the module's threads and may trail the answer, so the test waits for at
    // least three lines before searching.
    ASSERT_TRUE(waitUntil([&] { return logLines().size() >= 3; }));
    const std::string port = std::to_string(ports.console);
    const auto lines = logLines();
    const auto has = [&](const std::string& what) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(what) != std::string::npos; });
    };
    // A line names the direction, the transport and the local port, then the peer's loopback
    // address; the lines are printed on failure.
    EXPECT_TRUE(has(" in tcp:" + port + " 127.0.0.1:")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(has(" out tcp:" + port + " 127.0.0.1:"));
    // The request as hex: F0F00001, then 128 zeros for 64 zero bytes, then F0F03F, 71 bytes in
    // all.
    EXPECT_TRUE(has("F0F00001" + std::string(128, '0') + "F0F03F"));
    // The start of the answer, with 02 where the request had 01.
    EXPECT_TRUE(has("F0F00002"));
}

// --- several clients, garbage, start and stop -------------------------------------------------------

TEST_F(SimTest, SeveralClientsAreServedAtOnce)
{
    startSim(loopbackOptions());
    std::vector<TestClient> clients;
    for (int i = 0; i < 4; ++i)
        clients.push_back(TestClient::tcp(i % 2 ? ports.console : ports.panel));
    clients.push_back(TestClient::udp(ports.panel));
    clients.push_back(TestClient::udp(ports.panel));
    // Only the four TCP connections count as clients; UDP senders are not counted.
    ASSERT_TRUE(waitUntil([&] { return sim.clientCount() == 4; }));
    for (auto& c : clients)
        ASSERT_TRUE(c.send(kStatusRequest));
    for (std::size_t i = 0; i < clients.size(); ++i) {
        // The first four clients use TCP and read a whole frame; the last two use UDP and take one
        // datagram.
        const auto reply = i < 4 ? clients[i].receiveExactly(kFrameSize) : clients[i].receiveSome();
        ASSERT_TRUE(reply.has_value()) << "client " << i;
        EXPECT_EQ(replyCode(*reply), StatusReport);
    }
}

TEST_F(SimTest, GarbageOnEveryPortNeverStopsIt)
{
    startSim(loopbackOptions());
    // A fixed seed, so every run sends the same bytes.
    std::mt19937 random(1234);
    const auto garbage = [&](std::size_t size) {
        Bytes b(size);
        for (auto& x : b)
            x = static_cast<std::uint8_t>(random() % 4 == 0 ? 0xF0 : random());
        return b;
    };
    // Sizes run from empty to large, with 70, 71 and 72 around the 71-byte frame.
    const std::size_t sizes[] = {0, 1, 16, 17, 70, 71, 72, 1500, 9000, 60000};
    for (std::size_t size : sizes) {
        TestClient discovery = TestClient::udp(ports.discovery);
        // Send results are not checked: what matters here is only that the module keeps serving
        // whatever it gets.
        discovery.send(garbage(size));
        TestClient panelUdp = TestClient::udp(ports.panel);
        panelUdp.send(garbage(size));
        TestClient console = TestClient::tcp(ports.console);
        console.send(garbage(size));
        TestClient panel = TestClient::tcp(ports.panel);
        // Ten times as much goes to the TCP panel connection.
        panel.send(garbage(size * 10));
        panel.close(); // gone before the module has read it all
    }
    // A half frame and then a hang-up, on a connection of its own.
    {
        // Leaving this block destroys the client, which hangs up after 35 of the 71 bytes.
        TestClient half = TestClient::tcp(ports.console);
        half.send(std::span<const std::uint8_t>(kStatusRequest).first(35));
    }

    TestClient console = TestClient::tcp(ports.console);
    // 5000 bytes of garbage come before a real frame, so the module must find the frame behind
    // junk on the same connection.
    Bytes junkThenFrame = garbage(5000);
    junkThenFrame.insert(junkThenFrame.end(), kStatusRequest.begin(), kStatusRequest.end());
    ASSERT_TRUE(console.send(junkThenFrame));
    Bytes received;
    // Reads until at least one frame's worth has come; an answer to a chance command in the
    // garbage may arrive first.
    while (received.size() < kFrameSize) {
        const auto piece = console.receiveSome();
        ASSERT_TRUE(piece.has_value());
        received.insert(received.end(), piece->begin(), piece->end());
    }
    // The garbage may hold a well-formed command by chance; the last answer is the status report.
    EXPECT_EQ(received[received.size() - kFrameSize + 3], StatusReport);

    // Discovery and UDP commands still get answers after all of the above.
    TestClient discovery = TestClient::udp(ports.discovery);
    ASSERT_TRUE(discovery.send(buildDiscoveryProbe()));
    EXPECT_TRUE(discovery.receiveSome().has_value());
    TestClient panelUdp = TestClient::udp(ports.panel);
    ASSERT_TRUE(panelUdp.send(kStatusRequest));
    EXPECT_TRUE(panelUdp.receiveSome().has_value());
    EXPECT_TRUE(sim.isRunning());
}

TEST_F(SimTest, ClientThatNeverReadsDoesNotBlockOthers)
{
    startSim(loopbackOptions());
    TestClient greedy = TestClient::tcp(ports.console);
    Bytes many;
    // 20000 frames of 71 bytes, 1,420,000 bytes in all; the send blocks once the module stops
    // reading.
    for (int i = 0; i < 20000; ++i)
        many.insert(many.end(), kStatusRequest.begin(), kStatusRequest.end());
    // Sent from a thread: the module stops reading this client once its answers pile up.
    std::thread flood([&] { greedy.send(many); });
    // A second client on the other port must be served while the flood is held up.
    TestClient other = TestClient::tcp(ports.panel);
    ASSERT_TRUE(other.send(kStatusRequest));
    const auto reply = other.receiveExactly(kFrameSize);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(replyCode(*reply), StatusReport);
    sim.stop(); // ends the greedy connection, which frees the flooding thread
    // The join must come after stop, or it would wait on a send that never returns.
    flood.join();
}

TEST_F(SimTest, TwoModulesRunSideBySideOnFreePorts)
{
    startSim(loopbackOptions());
    // A second Simulator in the same process, with free ports of its own.
    Simulator second;
    SimOptions options = loopbackOptions();
    // All inputs are Short, so a 0 in the answer tells this module apart from the first, whose
    // default inputs read 111111111111.
    options.inputs = *parseInputs("000000000000");
    const auto secondPorts = second.start(options);
    ASSERT_TRUE(secondPorts.has_value());
    EXPECT_NE(secondPorts->console, ports.console);
    EXPECT_NE(secondPorts->panel, ports.panel);
    TestClient c = TestClient::tcp(secondPorts->console);
    ASSERT_TRUE(c.send(kStatusRequest));
    const auto reply = c.receiveExactly(kFrameSize);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(decodeStatusReport(*reply).inputs[0], 0x00);
}

TEST_F(SimTest, BusyPortIsReportedAndNothingKeepsRunning)
{
    startSim(loopbackOptions());
    Simulator second;
    SimOptions options = loopbackOptions();
    // Asks for the console port that the first module already holds.
    options.consolePort = ports.console;
    std::string error;
    EXPECT_FALSE(second.start(options, &error).has_value());
    // The error text names the console port as the cause.
    EXPECT_NE(error.find("console port"), std::string::npos) << error;
    // Nothing of the second module is left running after the failed start.
    EXPECT_FALSE(second.isRunning());
}

TEST_F(SimTest, StopsWithOpenConnectionsAndStartsAgain)
{
    // The same Simulator is started three times; each start writes the newly bound ports into
    // ports.
    for (int round = 0; round < 3; ++round) {
        startSim(loopbackOptions());
        TestClient c = TestClient::tcp(ports.console);
        ASSERT_TRUE(waitUntil([&] { return sim.clientCount() == 1; }));
        // Stops with a connection still open; the client must then see that connection closed.
        sim.stop();
        EXPECT_FALSE(sim.isRunning());
        EXPECT_TRUE(c.waitForClose());
    }
}

// --- web page -------------------------------------------------------------------------------------

std::string httpRequest(std::uint16_t port, const std::string& request)
{
    // Sends the raw request and collects everything until the module closes the connection. An
    // empty string means the connect or the send failed, and a 5 s gap ends the read with what has
    // come so far.
    TestClient c = TestClient::tcp(port);
    // The span points into request, which outlives the call.
    if (!c.connected() || !c.send(std::span(reinterpret_cast<const std::uint8_t*>(request.data()), request.size())))
        return {};
    std::string response;
    bool closed = false;
    while (!closed) {
        const auto piece = c.receiveSome(5000ms, &closed);
        if (!piece)
            break;
        response.append(piece->begin(), piece->end());
    }
    return response;
}

TEST_F(SimTest, WebPageShowsTheStateAndTogglesInputs)
{
    startSim(loopbackOptions());
    // kAnyPort produced a real port, never 0.
    ASSERT_NE(ports.http, 0);
    TestClient c = TestClient::tcp(ports.panel);
    // An alarm with markup, to check how the page escapes it.
    ASSERT_TRUE(c.send(alarmMessage("<b>hot</b>")));
    ASSERT_TRUE(c.receiveExactly(kFrameSize).has_value());

    std::string page = httpRequest(ports.http, "GET / HTTP/1.0\r\n\r\n");
    EXPECT_NE(page.find("200 OK"), std::string::npos);
    // The default address and hardware address appear on the page.
    EXPECT_NE(page.find("192.168.0.125"), std::string::npos);
    EXPECT_NE(page.find("00:1A:2B:3C:4D:5E"), std::string::npos);
    // The page escapes the alarm text; the JSON below carries it raw.
    EXPECT_NE(page.find("&lt;b&gt;hot&lt;/b&gt;"), std::string::npos);
    // Inputs start Open, so input 3 has class OPEN.
    EXPECT_NE(page.find("id=\"in3\" class=\"OPEN\""), std::string::npos);

    const std::string body = "input=3";
    const std::string toggle = httpRequest(ports.http, "POST /toggle HTTP/1.0\r\n"
                                                       "Content-Type: application/x-www-form-urlencoded\r\n"
                                                       "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_NE(toggle.find("303"), std::string::npos) << toggle;
    // input=3 is index 2, which toggles from Open to Short.
    EXPECT_EQ(sim.inputs()[2], ContactState::Short);

    const std::string json = httpRequest(ports.http, "GET /state.json HTTP/1.0\r\n\r\n");
    // Only the third character has changed, from 1 to 0.
    EXPECT_NE(json.find("\"inputs\":\"110111111111\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"alarm\":\"<b>hot</b>\""), std::string::npos) << json;

    // Sets all twelve inputs at once.
    const std::string all = "inputs=000000000001";
    const std::string set = httpRequest(ports.http, "POST /inputs HTTP/1.0\r\n"
                                                    "Content-Type: application/x-www-form-urlencoded\r\n"
                                                    "Content-Length: " + std::to_string(all.size()) + "\r\n\r\n" + all);
    EXPECT_NE(set.find("303"), std::string::npos) << set;
    EXPECT_EQ(formatStates(sim.inputs()), "000000000001");

    // 13 is past the twelve inputs, so the answer is 400; Content-Length 8 is the length of
    // input=13.
    const std::string wrong = httpRequest(ports.http, "POST /toggle HTTP/1.0\r\nContent-Length: 8\r\n"
                                                      "Content-Type: application/x-www-form-urlencoded\r\n\r\ninput=13");
    EXPECT_NE(wrong.find("400"), std::string::npos) << wrong;
}

TEST_F(SimTest, WebPageCanBeTurnedOff)
{
    SimOptions options = loopbackOptions();
    options.httpPort = SimOptions::kHttpOff;
    startSim(options);
    // With the page off, the reported port is 0.
    EXPECT_EQ(ports.http, 0);
}

// --- clients that would stop the module --------------------------------------------------------------

std::span<const std::uint8_t> bytesOfText(const std::string& text)
{
    // The span points into text, so when text is a temporary the span must be used within the same
    // full expression, as every call here does.
    return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// What arrives on a connection until the module closes it or the limit passes.
std::string readUntilClosed(TestClient& c, std::chrono::milliseconds limit, bool* closed = nullptr)
{
    std::string text;
    // The time left is worked out again on each pass, so the limit bounds the whole read and not
    // each piece. closed tells apart a connection the module ended from a limit that ran out.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool ended = false;
    while (!ended) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // No time left, or a read that timed out, ends the loop with what has arrived.
        if (left.count() <= 0)
            break;
        const auto piece = c.receiveSome(left, &ended);
        if (!piece)
            break;
        text.append(piece->begin(), piece->end());
    }
    if (closed)
        *closed = ended;
    return text;
}

// The status line of an answer: "HTTP/1.1 415 ...".
int statusOf(const std::string& answer)
{
    int status = 0;
    // %*d skips the minor version, so both 1.0 and 1.1 match. Anything else, an empty answer
    // included, gives 0, which no expected status equals.
    return std::sscanf(answer.c_str(), "HTTP/1.%*d %d", &status) == 1 ? status : 0;
}

// One case for WebLimits: name becomes the test's name, and status is the answer expected.
struct RefusedRequest {
    const char* name;
    std::string head; // sent alone: the body it announces never comes
    int status;
};

class WebLimits : public SimTest, public ::testing::WithParamInterface<RefusedRequest> {};

// Each request is answered with its error as soon as the head shows it, without the body it
// announces; the module's state stays as it was and the page goes on serving.
TEST_P(WebLimits, RequestOverALimitIsRefusedAtOnce)
{
    startSim(loopbackOptions());
    TestClient c = TestClient::tcp(ports.http);
    // Only the head is sent; a module that waited for the announced body would run into the 5 s
    // limit below instead of answering.
    ASSERT_TRUE(c.send(bytesOfText(GetParam().head)));
    bool closed = false;
    const std::string answer = readUntilClosed(c, 5000ms, &closed);
    EXPECT_EQ(statusOf(answer), GetParam().status) << answer.substr(0, 200);
    EXPECT_TRUE(closed) << "the connection ends after a refused request";
    // Under 1 KiB, so the refusal carries no page and no echo of a large head.
    EXPECT_LT(answer.size(), 1024u);
    // The default inputs are all Open; no refused request may change them.
    EXPECT_EQ(formatStates(sim.inputs()), "111111111111");
    // The page still serves a new connection after the refusal.
    EXPECT_EQ(statusOf(httpRequest(ports.http, "GET /state.json HTTP/1.0\r\n\r\n")), 200);
}

std::string postHead(const std::string& path, const std::string& extra, std::size_t length)
{
    // Ends with the blank line and sends no body, whatever length it announces.
    return "POST " + path + " HTTP/1.1\r\nHost: module\r\nContent-Type: application/x-www-form-urlencoded\r\n" + extra +
           "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

// The cases cover the body's encoding and size (415, 413), the size and number of headers (431),
// the length of the request line (414), chunked transfer (501), bad Content-Length values (400: a
// sign, a value too large for any integer, two different values), a line that is not HTTP (400)
// and an unknown version (505).
INSTANTIATE_TEST_SUITE_P(
    Requests, WebLimits,
    ::testing::Values(
        // A compressed body is never unpacked, whatever its size: 254 KiB of gzip once took 295 MB.
        RefusedRequest{"GzipBody", postHead("/inputs", "Content-Encoding: gzip\r\n", 254 * 1024), 415},
        RefusedRequest{"SmallGzipBody", postHead("/inputs", "Content-Encoding: gzip\r\n", 40), 415},
        RefusedRequest{"BodyOfOneMebibyte", postHead("/inputs", "", 1024 * 1024), 413},
        RefusedRequest{"HeaderBlockOf64KiB", "GET / HTTP/1.1\r\nHost: module\r\n" + std::string(64 * 1024, 'X'), 431},
        RefusedRequest{"ManyHeaders", "GET / HTTP/1.1\r\n" + [] {
                           // Builds 300 headers, X-0: 1 through X-299: 1, followed by the blank
                           // line.
                           std::string h;
                           for (int i = 0; i < 300; ++i)
                               h += "X-" + std::to_string(i) + ": 1\r\n";
                           return h + "\r\n";
                       }(), 431},
        RefusedRequest{"LongRequestLine", "GET /" + std::string(8000, 'a') + " HTTP/1.1\r\n", 414},
        RefusedRequest{"ChunkedBody", "POST /inputs HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 501},
        RefusedRequest{"SignedLength", "POST /inputs HTTP/1.1\r\nContent-Length: +5\r\n\r\n", 400},
        RefusedRequest{"HugeLength", "POST /inputs HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", 400},
        RefusedRequest{"TwoLengths", "POST /inputs HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", 400},
        RefusedRequest{"NotHttp", "HELLO\r\n\r\n", 400},
        RefusedRequest{"OtherVersion", "GET / HTTP/2.0\r\n\r\n", 505}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimTest, WebPageAnswersWrongMethodsMissingPagesAndBadNumbers)
{
    startSim(loopbackOptions());
    // PUT on / gets 405 listing GET and HEAD, and GET on /toggle gets 405 listing POST; neither
    // request may act.
    const std::string put = httpRequest(ports.http, "PUT / HTTP/1.0\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(statusOf(put), 405) << put;
    EXPECT_NE(put.find("Allow: GET, HEAD\r\n"), std::string::npos) << put;
    const std::string getToggle = httpRequest(ports.http, "GET /toggle?input=3 HTTP/1.0\r\n\r\n");
    EXPECT_EQ(statusOf(getToggle), 405) << getToggle;
    EXPECT_NE(getToggle.find("Allow: POST\r\n"), std::string::npos) << getToggle;
    EXPECT_EQ(formatStates(sim.inputs()), "111111111111");

    const std::string missing = httpRequest(ports.http, "GET /admin/config HTTP/1.0\r\n\r\n");
    EXPECT_EQ(statusOf(missing), 404) << missing;
    // What follows the blank line that ends the headers is the body, whose bytes are counted
    // below.
    const std::size_t body = missing.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    EXPECT_LE(missing.size() - body - 4, 64u) << "a missing page has a short body";

    // Every number is checked whole and in range.
    for (const char* input : {"0", "13", "-1", "3abc", " 3", "3.0", "", "99999999999999999999", "0x3", "%33%00"}) {
        // 0 and 13 fall outside 1 to 12. -1, 3abc, " 3", 3.0 and 0x3 are not plain decimals. The
        // twenty nines overflow. %33%00 decodes to 3 followed by a NUL byte, so junk after a valid
        // digit is refused too.
        const std::string form = std::string("input=") + input;
        // No Content-Type header here; Content-Length is the form's length.
        const std::string answer = httpRequest(
            ports.http, "POST /toggle HTTP/1.0\r\nContent-Length: " + std::to_string(form.size()) + "\r\n\r\n" + form);
        EXPECT_EQ(statusOf(answer), 400) << "input=" << input;
    }
    EXPECT_EQ(formatStates(sim.inputs()), "111111111111");
    // 12 is the last valid input and toggles the final character.
    const std::string twelve = httpRequest(ports.http, "POST /toggle HTTP/1.0\r\nContent-Length: 8\r\n\r\ninput=12");
    EXPECT_EQ(statusOf(twelve), 303) << twelve;
    EXPECT_EQ(formatStates(sim.inputs()), "111111111110");
    // %31 decodes to 1, so input 1 toggles the first character; 9 is the length of input=%31.
    const std::string encoded = httpRequest(ports.http, "POST /toggle HTTP/1.0\r\nContent-Length: 9\r\n\r\ninput=%31");
    EXPECT_EQ(statusOf(encoded), 303) << encoded;
    EXPECT_EQ(formatStates(sim.inputs()), "011111111110");
}

TEST_F(SimTest, WebPageKeepsAConnectionForSeveralRequests)
{
    startSim(loopbackOptions());
    // HTTP/1.1 keeps the connection open between requests.
    TestClient c = TestClient::tcp(ports.http);
    // Two requests in one segment, and a third after the answers.
    ASSERT_TRUE(c.send(bytesOfText("GET /state.json HTTP/1.1\r\nHost: m\r\n\r\nHEAD / HTTP/1.1\r\nHost: m\r\n\r\n")));
    std::string answers;
    // Reads until text/html shows up, the content type of the HEAD answer, which comes after the
    // JSON.
    while (answers.find("text/html") == std::string::npos) {
        const auto piece = c.receiveSome(5000ms);
        ASSERT_TRUE(piece.has_value()) << answers;
        answers.append(piece->begin(), piece->end());
    }
    EXPECT_EQ(statusOf(answers), 200);
    EXPECT_NE(answers.find("\"inputs\":\"111111111111\""), std::string::npos);
    // The HEAD answer has headers but no body, so neither answer holds <html>.
    EXPECT_EQ(answers.find("<html>"), std::string::npos) << "HEAD has no body";
    // Connection: close makes the module end the connection after the page, which readUntilClosed
    // then sees.
    ASSERT_TRUE(c.send(bytesOfText("GET / HTTP/1.1\r\nHost: m\r\nConnection: close\r\n\r\n")));
    bool closed = false;
    const std::string page = readUntilClosed(c, 5000ms, &closed);
    EXPECT_TRUE(closed);
    EXPECT_NE(page.find("</html>"), std::string::npos);
}

// Two clients that send a request a byte at a time (or not at all) hold nothing but their own
// connections: a normal request is answered within a second beside them, and they are answered 408
// once their request has taken longer than the limit.
TEST_F(SimTest, SlowWebClientsDoNotStallOthers)
{
    SimOptions options = loopbackOptions();
    // A request must be complete within 1.5 s.
    options.webRequestTime = 1500ms;
    startSim(options);
    TestClient slow1 = TestClient::tcp(ports.http);
    TestClient slow2 = TestClient::tcp(ports.http);
    // A complete toggle of input 1; if it were carried out, the first input would change.
    const std::string request = "POST /toggle HTTP/1.1\r\nHost: module\r\nContent-Length: 7\r\n\r\ninput=1";
    std::atomic<bool> stop{false};
    // slow1 gets the request one byte at a time; slow2 gets only its first byte and then nothing.
    // The stop flag ends the loop once the late answers have been read.
    std::thread trickle([&] {
        for (std::size_t i = 0; i < request.size() && !stop; ++i) {
            slow1.send(bytesOfText(request.substr(i, 1)));
            if (i == 0)
                slow2.send(bytesOfText(request.substr(0, 1)));
            ::poll(nullptr, 0, 200); // a byte every 200 ms: the request would take 16 s
        }
    });

    // Three normal requests, each answered within 1 s while both slow clients hold their
    // connections.
    for (int round = 0; round < 3; ++round) {
        TestClient normal = TestClient::tcp(ports.http);
        ASSERT_TRUE(normal.send(bytesOfText("GET /state.json HTTP/1.0\r\n\r\n")));
        const std::string answer = readUntilClosed(normal, 1000ms);
        EXPECT_EQ(statusOf(answer), 200) << "round " << round;
    }

    bool closed1 = false, closed2 = false;
    // The 10 s limits leave room for the 1.5 s request limit to pass and the 408 to arrive.
    const std::string late1 = readUntilClosed(slow1, 10'000ms, &closed1);
    const std::string late2 = readUntilClosed(slow2, 10'000ms, &closed2);
    // Set only after both reads; join then waits for the trickle loop's current pass to end.
    stop = true;
    trickle.join();
    EXPECT_EQ(statusOf(late1), 408) << late1;
    EXPECT_EQ(statusOf(late2), 408) << late2;
    EXPECT_TRUE(closed1 && closed2);
    EXPECT_EQ(formatStates(sim.inputs()), "111111111111") << "a request cut off by the limit is not carried out";
}

// 64 clients that connect and say nothing fill every place; a 65th is still served, and the one
// idle longest made room for it.
TEST_F(SimTest, IdleCommandConnectionsDoNotLockOthersOut)
{
    startSim(loopbackOptions());
    std::vector<TestClient> idle;
    for (int i = 0; i < 64; ++i) {
        // Alternates ports, 32 connections each.
        idle.push_back(TestClient::tcp(i % 2 ? ports.console : ports.panel));
        ASSERT_TRUE(idle.back().connected());
        // One at a time, so that the first is the one idle longest.
        ASSERT_TRUE(waitUntil([&] { return sim.clientCount() == idle.size(); })) << i;
    }
    // The 65th connection, one past the 64 the loop filled.
    TestClient newcomer = TestClient::tcp(ports.console);
    ASSERT_TRUE(newcomer.send(kStatusRequest));
    const auto reply = newcomer.receiveExactly(kFrameSize);
    ASSERT_TRUE(reply.has_value()) << "the 65th client is served";
    EXPECT_EQ(replyCode(*reply), StatusReport);
    // The first connection, idle longest, is the one the module closes.
    EXPECT_TRUE(idle.front().waitForClose()) << "the connection idle longest was closed";
    // One closed and one added leaves the count at 64.
    EXPECT_EQ(sim.clientCount(), 64u);
    const auto lines = logLines();
    // Exactly one close line gives that reason.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                                return l.find(" close tcp:") != std::string::npos && l.find("idle longest") != std::string::npos;
                            }),
              1);
    // The others are still open: the second one gets an answer.
    ASSERT_TRUE(idle[1].send(kStatusRequest));
    EXPECT_TRUE(idle[1].receiveExactly(kFrameSize).has_value());
}

TEST_F(SimTest, CommandConnectionIdleTooLongIsClosed)
{
    SimOptions options = loopbackOptions();
    // A command connection that stays silent for 600 ms is closed.
    options.idleTimeout = 600ms;
    startSim(options);
    TestClient quiet = TestClient::tcp(ports.console);
    TestClient talking = TestClient::tcp(ports.panel);
    ASSERT_TRUE(waitUntil([&] { return sim.clientCount() == 2; }));
    // The talking one asks every 150 ms for twice the timeout and is never cut off.
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(talking.send(kStatusRequest));
        ASSERT_TRUE(talking.receiveExactly(kFrameSize).has_value()) << "request " << i;
        ::poll(nullptr, 0, 150);
    }
    // The quiet client has sent nothing, so it is closed; it gets up to 5 s to see that.
    EXPECT_TRUE(quiet.waitForClose(5000ms));
    // The count drops to the talking client alone.
    EXPECT_TRUE(waitUntil([&] { return sim.clientCount() == 1; }));
    const auto lines = logLines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("(idle timeout)") != std::string::npos; }));
}

// --- the program ----------------------------------------------------------------------------------

TEST(SimProgram, PrintsItsPortsServesAndStopsOnSigterm)
{
    // The directory of the built program; the test cannot run without it.
    const char* binDir = std::getenv("TARNEX_BIN_DIR");
    ASSERT_NE(binDir, nullptr) << "TARNEX_BIN_DIR is set by the test registration";
    const std::string program = std::string(binDir) + "/tarnex-sim";
    // Every port is 0, so the program picks its own and prints them; --inputs 010101010101 puts
    // '1' at each odd index.
    std::vector<std::string> args = {program,       "--listen",     "127.0.0.1", "--discovery-port", "0",
                                      "--console-port", "0",        "--panel-port", "0",           "--http-port",
                                      "0",          "--inputs",     "010101010101", "--log"};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    // O_CLOEXEC keeps both pipe ends out of the child. The dup2 action gives the child a copy of
    // the write end as its standard output, and that copy has no close-on-exec flag.
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);

    std::string output;
    // Appends whatever the program writes until what appears, the output ends, or 10 s pass.
    // output keeps everything read, so later calls search it from the start.
    const auto readUntil = [&](const std::string& what) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (output.find(what) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{out[0], POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char buf[4096];
            const ssize_t n = ::read(out[0], buf, sizeof buf);
            // End of file or a read error stops reading.
            if (n <= 0)
                break;
            output.append(buf, static_cast<std::size_t>(n));
        }
        return output.find(what) != std::string::npos;
    };
    // The first line the program prints is its ready line.
    ASSERT_TRUE(readUntil("\n")) << output;
    // http starts at 1 so that the check below fails if the parse never sets it; sscanf must fill
    // all four values.
    unsigned discovery = 0, console = 0, panel = 0, http = 1;
    ASSERT_EQ(std::sscanf(output.c_str(), "tarnex-sim: ready discovery=%u console=%u panel=%u http=%u", &discovery,
                          &console, &panel, &http),
              4)
        << output;
    // --http-port 0 turns the web page off, which is reported as http=0.
    EXPECT_EQ(http, 0u);

    TestClient c = TestClient::tcp(static_cast<std::uint16_t>(console));
    ASSERT_TRUE(c.send(kStatusRequest));
    const auto reply = c.receiveExactly(kFrameSize);
    ASSERT_TRUE(reply.has_value());
    // Index 1 of 010101010101 is '1', so it reports as 1.
    EXPECT_EQ(decodeStatusReport(*reply).inputs[1], 0x01);
    // The program logs to standard output, including the line for the answer just sent.
    EXPECT_TRUE(readUntil(" out tcp:" + std::to_string(console))) << output;

    ::kill(pid, SIGTERM);
    // On SIGTERM the program prints its stopped line before it exits.
    EXPECT_TRUE(readUntil("tarnex-sim: stopped")) << output;
    int status = 0;
    // Polls waitpid without blocking, for up to 10 s.
    ASSERT_TRUE(waitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 10s));
    // A normal exit with status 0, not death by the signal.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ::close(out[0]);
}

} // namespace
