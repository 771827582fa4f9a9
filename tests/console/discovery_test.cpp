// "IP Search" and "IP Set" against a discovery responder on UDP 5050 behind the console's card, on a
// host whose default route goes through a gateway: the messages on the wire, the fields they fill,
// late and missing answers, replies and acknowledgements of every length, a taken port 50000.
#include "tests/console/consolefixture.h"

#include "protocol/discovery.h"
#include "tests/support/netns.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace consoletest;

namespace {

// Registers the same network environment for this file's tests.
[[maybe_unused]] auto* const ownNetwork = ::testing::AddGlobalTestEnvironment(new OwnNetwork);

// The address, hardware address and block every standard reply carries. Later tests compare the
// fields against them.
const std::uint8_t kModuleIp[4] = {192, 168, 0, 125};
const std::uint8_t kMac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
const std::uint8_t kBlock[4] = {255, 255, 255, 0};

// Holds UDP port 50000 as another program would.
class PortHolder {
public:
    // Binds UDP port 50000 on every local address. bound() reports whether the bind succeeded, and
    // the descriptor is closed when the holder is destroyed.
    PortHolder()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(50000);
        m_bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~PortHolder() { ::close(m_fd); }
    bool bound() const { return m_bound; }

private:
    int m_fd = -1;
    bool m_bound = false;
};

} // namespace

// The responder is a member, so it exists for every test and is checked as bound in SetUp before
// any click.
class Discovery : public ConsoleFixture {
protected:
    void SetUp() override
    {
        ConsoleFixture::SetUp();
        ASSERT_TRUE(responder.ok()) << "UDP port 5050 is taken";
    }

    // The setup row and the connect row are read as four texts each, so a row can be compared in
    // one check.
    QStringList setupRow() { return {text(IDC_SETUP_IP1), text(IDC_SETUP_IP2), text(IDC_SETUP_IP3), text(IDC_SETUP_IP4)}; }
    QStringList connectRow() { return {text(IDC_IP1), text(IDC_IP2), text(IDC_IP3), text(IDC_IP4)}; }

    DiscoveryResponder responder;
};

TEST_F(Discovery, TheProbeIsTheSignatureAndFiveZerosFromPort50000)
{
    click(IDC_IP_SEARCH);
    ASSERT_TRUE(responder.waitFor(1));
    const auto received = responder.received();
    ASSERT_EQ(received.size(), 1u);
    Bytes expected(tarnex::kDiscoverySignature.begin(), tarnex::kDiscoverySignature.end());
    // The probe is the signature padded with zeros to 20 bytes.
    expected.resize(20, 0);
    EXPECT_EQ(received[0].bytes, expected);
    // The probe is sent from source port 50000, and udpReady stays 1 once that socket is bound.
    EXPECT_EQ(received[0].fromPort, 50000);
    EXPECT_EQ(dlg->udpReady, 1);
}

TEST_F(Discovery, AReplyFillsBothAddressRowsTheHardwareAddressAndTheLocalAddress)
{
    responder.queue({discoveryReply(kModuleIp, kMac, kBlock)});
    click(IDC_IP_SEARCH);
    const QStringList module{QStringLiteral("192"), QStringLiteral("168"), QStringLiteral("0"), QStringLiteral("125")};
    EXPECT_EQ(setupRow(), module);
    EXPECT_EQ(connectRow(), module);
    // The six bytes show as upper-case hex pairs joined by dots.
    EXPECT_EQ(text(IDC_MAC), QStringLiteral("00.1A.2B.3C.4D.5E"));
    // The reply fills the stored setup and connect addresses as well as the fields.
    EXPECT_EQ(dlg->setupAddress, (console::OctetFields{192, 168, 0, 125}));
    EXPECT_EQ(dlg->connectAddress, (console::OctetFields{192, 168, 0, 125}));
    EXPECT_TRUE(enabled(IDC_CONNECT));
    EXPECT_TRUE(enabled(IDC_IP_SET));
    EXPECT_TRUE(enabled(IDC_DEVICE_SET));
    EXPECT_TRUE(boxes.empty()) << boxTexts().join(QLatin1Char('|')).toStdString();
    // This computer's address on the module's network.
    EXPECT_EQ(text(IDC_LOCAL_IP), QStringLiteral("192.168.0.10"));
}

TEST_F(Discovery, AnAnswerAfter900MillisecondsIsTakenByTheSearch)
{
    // A 900 ms delay still falls inside the search's wait for its answer.
    responder.queue({discoveryReply(kModuleIp, kMac, kBlock), std::chrono::milliseconds(900)});
    click(IDC_IP_SEARCH);
    EXPECT_TRUE(boxes.empty()) << boxTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(setupRow(), (QStringList{QStringLiteral("192"), QStringLiteral("168"), QStringLiteral("0"), QStringLiteral("125")}));
}

TEST_F(Discovery, WithNoCardUpTheSearchSaysSendFailAndSendsNothing)
{
    // Taking the card down makes the send fail for both Search and Set. Connect stays disabled.
    ASSERT_EQ(testsupport::runCommand({"ip", "link", "set", "txc0", "down"}), 0);
    click(IDC_IP_SEARCH);
    // IP Set is enabled by hand because no reply arrived to enable it.
    dlg->enable(IDC_IP_SET); // as after an earlier reply
    click(IDC_IP_SET);
    EXPECT_EQ(boxTexts(), (QStringList{QStringLiteral("Send fail"), QStringLiteral("Send fail")}));
    EXPECT_FALSE(enabled(IDC_CONNECT));

    // The card back as it was: the next search is answered.
    ASSERT_EQ(testsupport::runCommand({"ip", "link", "set", "txc0", "up"}), 0);
    // Taking the link down drops the routes through it, so the default route is put back after the
    // card comes up.
    ASSERT_EQ(testsupport::runCommand({"ip", "route", "replace", "default", "via", "192.168.0.1", "dev", "txc0"}), 0);
    boxes.clear();
    responder.queue({discoveryReply(kModuleIp, kMac, kBlock)});
    // The search is repeated until the fifth octet arrives, because the first probes after the
    // card returns may be lost.
    EXPECT_TRUE(waitUntil([&] {
        click(IDC_IP_SEARCH); // the card may take a moment to carry traffic again
        return text(IDC_SETUP_IP4) == QStringLiteral("125");
    }));
    EXPECT_TRUE(responder.received().size() >= 1u);
}

TEST_F(Discovery, NoAnswerSaysReceiveFailAndChangesNothing)
{
    click(IDC_IP_SEARCH);
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("Receive fail")});
    EXPECT_EQ(boxes[0].caption, QStringLiteral("demo"));
    // With no answer, every field and the enabling stay as they started.
    EXPECT_EQ(setupRow(), (QStringList(4, QStringLiteral("0"))));
    EXPECT_TRUE(text(IDC_MAC).isEmpty());
    EXPECT_FALSE(enabled(IDC_CONNECT));
    EXPECT_FALSE(enabled(IDC_IP_SET));
}

TEST_F(Discovery, ALateAnswerIsTakenByTheNextSearch)
{
    // A 1300 ms delay is longer than the search waits, so this search reports Receive fail. The
    // reply still arrives later and stays queued on the console's socket.
    responder.queue({discoveryReply(kModuleIp, kMac, kBlock), std::chrono::milliseconds(1300)});
    click(IDC_IP_SEARCH);
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("Receive fail")});
    // The late reply has reached the console's socket before the next search reads.
    ASSERT_TRUE(responder.waitFor(1));
    boxes.clear();
    click(IDC_IP_SEARCH); // no answer to this probe; the queued late one fills the fields
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(text(IDC_SETUP_IP4), QStringLiteral("125"));
    EXPECT_EQ(text(IDC_MAC), QStringLiteral("00.1A.2B.3C.4D.5E"));
}

TEST_F(Discovery, ALateAnswerToASearchIsTakenByTheNextSetAsItsAcknowledgement)
{
    responder.queue({discoveryReply(kModuleIp, kMac, kBlock)});
    click(IDC_IP_SEARCH);
    // A second search's reply is delayed past the wait, so it is still queued when IP Set reads
    // its acknowledgement.
    responder.queue({discoveryReply(kModuleIp, kMac, kBlock), std::chrono::milliseconds(1300)});
    click(IDC_IP_SEARCH);
    ASSERT_EQ(boxTexts(), QStringList{QStringLiteral("Receive fail")});
    ASSERT_TRUE(responder.waitFor(2));
    click(IDC_IP_SET); // reads the late reply, whose byte 16 is 1
    EXPECT_EQ(boxTexts().last(), QStringLiteral("Set fail"));
}

TEST_F(Discovery, WithTwoModulesTheFirstAnswerFillsAndTheSecondWaitsForTheNextSearch)
{
    const std::uint8_t second[4] = {192, 168, 0, 126};
    responder.queue({discoveryReply(kModuleIp, kMac, kBlock)});
    click(IDC_IP_SEARCH);
    ASSERT_EQ(text(IDC_SETUP_IP4), QStringLiteral("125"));
    // A second module's answer arrives unasked (as it would beside the first).
    responder.queue({discoveryReply(second, kMac, kBlock)});
    // Each search reads only the first queued datagram, so the second module's reply fills the
    // fields on the next search.
    click(IDC_IP_SEARCH);
    EXPECT_EQ(text(IDC_SETUP_IP4), QStringLiteral("126"));
}

TEST_F(Discovery, IpSetSendsTheRequestAndOnSuccessMovesTheNewAddressIntoTheConnectRow)
{
    responder.queue({discoveryReply(kModuleIp, kMac, kBlock)});
    click(IDC_IP_SEARCH);
    typeInto(IDC_SETUP_IP1, QStringLiteral("10"));
    typeInto(IDC_SETUP_IP2, QStringLiteral("1"));
    typeInto(IDC_SETUP_IP3, QStringLiteral("2"));
    typeInto(IDC_SETUP_IP4, QStringLiteral("3"));
    // Operation 3 is the acknowledgement that counts as success.
    responder.queue({addressSetAck(3)});
    boxes.clear();
    // The connect row changes only after the user has closed the message.
    QStringList rowWhileShown;
    // The callback runs while the message box is open, recording the connect row at that moment.
    boxes.setWhileOpen([&](const ui::MessageBoxRecord&) { rowWhileShown = connectRow(); });
    click(IDC_IP_SET);
    ASSERT_EQ(boxTexts(), QStringList{QStringLiteral("Set successful,please wait 5-10 seconds,the device reboot!")});
    EXPECT_EQ(boxes[0].caption, QStringLiteral("demo"));
    EXPECT_EQ(rowWhileShown, (QStringList{QStringLiteral("192"), QStringLiteral("168"), QStringLiteral("0"), QStringLiteral("125")}));
    // After the message closes, the connect row takes the address typed into the setup row.
    EXPECT_EQ(connectRow(), (QStringList{QStringLiteral("10"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    EXPECT_EQ(dlg->connectAddress, (console::OctetFields{10, 1, 2, 3}));

    const auto received = responder.received();
    ASSERT_EQ(received.size(), 2u);
    const Bytes& request = received[1].bytes;
    // The 34-byte request is laid out as the signature, then a zero at 15 and operation 2 at 16,
    // zeros at 17–19, the replied hardware address at 20–25, the new address at 26–29 and the
    // replied block at 30–33.
    ASSERT_EQ(request.size(), 34u);
    EXPECT_TRUE(std::equal(tarnex::kDiscoverySignature.begin(), tarnex::kDiscoverySignature.end(), request.begin()));
    EXPECT_EQ(request[15], 0);
    EXPECT_EQ(request[16], 2);
    EXPECT_EQ((Bytes(request.begin() + 17, request.begin() + 20)), (Bytes{0, 0, 0}));
    EXPECT_EQ((Bytes(request.begin() + 20, request.begin() + 26)), (Bytes(kMac, kMac + 6)));
    EXPECT_EQ((Bytes(request.begin() + 26, request.begin() + 30)), (Bytes{10, 1, 2, 3}));
    EXPECT_EQ((Bytes(request.begin() + 30, request.begin() + 34)), (Bytes(kBlock, kBlock + 4)));
    EXPECT_EQ(received[1].fromPort, 50000);
    // Enabling is unchanged by IP Set.
    EXPECT_TRUE(enabled(IDC_IP_SET));
    EXPECT_TRUE(enabled(IDC_DEVICE_SET));
}

TEST_F(Discovery, IpSetAddressesTheLastRepliesModuleWhateverTheFieldsSay)
{
    const std::uint8_t otherMac[6] = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x01};
    const std::uint8_t otherBlock[4] = {1, 2, 3, 4};
    responder.queue({discoveryReply(kModuleIp, otherMac, otherBlock)});
    click(IDC_IP_SEARCH);
    typeInto(IDC_SETUP_IP1, QStringLiteral("172")); // another network: the block is still returned as is
    // No acknowledgement is queued, so the set's read times out.
    click(IDC_IP_SET);
    ASSERT_TRUE(responder.waitFor(2));
    const Bytes request = responder.received()[1].bytes;
    ASSERT_EQ(request.size(), 34u);
    EXPECT_EQ((Bytes(request.begin() + 20, request.begin() + 26)), (Bytes(otherMac, otherMac + 6)));
    // Only the address comes from the fields. The hardware address and block are those of the last
    // reply, even though the new address is on another network.
    EXPECT_EQ((Bytes(request.begin() + 26, request.begin() + 30)), (Bytes{172, 168, 0, 125}));
    EXPECT_EQ((Bytes(request.begin() + 30, request.begin() + 34)), (Bytes(otherBlock, otherBlock + 4)));
    // The set path's receive failure has its own message text, different from the search's.
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("Rceive fail")});
}

TEST_F(Discovery, AnAcknowledgementOtherThanThreeSaysSetFailAndChangesNothing)
{
    responder.queue({discoveryReply(kModuleIp, kMac, kBlock)});
    click(IDC_IP_SEARCH);
    typeInto(IDC_SETUP_IP4, QStringLiteral("9"));
    // Operation 4 is refused, so the connect row keeps the searched 125.
    responder.queue({addressSetAck(4)});
    boxes.clear();
    click(IDC_IP_SET);
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("Set fail")});
    EXPECT_EQ(text(IDC_IP4), QStringLiteral("125"));
}

// After an accepted set, answers too short to carry an operation are failures, not the earlier
// answer's byte read again; 17 bytes with operation 3 are enough.
class ShortAcknowledgement : public Discovery, public ::testing::WithParamInterface<std::size_t> {};

// The first set succeeds with a full acknowledgement, so the console holds an earlier answer whose
// operation byte is 3.
TEST_P(ShortAcknowledgement, AfterAnAcceptedSetIsSetFail)
{
    responder.queue({discoveryReply(kModuleIp, kMac, kBlock)});
    click(IDC_IP_SEARCH);
    typeInto(IDC_SETUP_IP4, QStringLiteral("7"));
    responder.queue({addressSetAck(3)});
    click(IDC_IP_SET);
    ASSERT_EQ(boxTexts(), QStringList{QStringLiteral("Set successful,please wait 5-10 seconds,the device reboot!")});
    ASSERT_EQ(text(IDC_IP4), QStringLiteral("7"));

    typeInto(IDC_SETUP_IP4, QStringLiteral("8"));
    Bytes ack = addressSetAck(3);
    // The second acknowledgement is cut to the parameter's length, all below the 17 bytes needed
    // to reach the operation byte at 16.
    ack.resize(GetParam());
    responder.queue({ack});
    boxes.clear();
    click(IDC_IP_SET);
    // The short answer fails, and the connect row keeps the 7 from the accepted set.
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("Set fail")});
    EXPECT_EQ(text(IDC_IP4), QStringLiteral("7"));
}

// 0, 5 and 16 bytes all stop short of the operation byte.
INSTANTIATE_TEST_SUITE_P(Lengths, ShortAcknowledgement, ::testing::Values(0, 5, 16));

TEST_F(Discovery, SeventeenBytesWithOperationThreeAreASuccess)
{
    responder.queue({discoveryReply(kModuleIp, kMac, kBlock)});
    click(IDC_IP_SEARCH);
    typeInto(IDC_SETUP_IP4, QStringLiteral("9"));
    Bytes ack = addressSetAck(3);
    // 17 bytes end at the operation byte, which is enough for success.
    ack.resize(17);
    responder.queue({ack});
    click(IDC_IP_SET);
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("Set successful,please wait 5-10 seconds,the device reboot!")});
    EXPECT_EQ(text(IDC_IP4), QStringLiteral("9"));
}

TEST_F(Discovery, ATakenPort50000SaysBindFailForSearchAndSetUntilItIsFree)
{
    {
        // The holder keeps port 50000 taken only within this block.
        PortHolder holder;
        ASSERT_TRUE(holder.bound());
        click(IDC_IP_SEARCH);
        dlg->enable(IDC_IP_SET); // as after an earlier reply
        click(IDC_IP_SET);
        // Search and Set each fail to bind, udpReady stays 0, and nothing reaches the responder.
        EXPECT_EQ(boxTexts(), (QStringList{QStringLiteral("Bind fail"), QStringLiteral("Bind fail")}));
        EXPECT_EQ(dlg->udpReady, 0);
        EXPECT_TRUE(responder.received().empty());
    }
    boxes.clear();
    responder.queue({discoveryReply(kModuleIp, kMac, kBlock)});
    // Once the holder has released the port, the next search binds, sends and fills the fields.
    click(IDC_IP_SEARCH);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(dlg->udpReady, 1);
    EXPECT_EQ(text(IDC_SETUP_IP1), QStringLiteral("192"));
}

// Replies of every length: the bytes a short one does not reach keep those of the previous reply.
class ReplyLength : public Discovery, public ::testing::WithParamInterface<std::size_t> {};

// The first, full reply sets every byte. The second is cut to the parameter's length, and past 128
// bytes it carries only filler.
TEST_P(ReplyLength, IsReadWithoutCheckingAndLeavesUnreachedBytesAsTheyWere)
{
    const std::uint8_t firstIp[4] = {10, 20, 30, 40};
    const std::uint8_t firstMac[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    const Bytes first = discoveryReply(firstIp, firstMac, kBlock);
    const std::size_t length = GetParam();
    Bytes second = discoveryReply(kModuleIp, kMac, kBlock, std::max<std::size_t>(length, 128));
    for (std::size_t i = 128; i < second.size(); ++i)
        second[i] = std::uint8_t(i); // filler the console does not examine
    second.resize(length);

    responder.queue({first});
    click(IDC_IP_SEARCH);
    ASSERT_TRUE(boxes.empty());
    responder.queue({second});
    click(IDC_IP_SEARCH);
    EXPECT_TRUE(boxes.empty()) << boxTexts().join(QLatin1Char('|')).toStdString();

    // A byte the second reply does not reach keeps the first reply's value. For example, with
    // length 86, octets 84 and 85 come from the second reply and 86 and 87 from the first.
    const auto expectedByte = [&](std::size_t offset) { return offset < length ? second[offset] : first[offset]; };
    // The setup octets are read at offsets 84–87 and the hardware address at 96–101 of the stored
    // reply.
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_EQ(text(std::array{IDC_SETUP_IP1, IDC_SETUP_IP2, IDC_SETUP_IP3, IDC_SETUP_IP4}[k]),
                  QString::number(expectedByte(84 + k)))
            << "octet " << k;
    std::array<std::uint8_t, 6> mac{};
    for (std::size_t k = 0; k < 6; ++k)
        mac[k] = expectedByte(96 + k);
    EXPECT_EQ(text(IDC_MAC), console::hardwareAddressText(mac));
    // The whole stored reply buffer is compared. Bytes beyond both replies stay zero.
    for (std::size_t i = 0; i < dlg->lastDiscoveryReply.size(); ++i)
        ASSERT_EQ(dlg->lastDiscoveryReply[i], i < length ? second[i] : (i < first.size() ? first[i] : 0)) << i;
}

// The lengths cut the reply before, inside and after the address and hardware-address offsets, up
// to the 1500-byte buffer.
INSTANTIATE_TEST_SUITE_P(Lengths, ReplyLength, ::testing::Values(0, 1, 17, 86, 90, 99, 101, 102, 128, 1500));

TEST_F(Discovery, AReplyLongerThan1500BytesIsAFailedRead)
{
    // A 1501-byte datagram exceeds the 1500-byte read, so the search fails and nothing is filled.
    responder.queue({Bytes(1501, 0x42)});
    click(IDC_IP_SEARCH);
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("Receive fail")});
    // Connect stays disabled after the failed read.
    EXPECT_FALSE(enabled(IDC_CONNECT));
    // The next search starts clean: nothing of the long datagram is left queued.
    boxes.clear();
    responder.queue({discoveryReply(kModuleIp, kMac, kBlock)});
    click(IDC_IP_SEARCH);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(text(IDC_SETUP_IP4), QStringLiteral("125"));
}
