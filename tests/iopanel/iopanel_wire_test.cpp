// The panel against a stand-in module on loopback that sees every byte: the frames on the wire byte
// for byte over TCP and UDP, replies of any length and content, the receive buffer's slots, Connect's
// waits and failures, the reconnect, a taken local port and a flood of datagrams.
#include "tests/iopanel/iopanel_fixture.h"
#include "tests/iopanel/iopanel_peer.h"
#include "tests/support/loopback.h"
#include "tests/support/messageboxes.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QTimer>

#include <arpa/inet.h>
#include <cstdio>
#include <optional>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace iopaneltest {
namespace {

using iopanel::SocketState;

enum class Transport { Tcp, Udp };

std::string transportName(const ::testing::TestParamInfo<Transport>& info)
{
    return info.param == Transport::Tcp ? "Tcp" : "Udp";
}

class WireTest : public PanelTest {
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        ASSERT_TRUE(peer.ok());
    }

    void pointAtPeer()
    {
        typeAddress(QStringLiteral("127"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("1"),
                    QString::number(peer.port()));
    }

    // TCP: Connect, as a user does, and take the connection on the module's side.
    void connectTcp()
    {
        pointAtPeer();
        click(ctl::Command1);
        ASSERT_EQ(boxTexts(), std::vector<QString>{QStringLiteral("Connected...")});
        ASSERT_EQ(form->winsock1().state(), SocketState::Connected);
        ASSERT_TRUE(peer.accept());
        boxes.clear();
    }

    // UDP: choosing it makes the socket ready at once.
    void chooseUdp()
    {
        pointAtPeer();
        choose(ctl::UDP);
        ASSERT_EQ(form->winsock2().state(), SocketState::Open);
        ASSERT_TRUE(boxes.empty());
    }

    void ready(Transport t)
    {
        if (t == Transport::Tcp)
            connectTcp();
        else
            chooseUdp();
    }

    std::optional<Bytes> readFrame(Transport t)
    {
        return t == Transport::Tcp ? peer.readStream(71) : peer.readDatagram();
    }

    bool reply(Transport t, const Bytes& bytes)
    {
        return t == Transport::Tcp ? peer.sendStream(bytes) : peer.sendDatagramTo(bytes, form->winsock2().localPort());
    }

    bool quiet(Transport t, int ms = 200) { return t == Transport::Tcp ? peer.streamQuiet(ms) : peer.datagramQuiet(ms); }

    LoopbackPeer peer;
};

// ---- Frames on the wire -----------------------------------------------------------------------------

class FrameTest : public WireTest, public ::testing::WithParamInterface<Transport> {};

TEST_P(FrameTest, StatusRequestIsTheFixedFrame)
{
    ready(GetParam());
    clickStatusSent();
    const std::optional<Bytes> frame = readFrame(GetParam());
    ASSERT_TRUE(frame);
    EXPECT_EQ(*frame, expectedFrame(0x01, {}));
    EXPECT_EQ(frame->back(), 0x3F);
    EXPECT_TRUE(boxes.empty());
}

TEST_P(FrameTest, ModifySendsAllSixChoices)
{
    struct Combination {
        std::array<bool, 6> open;
        int checksum; // -1: not given by the module's documentation, checked by the sum alone
    };
    const std::vector<Combination> combinations = {
        {{false, false, false, false, false, false}, 0x3D},
        {{true, false, false, false, false, false}, 0x3C},
        {{false, true, false, false, false, false}, 0x3C},
        {{false, false, true, false, false, false}, 0x3C},
        {{false, false, false, true, false, false}, 0x3C},
        {{false, false, false, false, true, false}, 0x3C},
        {{false, false, false, false, false, true}, 0x3C},
        {{true, true, true, true, true, true}, 0x37},
        {{true, false, true, false, true, false}, -1},
        {{false, true, false, true, false, true}, -1},
        {{false, false, false, false, false, false}, 0x3D}, // back to Short after Open
    };
    const auto& openNames = ctl::kOpenOptions;
    const auto& shortNames = ctl::kShortOptions;

    ready(GetParam());
    for (const Combination& c : combinations) {
        showTab(1);
        Bytes states;
        for (int n = 0; n < 6; ++n) {
            choose(c.open[n] ? openNames[n] : shortNames[n]);
            states.push_back(c.open[n] ? 0x01 : 0x00);
        }
        click(ctl::Command4);
        const std::optional<Bytes> frame = readFrame(GetParam());
        ASSERT_TRUE(frame);
        EXPECT_EQ(*frame, expectedFrame(0x03, states));
        if (c.checksum >= 0) {
            EXPECT_EQ(frame->back(), c.checksum);
        }
        // Sending does not change the choices.
        for (int n = 0; n < 6; ++n)
            EXPECT_EQ(option(openNames[n])->isChecked(), c.open[n]);
    }
    EXPECT_TRUE(boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Transports, FrameTest, ::testing::Values(Transport::Tcp, Transport::Udp), transportName);

struct AlarmCase {
    const char* name;
    const char* typed; // UTF-8
    const char* kept;  // what the box holds after typing (at most 64 characters)
    Bytes text;        // the 63 bytes before the 0x00, before the filling spaces
    int checksum;      // -1: checked by the sum alone
};

class AlarmFrameTest : public WireTest, public ::testing::WithParamInterface<AlarmCase> {};

TEST_P(AlarmFrameTest, CarriesSixtyThreeSingleByteCodesAndAZero)
{
    const AlarmCase& c = GetParam();
    chooseUdp();
    showTab(2);
    typeInto(ctl::Text6, QString::fromUtf8(c.typed));
    EXPECT_EQ(text(ctl::Text6), QString::fromUtf8(c.kept));
    click(ctl::Command3);
    const std::optional<Bytes> frame = peer.readDatagram();
    ASSERT_TRUE(frame);
    Bytes payload = c.text;
    payload.resize(63, 0x20);
    payload.push_back(0x00);
    EXPECT_EQ(*frame, expectedFrame(0x05, payload));
    if (c.checksum >= 0) {
        EXPECT_EQ(frame->back(), c.checksum);
    }
    // The text stays in the box until a reply arrives.
    EXPECT_EQ(text(ctl::Text6), QString::fromUtf8(c.kept));
}

const std::string k64 = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ+/";
const std::string k63 = k64.substr(0, 63);
const std::string k67 = k64 + "xyz";

INSTANTIATE_TEST_SUITE_P(
    Texts, AlarmFrameTest,
    ::testing::Values(AlarmCase{"Empty", "", "", {}, 0x5B}, AlarmCase{"Abc", "abc", "abc", {0x61, 0x62, 0x63}, 0x95},
                      AlarmCase{"SixtyFour", k64.c_str(), k64.c_str(), Bytes(k63.begin(), k63.end()), -1},
                      AlarmCase{"Longer", k67.c_str(), k64.c_str(), Bytes(k63.begin(), k63.end()), -1},
                      AlarmCase{"Latin", "Grüße à 5 €", "Grüße à 5 €",
                                {'G', 'r', 0xFC, 0xDF, 'e', ' ', 0xE0, ' ', '5', ' ', 0x80}, -1},
                      // Characters without a single-byte code become '?', one byte each.
                      AlarmCase{"NoCode", "报警 1", "报警 1", {'?', '?', ' ', '1'}, -1},
                      AlarmCase{"Astral", "a😀b", "a😀b", {'a', '?', 'b'}, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Replies --------------------------------------------------------------------------------------

class ReplyTest : public WireTest, public ::testing::WithParamInterface<Transport> {};

TEST_P(ReplyTest, StatusReportFillsTheBoxesInputsAlternatingOutputsOpen)
{
    const Transport t = GetParam();
    ready(t);
    clickStatusSent();
    ASSERT_TRUE(readFrame(t));
    std::vector<std::pair<std::size_t, std::uint8_t>> at;
    for (std::size_t n = 0; n < 12; ++n)
        at.push_back({4 + n, n % 2 == 0 ? 0x01 : 0x00});
    for (std::size_t n = 0; n < 6; ++n)
        at.push_back({36 + n, 0x01});
    ASSERT_TRUE(reply(t, replyFrame(0x02, at)));
    ASSERT_TRUE(waitUntil([this] { return text(ctl::kOutputBoxes[5]) == QStringLiteral("OPEN"); }));
    const QString o = QStringLiteral("OPEN"), s = QStringLiteral("SHORT");
    EXPECT_EQ(displayTexts(), (std::vector<QString>{o, s, o, s, o, s, o, s, o, s, o, s, o, o, o, o, o, o}));
    EXPECT_TRUE(boxes.empty());
}

TEST_P(ReplyTest, AStateByteThatIsNeitherLeavesItsBoxAlone)
{
    const Transport t = GetParam();
    ready(t);
    clickStatusSent();
    ASSERT_TRUE(readFrame(t));
    ASSERT_TRUE(reply(t, replyFrame(0x02, {{4, 0x01}, {36, 0x01}, {41, 0x00}})));
    ASSERT_TRUE(waitUntil([this] { return text(ctl::kOutputBoxes[5]) == QStringLiteral("SHORT"); }));
    EXPECT_EQ(text(ctl::kInputBoxes[0]), QStringLiteral("OPEN"));
    EXPECT_EQ(text(ctl::kOutputBoxes[0]), QStringLiteral("OPEN"));

    clickStatusSent();
    ASSERT_TRUE(readFrame(t));
    ASSERT_TRUE(reply(t, replyFrame(0x02, {{4, 0x07}, {36, 0x07}, {5, 0x02}, {41, 0x01}})));
    ASSERT_TRUE(waitUntil([this] { return text(ctl::kOutputBoxes[5]) == QStringLiteral("OPEN"); }));
    EXPECT_EQ(text(ctl::kInputBoxes[0]), QStringLiteral("OPEN"));  // 0x07: unchanged
    EXPECT_EQ(text(ctl::kInputBoxes[1]), QStringLiteral("SHORT")); // 0x02: unchanged
    EXPECT_EQ(text(ctl::kOutputBoxes[0]), QStringLiteral("OPEN")); // 0x07: unchanged
}

TEST_P(ReplyTest, AcknowledgementsShowTheirMessageAndChangeNoBox)
{
    const Transport t = GetParam();
    ready(t);
    clickModify();
    ASSERT_TRUE(readFrame(t));
    ASSERT_TRUE(reply(t, replyFrame(0x04, {{4, 0x01}, {36, 0x01}})));
    ASSERT_TRUE(waitUntil([this] { return !boxes.empty(); }));
    EXPECT_EQ(boxTexts(), std::vector<QString>{QStringLiteral("Modify Complete !")});
    EXPECT_EQ(boxes[0].caption, QStringLiteral("iopanel"));
    for (const QString& shown : displayTexts())
        EXPECT_TRUE(shown.isEmpty());

    boxes.clear();
    showTab(2);
    typeInto(ctl::Text6, QStringLiteral("door open"));
    click(ctl::Command3);
    ASSERT_TRUE(readFrame(t));
    ASSERT_TRUE(reply(t, replyFrame(0x06)));
    ASSERT_TRUE(waitUntil([this] { return !boxes.empty(); }));
    EXPECT_EQ(boxTexts(), std::vector<QString>{QStringLiteral("Mission Complete !")});
    EXPECT_TRUE(text(ctl::Text6).isEmpty());
}

TEST_P(ReplyTest, OtherCodesOnlyEmptyTheAlarmBox)
{
    const Transport t = GetParam();
    ready(t);
    for (std::uint8_t code : {0x05, 0x01, 0x00, 0x03, 0xFF}) {
        SCOPED_TRACE(int(code));
        showTab(2);
        typeInto(ctl::Text6, QStringLiteral("typing"));
        clickStatusSent();
        ASSERT_TRUE(readFrame(t));
        ASSERT_TRUE(reply(t, replyFrame(code, {{4, 0x01}, {36, 0x01}})));
        ASSERT_TRUE(waitUntil([this] { return text(ctl::Text6).isEmpty(); }));
        EXPECT_TRUE(quiet(t, 50));
    }
    EXPECT_TRUE(boxes.empty());
    for (const QString& shown : displayTexts())
        EXPECT_TRUE(shown.isEmpty());
}

TEST_P(ReplyTest, AReportWhileTheUserTypesEmptiesTheAlarmBox)
{
    const Transport t = GetParam();
    ready(t);
    clickStatusSent();
    ASSERT_TRUE(readFrame(t));
    showTab(2);
    typeInto(ctl::Text6, QStringLiteral("half a mess"));
    ASSERT_TRUE(reply(t, replyFrame(0x02)));
    ASSERT_TRUE(waitUntil([this] { return text(ctl::Text6).isEmpty(); }));
    // The user goes on typing into the emptied box.
    typeText(edit(ctl::Text6), QStringLiteral("age"));
    EXPECT_EQ(text(ctl::Text6), QStringLiteral("age"));
}

TEST_P(ReplyTest, AReportInTwoPiecesReadsOlderSlotsUntilTheSecondComes)
{
    const Transport t = GetParam();
    ready(t);
    clickStatusSent();
    ASSERT_TRUE(readFrame(t));
    std::vector<std::pair<std::size_t, std::uint8_t>> at;
    for (std::size_t n = 0; n < 12; ++n)
        at.push_back({4 + n, 0x01});
    for (std::size_t n = 0; n < 6; ++n)
        at.push_back({36 + n, 0x01});
    const Bytes report = replyFrame(0x02, at);
    // The first 30 bytes alone, before any other reply since start: inputs set, outputs from the
    // zeros of untouched slots.
    ASSERT_TRUE(reply(t, Bytes(report.begin(), report.begin() + 30)));
    ASSERT_TRUE(waitUntil([this] { return text(ctl::kInputBoxes[11]) == QStringLiteral("OPEN"); }));
    for (int n = 1; n <= 6; ++n)
        EXPECT_EQ(form->text(ctl::kOutputBoxes[n - 1]), QStringLiteral("SHORT"));
    EXPECT_EQ(form->receiveBuffer().position(), std::optional<std::size_t>(31));
    ASSERT_TRUE(reply(t, Bytes(report.begin() + 30, report.end())));
    ASSERT_TRUE(waitUntil([this] { return text(ctl::kOutputBoxes[5]) == QStringLiteral("OPEN"); }));
    for (int n = 1; n <= 6; ++n)
        EXPECT_EQ(form->text(ctl::kOutputBoxes[n - 1]), QStringLiteral("OPEN"));
}

TEST_P(ReplyTest, AnAcknowledgementInTwoPiecesShowsItsMessageTwice)
{
    const Transport t = GetParam();
    ready(t);
    clickModify();
    ASSERT_TRUE(readFrame(t));
    const Bytes ack = replyFrame(0x04);
    ASSERT_TRUE(reply(t, Bytes(ack.begin(), ack.begin() + 10)));
    ASSERT_TRUE(waitUntil([this] { return boxes.size() == 1; }));
    ASSERT_TRUE(reply(t, Bytes(ack.begin() + 10, ack.end())));
    ASSERT_TRUE(waitUntil([this] { return boxes.size() == 2; }));
    EXPECT_EQ(boxTexts(), (std::vector<QString>{QStringLiteral("Modify Complete !"), QStringLiteral("Modify Complete !")}));
}

TEST_P(ReplyTest, EverySendStartsTheReplyAtSlotOne)
{
    const Transport t = GetParam();
    ready(t);
    // Sent twice, one reply: it still lands from slot 1.
    clickStatusSent();
    clickStatusSent();
    ASSERT_TRUE(readFrame(t));
    ASSERT_TRUE(readFrame(t));
    ASSERT_TRUE(reply(t, replyFrame(0x02, {{4, 0x01}})));
    ASSERT_TRUE(waitUntil([this] { return text(ctl::kInputBoxes[0]) == QStringLiteral("OPEN"); }));
    EXPECT_EQ(form->receiveBuffer().position(), std::optional<std::size_t>(72));
    // Bytes beyond the 71 slots have no place and change nothing.
    ASSERT_TRUE(reply(t, replyFrame(0x02, {{4, 0x00}})));
    ASSERT_TRUE(waitUntil([this] { return form->receiveBuffer().position() == std::optional<std::size_t>(72); }));
    EXPECT_TRUE(quiet(t, 100));
    EXPECT_EQ(text(ctl::kInputBoxes[0]), QStringLiteral("OPEN"));
}

TEST_P(ReplyTest, RepliesOfAnyLengthAndContentNeverOverrunTheBuffer)
{
    const Transport t = GetParam();
    ready(t);
    std::mt19937 random(20261215);
    std::vector<std::size_t> lengths = {0, 1, 3, 4, 5, 35, 36, 70, 71, 72, 142, 500, 1500, 4096, 9000};
    lengths.push_back(t == Transport::Tcp ? 200000 : 65507);
    int sends = 0;
    for (std::size_t length : lengths) {
        SCOPED_TRACE(length);
        if (t == Transport::Tcp && length == 0)
            continue; // a stream has no empty message
        // Every other reply after a send, the rest unasked.
        if (++sends % 2 == 0) {
            clickStatusSent();
            ASSERT_TRUE(readFrame(t));
        }
        Bytes bytes(length);
        for (std::uint8_t& b : bytes)
            b = static_cast<std::uint8_t>(random());
        if (bytes.size() > 3)
            bytes[3] = static_cast<std::uint8_t>(sends % 3 == 0 ? 0x02 : random()); // often a report
        showTab(2);
        typeInto(ctl::Text6, QStringLiteral("x"));
        ASSERT_TRUE(reply(t, bytes));
        ASSERT_TRUE(waitUntil([this] { return text(ctl::Text6).isEmpty(); }));
        const std::optional<std::size_t> position = form->receiveBuffer().position();
        if (position) {
            EXPECT_LE(*position, 72u);
        }
        for (const QString& shown : displayTexts())
            EXPECT_TRUE(shown.isEmpty() || shown == QStringLiteral("OPEN") || shown == QStringLiteral("SHORT"));
    }
    // Let a long stream drain completely, then the panel still works.
    QTest::qWait(200);
    boxes.clear();
    clickStatusSent();
    ASSERT_TRUE(readFrame(t));
    ASSERT_TRUE(reply(t, replyFrame(0x04)));
    ASSERT_TRUE(waitUntil([this] { return !boxes.empty(); }));
}

INSTANTIATE_TEST_SUITE_P(Transports, ReplyTest, ::testing::Values(Transport::Tcp, Transport::Udp), transportName);

// ---- Transport choice and Connect --------------------------------------------------------------------

TEST_F(WireTest, UdpRightAfterStartMakesAllThreeButtonsWork)
{
    chooseUdp();
    clickStatusSent();
    ASSERT_TRUE(peer.readDatagram());
    clickModify();
    ASSERT_TRUE(peer.readDatagram());
    clickAlarmSent();
    const std::optional<Bytes> alarm = peer.readDatagram();
    ASSERT_TRUE(alarm);
    EXPECT_EQ((*alarm)[3], 0x05);
    EXPECT_TRUE(boxes.empty());
    // The socket got a port of the system's choice, not the fixed one of Connect.
    EXPECT_NE(form->winsock2().localPort(), 0);
    EXPECT_NE(form->winsock2().localPort(), iopanel::kLocalUdpPort);
    EXPECT_EQ(peer.lastSenderPort(), form->winsock2().localPort());
}

TEST_F(WireTest, UdpConnectRebindsOnTheFixedPortWithoutAMessage)
{
    chooseUdp();
    click(ctl::Command1);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(form->winsock2().state(), SocketState::Open);
    EXPECT_EQ(form->winsock2().localPort(), iopanel::kLocalUdpPort);
    clickStatusSent();
    ASSERT_TRUE(peer.readDatagram());
    EXPECT_EQ(peer.lastSenderPort(), iopanel::kLocalUdpPort);
    // Whatever the address: no message for a UDP Connect.
    typeInto(ctl::Text3, QString());
    click(ctl::Command1);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(form->winsock2().remoteHost(), QStringLiteral("127.0..1"));
}

// Connect in UDP mode leaves the socket closed for a tenth of a second before binding it again: the
// old port is free during the wait, and the window goes on answering.
TEST_F(WireTest, UdpConnectWaitsATenthOfASecondBeforeTheRebind)
{
    chooseUdp();
    const std::uint16_t first = form->winsock2().localPort();
    std::vector<std::pair<qint64, SocketState>> seen;
    QElapsedTimer clock;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, form.get(), [&] { seen.emplace_back(clock.elapsed(), form->winsock2().state()); });
    watch.start();
    clock.start();
    click(ctl::Command1);
    const qint64 waited = clock.elapsed();
    watch.stop();
    EXPECT_GE(waited, 100);
    EXPECT_LT(waited, 1000);
    ASSERT_FALSE(seen.empty());
    for (const auto& [at, state] : seen)
        EXPECT_EQ(state, SocketState::Closed) << "at " << at << " ms";
    EXPECT_EQ(form->winsock2().state(), SocketState::Open);
    EXPECT_EQ(form->winsock2().localPort(), iopanel::kLocalUdpPort);
    EXPECT_NE(first, iopanel::kLocalUdpPort);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(WireTest, ChoosingATransportClosesTheOtherSocket)
{
    connectTcp();
    choose(ctl::UDP);
    EXPECT_EQ(form->winsock1().state(), SocketState::Closed);
    EXPECT_EQ(form->winsock2().state(), SocketState::Open);
    // The module sees the TCP connection end.
    EXPECT_FALSE(peer.readStream(1, 2000));
    choose(ctl::TCP);
    EXPECT_EQ(form->winsock2().state(), SocketState::Closed);
    clickStatusSent();
    EXPECT_EQ(boxTexts(), std::vector<QString>{QStringLiteral("Connect Error(0) !")});
}

TEST_F(WireTest, SendingOverUdpWithTheSocketClosedShowsItsState)
{
    chooseUdp();
    // A bad port keeps the UDP socket from being made again after TCP closed it.
    choose(ctl::TCP);
    typeInto(ctl::Text5, QStringLiteral("x"));
    choose(ctl::UDP);
    EXPECT_EQ(boxTexts(), std::vector<QString>{QStringLiteral("The port must be a whole number from 1 to 65535.")});
    EXPECT_EQ(form->winsock2().state(), SocketState::Closed);
    boxes.clear();
    clickModify();
    EXPECT_EQ(boxTexts(), std::vector<QString>{QStringLiteral("Connent Error(0) !")});
    EXPECT_TRUE(peer.datagramQuiet(100));
}

TEST_F(WireTest, ATakenLocalPortIsReportedAndThePanelGoesOn)
{
    const int taken = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(iopanel::kLocalUdpPort);
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);

    chooseUdp();
    click(ctl::Command1);
    EXPECT_EQ(boxTexts(), std::vector<QString>{QStringLiteral("Local UDP port 50000 is in use by another program.")});
    EXPECT_EQ(boxes[0].caption, QStringLiteral("iopanel"));
    EXPECT_EQ(form->winsock2().state(), SocketState::Closed);
    boxes.clear();
    clickStatusSent();
    EXPECT_EQ(boxTexts(), std::vector<QString>{QStringLiteral("Connect Error(0) !")});
    EXPECT_TRUE(peer.datagramQuiet(100));
    ::close(taken);

    // Once the port is free again, Connect works.
    boxes.clear();
    click(ctl::Command1);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(form->winsock2().localPort(), iopanel::kLocalUdpPort);
}

TEST_F(WireTest, ConnectToAPortWhereNothingListensFailsAfterTheWait)
{
    // Take a port and give it back: nothing listens there now.
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in sa = testsupport::loopback();
    ASSERT_EQ(::bind(probe, reinterpret_cast<const sockaddr*>(&sa), sizeof sa), 0);
    const std::uint16_t port = testsupport::boundPort(probe);
    ASSERT_NE(port, 0);
    ::close(probe);
    typeAddress(QStringLiteral("127"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("1"),
                QString::number(port));

    // What the wait lets happen: the button is off, other events go on.
    bool buttonOffDuringWait = false;
    SocketState stateDuringWait = SocketState::Closed;
    QTimer::singleShot(500, form.get(), [&] {
        buttonOffDuringWait = !button(ctl::Command1)->isEnabled();
        stateDuringWait = form->winsock1().state();
    });
    QElapsedTimer clock;
    clock.start();
    click(ctl::Command1);
    const qint64 waited = clock.elapsed();
    EXPECT_EQ(boxTexts(), std::vector<QString>{QStringLiteral("Connect Error...")});
    // The wait is 3 seconds: not cut short by the refusal, and not much longer.
    EXPECT_GE(waited, 3000);
    EXPECT_LT(waited, 4000);
    EXPECT_TRUE(buttonOffDuringWait);
    EXPECT_EQ(stateDuringWait, SocketState::Error);
    EXPECT_TRUE(button(ctl::Command1)->isEnabled());
    EXPECT_EQ(form->winsock1().state(), SocketState::Closed);
}

TEST_F(WireTest, ConnectWithAnEmptyAddressBoxTriesTheJoinedTextAndFails)
{
    pointAtPeer();
    typeInto(ctl::Text3, QString());
    click(ctl::Command1);
    EXPECT_EQ(form->winsock1().remoteHost(), QStringLiteral("127.0..1"));
    EXPECT_EQ(boxTexts(), std::vector<QString>{QStringLiteral("Connect Error...")});
    EXPECT_EQ(form->winsock1().state(), SocketState::Closed);
    EXPECT_FALSE(peer.accept(100));
}

TEST_F(WireTest, ConnectWithTheDefaultsAndTheThirdBoxEmptiedFailsWithConnectError)
{
    typeInto(ctl::Text3, QString());
    click(ctl::Command1);
    EXPECT_EQ(form->winsock1().remoteHost(), QStringLiteral("192.168..125"));
    EXPECT_EQ(boxTexts(), std::vector<QString>{QStringLiteral("Connect Error...")});
    EXPECT_EQ(form->winsock1().state(), SocketState::Closed);
}

TEST_F(WireTest, ASendDuringConnectsWaitIsHandledAndShowsThePassingState)
{
    typeAddress(QStringLiteral("127"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("1"));
    QTimer::singleShot(300, form.get(), [this] { click(ctl::Command2); });
    click(ctl::Command1);
    // The click in the wait found the failed connection (state 9) and closed it; the wait then ran out.
    EXPECT_EQ(boxTexts(), (std::vector<QString>{QStringLiteral("Connect Error(9) !"), QStringLiteral("Connect Error...")}));
}

TEST_F(WireTest, ClosingTheWindowDuringConnectsWaitEndsItWithoutAMessage)
{
    typeAddress(QStringLiteral("127"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("1"));
    QTimer::singleShot(300, form.get(), [this] { form->close(); });
    QElapsedTimer clock;
    clock.start();
    click(ctl::Command1);
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(form->winsock1().state(), SocketState::Closed);
    EXPECT_EQ(form->winsock2().state(), SocketState::Closed);
}

TEST_F(WireTest, ConnectAgainEndsTheOldConnectionAndMakesANewOne)
{
    connectTcp();
    click(ctl::Command1);
    EXPECT_EQ(boxTexts(), std::vector<QString>{QStringLiteral("Connected...")});
    EXPECT_FALSE(peer.readStream(1, 2000)); // the old connection ended
    ASSERT_TRUE(peer.accept());
    boxes.clear();
    clickStatusSent();
    EXPECT_TRUE(peer.readStream(71));
}

TEST_F(WireTest, TheModuleClosingTheConnectionIsFollowedByANewOneWithoutAMessage)
{
    connectTcp();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        peer.closeClient();
        ASSERT_TRUE(peer.accept());
        ASSERT_TRUE(waitUntil([this] { return form->winsock1().state() == SocketState::Connected; }));
        clickStatusSent();
        ASSERT_TRUE(peer.readStream(71));
    }
    EXPECT_TRUE(boxes.empty());
}

TEST_F(WireTest, DatagramsFromAnotherHostAreNotTakenAsReplies)
{
    chooseUdp();
    clickStatusSent();
    ASSERT_TRUE(peer.readDatagram());
    // The same bytes from another local address of the loopback net are dropped.
    const int stranger = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in from = testsupport::loopback(0, 2); // 127.0.0.2
    ASSERT_EQ(::bind(stranger, reinterpret_cast<const sockaddr*>(&from), sizeof from), 0);
    const sockaddr_in to = testsupport::loopback(form->winsock2().localPort());
    const Bytes report = replyFrame(0x02, {{4, 0x01}});
    ASSERT_EQ(::sendto(stranger, report.data(), report.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to), 71);
    ::close(stranger);
    QTest::qWait(200);
    EXPECT_TRUE(text(ctl::kInputBoxes[0]).isEmpty());
    // The module's own reply is taken.
    ASSERT_TRUE(peer.sendDatagram(report));
    ASSERT_TRUE(waitUntil([this] { return text(ctl::kInputBoxes[0]) == QStringLiteral("OPEN"); }));
}

TEST_F(WireTest, DatagramsFromAnotherPortOfTheModulesHostAreNotTakenAsReplies)
{
    chooseUdp();
    clickStatusSent();
    ASSERT_TRUE(peer.readDatagram());
    // The module's own address, but not the port the panel sends to.
    const int stranger = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in from = testsupport::loopback();
    ASSERT_EQ(::bind(stranger, reinterpret_cast<const sockaddr*>(&from), sizeof from), 0);
    const sockaddr_in to = testsupport::loopback(form->winsock2().localPort());
    const Bytes report = replyFrame(0x02, {{4, 0x01}});
    ASSERT_EQ(::sendto(stranger, report.data(), report.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to), 71);
    // Behind it, the module's own report, which has a state only for the second input (0xFF is no
    // state and leaves a box alone): once that shows, the first, which only the stranger's datagram
    // (read before it) would fill, is still empty.
    std::vector<std::pair<std::size_t, std::uint8_t>> onlySecond;
    for (std::size_t offset : {4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 36, 37, 38, 39, 40, 41})
        onlySecond.emplace_back(offset, 0xFF);
    onlySecond.emplace_back(5, 0x00);
    ASSERT_TRUE(peer.sendDatagram(replyFrame(0x02, onlySecond)));
    ASSERT_TRUE(waitUntil([this] { return text("IN2") == QStringLiteral("SHORT"); }));
    EXPECT_TRUE(text("IN1").isEmpty()) << text("IN1").toStdString();
    ::close(stranger);
}

TEST_F(WireTest, ASendTheSystemRefusesIsReportedAndNothingIsSent)
{
    pointAtPeer();
    typeInto(ctl::Text4, QStringLiteral("999")); // 127.0.0.999: a number, but no address and no name
    choose(ctl::UDP);
    ASSERT_EQ(form->winsock2().state(), SocketState::Open);
    // The name is looked up once, off the window's thread, as soon as the socket is open.
    ASSERT_TRUE(waitUntil([this] { return !form->winsock2().resolving(); }, 15000));
    clickStatusSent();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("Sending the frame failed (Windows Sockets error 1")))
        << boxes[0].text.toStdString();
    EXPECT_EQ(boxes[0].caption, QStringLiteral("iopanel"));
    EXPECT_TRUE(peer.datagramQuiet(100));
    // The panel goes on: with the address put right and Connect pressed, frames flow.
    boxes.clear();
    typeInto(ctl::Text4, QStringLiteral("1"));
    click(ctl::Command1);
    clickStatusSent();
    EXPECT_TRUE(peer.readDatagram());
    EXPECT_TRUE(boxes.empty());
}

// With real message boxes: acknowledgements that arrive while one is open wait for it instead of
// piling up as nested boxes, and a burst is cut to a few.
TEST_F(WireTest, CompletionMessagesAreShownOneAtATime)
{
    chooseUdp();
    clickModify();
    ASSERT_TRUE(peer.readDatagram());
    std::optional<testsupport::RealMessageBoxes> realBoxes(std::in_place);

    auto visibleBoxes = [] {
        std::vector<QMessageBox*> shown;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                shown.push_back(box);
        return shown;
    };
    std::size_t mostAtOnce = 0;
    int ticksSinceFirst = -1;
    int quietTicks = 0;
    std::vector<QString> closed;
    QTimer driver;
    driver.setInterval(50);
    QObject::connect(&driver, &QTimer::timeout, form.get(), [&] {
        const std::vector<QMessageBox*> shown = visibleBoxes();
        mostAtOnce = std::max(mostAtOnce, shown.size());
        if (!shown.empty() && ticksSinceFirst < 0)
            ticksSinceFirst = 0;
        if (ticksSinceFirst >= 0)
            ++ticksSinceFirst;
        quietTicks = shown.empty() ? quietTicks + 1 : 0;
        // Every acknowledgement has arrived before the first box is closed.
        if (shown.size() == 1 && ticksSinceFirst > 8) {
            closed.push_back(shown[0]->text());
            EXPECT_EQ(shown[0]->windowTitle(), QStringLiteral("iopanel"));
            QTest::mouseClick(shown[0]->button(QMessageBox::Ok), Qt::LeftButton);
        }
    });
    driver.start();
    const Bytes ack = replyFrame(0x04);
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(peer.sendDatagramTo(ack, form->winsock2().localPort()));
    ASSERT_TRUE(waitUntil([&] { return !closed.empty() && quietTicks > 6; }, 20000));
    driver.stop();
    EXPECT_EQ(mostAtOnce, 1u);
    EXPECT_EQ(closed, std::vector<QString>(9, QStringLiteral("Modify Complete !")));
    // The panel still answers the user afterwards.
    realBoxes.reset();
    clickStatusSent();
    EXPECT_TRUE(peer.readDatagram());
}

// With a real box open for an acknowledgement, the module closes the connection: the panel connects
// again inside the box's loop, and everything goes on once the box is closed.
TEST_F(WireTest, TheModuleClosingWhileABoxIsOpenIsHandledInsideIt)
{
    connectTcp();
    clickModify();
    ASSERT_TRUE(peer.readStream(71));
    std::optional<testsupport::RealMessageBoxes> realBoxes(std::in_place);

    int ticks = 0;
    bool reconnectedDuringBox = false;
    QString shownText;
    QTimer driver;
    driver.setInterval(50);
    QObject::connect(&driver, &QTimer::timeout, form.get(), [&] {
        QMessageBox* box = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible())
                box = b;
        if (!box)
            return;
        ++ticks;
        if (ticks == 2) {
            shownText = box->text();
            peer.closeClient();
        } else if (ticks == 3) {
            reconnectedDuringBox = peer.accept()
                && waitUntil([this] { return form->winsock1().state() == SocketState::Connected; });
        } else if (ticks > 3) {
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        }
    });
    driver.start();
    ASSERT_TRUE(peer.sendStream(replyFrame(0x04)));
    ASSERT_TRUE(waitUntil([&] { return ticks > 3 && QApplication::activeModalWidget() == nullptr; }, 15000));
    driver.stop();
    EXPECT_EQ(shownText, QStringLiteral("Modify Complete !"));
    EXPECT_TRUE(reconnectedDuringBox);
    realBoxes.reset();
    clickStatusSent();
    EXPECT_TRUE(peer.readStream(71));
    EXPECT_TRUE(boxes.empty());
}

// ---- A flood --------------------------------------------------------------------------------------

long residentKib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toLong();
    return 0;
}

TEST_F(WireTest, AFloodOfDatagramsToTheFixedPortKeepsThePanelResponsiveAndItsMemoryFlat)
{
    chooseUdp();
    click(ctl::Command1); // bound on 50000
    ASSERT_EQ(form->winsock2().localPort(), iopanel::kLocalUdpPort);

    // A bounded flood from the module's address: reports, acknowledgements and junk of any length.
    constexpr int kDatagrams = 60000;
    std::atomic<bool> done = false;
    std::atomic<int> sent = 0;
    const int flood = ::dup(peer.udpHandle());
    std::thread sender([&] {
        std::mt19937 random(7);
        const sockaddr_in to = testsupport::loopback(iopanel::kLocalUdpPort);
        std::uint8_t buffer[600];
        for (int i = 0; i < kDatagrams; ++i) {
            const std::size_t length = random() % sizeof buffer;
            for (std::size_t k = 0; k < length; ++k)
                buffer[k] = static_cast<std::uint8_t>(random());
            if (length > 3)
                buffer[3] = static_cast<std::uint8_t>(2 + (i % 5));
            ::sendto(flood, buffer, length, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            ++sent;
        }
        done = true;
    });

    const long before = residentKib();
    long peak = before;
    int clicks = 0;
    // The user keeps clicking through the flood; every click must be handled.
    while (!done && clicks < 200) {
        clickStatusSent();
        ++clicks;
        showTab(2);
        typeText(edit(ctl::Text6), QStringLiteral("a"));
        QTest::qWait(5);
        peak = std::max(peak, residentKib());
    }
    sender.join();
    ::close(flood);
    QTest::qWait(300);
    peak = std::max(peak, residentKib());
    EXPECT_GT(clicks, 0);
    std::printf("resident memory during the flood: %ld KiB before, %ld KiB at most\n", before, peak);
    // The address sanitizer keeps freed memory in quarantine, so the figure means nothing there.
#ifndef __SANITIZE_ADDRESS__
    EXPECT_LT(peak - before, 8 * 1024) << "resident memory grew from " << before << " to " << peak << " KiB";
#endif

    // Through and after the flood the panel still answers the user.
    while (peer.readDatagram(100)) {
    }
    boxes.clear();
    clickStatusSent();
    const std::optional<Bytes> frame = peer.readDatagram();
    ASSERT_TRUE(frame);
    EXPECT_EQ(*frame, expectedFrame(0x01, {}));
    ASSERT_TRUE(peer.sendDatagramTo(replyFrame(0x02, {{4, 0x01}, {15, 0x00}}), iopanel::kLocalUdpPort));
    ASSERT_TRUE(waitUntil([this] { return text(ctl::kInputBoxes[0]) == QStringLiteral("OPEN") && text(ctl::kInputBoxes[11]) == QStringLiteral("SHORT"); }));
}

} // namespace
} // namespace iopaneltest
