// The data path against loopback peers: what is sent, what is shown, the counters, the raw view,
// the receive box's limit and the send and receive reports.
#include "tests/workbench/session_fixture.h"
#include "tests/support/wait.h"

#include <netinet/tcp.h>
#include <sys/ioctl.h>

using namespace tessivo;
using namespace wbtest;

namespace {

// ---------------------------------------------------------------------------------------------
// The raw view's text.

struct RawCase {
    // Input bytes given to FormatRawPacket; the length is stated where the bytes include high
    // values, as in the "\x80\xff" case.
    QByteArray packet;
    // Expected output: each byte as two upper-case hex digits and a colon, except the sixteenth
    // byte on a line, which is followed by CR LF instead.
    const char* text;
};

class RawFormat : public ::testing::TestWithParam<RawCase> {};

TEST_P(RawFormat, GivesTwoDigitsABytesSixteenToALine)
{
    EXPECT_EQ(FormatRawPacket(GetParam().packet), QString::fromLatin1(GetParam().text));
}

// Worked cases: "abc" gives "61:62:63:"; sixteen bytes end in "66\r\n" with no colon; a
// seventeenth byte opens a second line as "67:"; an empty packet gives an empty string.
INSTANTIATE_TEST_SUITE_P(
    Packets, RawFormat,
    ::testing::Values(RawCase{QByteArray("abc"), "61:62:63:"}, RawCase{QByteArray("A"), "41:"},
                      RawCase{QByteArray("a\n\rb"), "61:0A:0D:62:"}, RawCase{QByteArray("\x80\xff", 2), "80:FF:"},
                      RawCase{QByteArray("0123456789abcdef"), "30:31:32:33:34:35:36:37:38:39:61:62:63:64:65:66\r\n"},
                      RawCase{QByteArray("0123456789abcdefg"),
                              "30:31:32:33:34:35:36:37:38:39:61:62:63:64:65:66\r\n67:"},
                      RawCase{QByteArray(), ""}));

// ---------------------------------------------------------------------------------------------
// Receiving.

class ReceiveTest : public WorkbenchTest {
protected:
    // Every ReceiveTest starts with the dialog's socket connected to a loopback TCP peer; the
    // assertion stops the test at once if no connection could be made.
    void SetUp() override
    {
        WorkbenchTest::SetUp();
        peer = connectTcpPeer();
        ASSERT_TRUE(bool(peer));
    }

    // Waits until the dialog has counted the given number of packets.
    bool packetsReach(std::uint32_t n, int timeoutMs = 5000)
    {
        // Polls the packet counter rather than the shown text, so a test can wait for the receive
        // handler whether or not the controls have been refreshed yet.
        return testsupport::waitUntil([&] { return dlg->m_nPackets >= n; }, timeoutMs);
    }

    // The test's end of the connection: writes to it reach the dialog's socket, and resetting it
    // closes the connection.
    Fd peer;
};

TEST_F(ReceiveTest, AbcIsShownCountedAndDumped)
{
    // The raw view is opened before sending, so rawShown() has a window whose text follows the
    // packet.
    click(IdRawView);
    sendAll(peer.get(), "abc");
    ASSERT_TRUE(packetsReach(1));
    // One three-byte packet gives packets 1, bytes 3 and last packet 3, and no message box.
    EXPECT_EQ(shown(IdReceived), "abc");
    EXPECT_EQ(text(IdPackets), "1");
    EXPECT_EQ(text(IdBytes), "3");
    EXPECT_EQ(text(IdLastPacket), "3");
    EXPECT_EQ(rawShown(), "61:62:63:");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ReceiveTest, ZeroByteEndsTheTextButAllBytesAreCounted)
{
    click(IdRawView);
    // The zero byte in the middle stops the shown text at "A" and the raw view at "41:", while
    // both counters still take all three bytes.
    sendAll(peer.get(), std::string("A\0B", 3));
    ASSERT_TRUE(packetsReach(1));
    EXPECT_EQ(shown(IdReceived), "A");
    EXPECT_EQ(text(IdLastPacket), "3");
    EXPECT_EQ(text(IdBytes), "3");
    EXPECT_EQ(rawShown(), "41:");
}

TEST_F(ReceiveTest, LineFeedCarriageReturnBecomesCarriageReturnLineFeed)
{
    click(IdRawView);
    sendAll(peer.get(), "a\n\rb");
    ASSERT_TRUE(packetsReach(1));
    // The stored text already has the pair swapped, so "a\n\rb" becomes "a\r\nb", while the raw
    // view still shows 0A before 0D as sent.
    EXPECT_EQ(dlg->m_strReceived, "a\r\nb");
    EXPECT_EQ(shown(IdReceived), "a\r\nb");
    EXPECT_EQ(rawShown(), "61:0A:0D:62:");
}

TEST_F(ReceiveTest, HighBytesAreShownAsSingleCharacters)
{
    click(IdRawView);
    sendAll(peer.get(), "\x80\xff");
    ASSERT_TRUE(packetsReach(1));
    // Each byte maps to the character with the same code, so 0x80 and 0xFF become U+0080 and
    // U+00FF.
    EXPECT_EQ(dlg->m_strReceived, QString(QChar(0x80)) + QChar(0xFF));
    EXPECT_EQ(rawShown(), "80:FF:");
}

TEST_F(ReceiveTest, SeventeenBytesGiveTwoRawLines)
{
    click(IdRawView);
    sendAll(peer.get(), "0123456789abcdefg");
    ASSERT_TRUE(packetsReach(1));
    // Sixteen bytes fill the first line, which ends in CR LF instead of a colon; "g" (0x67) opens
    // the second line.
    EXPECT_EQ(rawShown(), "30:31:32:33:34:35:36:37:38:39:61:62:63:64:65:66\r\n67:");
}

TEST_F(ReceiveTest, FifteenHundredWaitingBytesAreReadAs1024And476)
{
    // Hold the messages back until all 1500 bytes wait in the socket, then read as the messages do.
    const std::string bytes(1500, 'z');
    sendAll(peer.get(), bytes);
    // The socket is polled directly, so the test can see the queued byte count before the dialog
    // reads anything.
    const int fd = dlg->socket()->handle();
    int waiting = 0;
    // Up to 200 rounds of at most 10 ms each, about two seconds, wait for all 1500 bytes to sit in
    // the receive queue at once.
    for (int i = 0; i < 200 && waiting < 1500; ++i) {
        ::ioctl(fd, FIONREAD, &waiting);
        // Between checks, wait up to 10 ms for the socket to report readable.
        if (waiting < 1500)
            readable(fd, 10);
    }
    ASSERT_EQ(waiting, 1500);
    // Direct calls stand in for the queued notifications. The first read takes 1024 bytes, the
    // most one read takes, and the second takes the other 476, so the byte count runs 1024, then
    // 1500, and the packet count reaches 2.
    dlg->OnSocketData(false);
    EXPECT_EQ(dlg->m_strLastPacket, "1024");
    EXPECT_EQ(dlg->m_strBytes, "1024");
    dlg->OnSocketData(false);
    EXPECT_EQ(dlg->m_strLastPacket, "476");
    EXPECT_EQ(dlg->m_strBytes, "1500");
    EXPECT_EQ(dlg->m_strPackets, "2");
    // The messages still queued find nothing to read: 10035 passes silently.
    QTest::qWait(100);
    // After the queued notifications run against an empty socket, the last-packet field still
    // shows 476 and no box appears.
    EXPECT_EQ(shown(IdLastPacket), "476");
    EXPECT_EQ(dlg->m_strReceived.size(), 1500);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ReceiveTest, OutOfBandByteIsMarked)
{
    // MSG_OOB sends "x" as urgent data. The dialog wraps it in markers in the received text, while
    // the last-packet count stays the single byte.
    sendAll(peer.get(), "x", MSG_OOB);
    ASSERT_TRUE(packetsReach(1));
    EXPECT_EQ(shown(IdReceived), "[OOB >]x[< OOB]");
    EXPECT_EQ(text(IdLastPacket), "1");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ReceiveTest, ClearReceivedEmptiesTheBoxAndCountersButTheRawViewKeepsItsPacket)
{
    click(IdRawView);
    sendAll(peer.get(), "abc");
    ASSERT_TRUE(packetsReach(1));
    // Typing before the clear shows that the clear does not write the stored, empty send text over
    // what the user typed.
    QTest::keyClicks(w(IdSendData), "keep me");
    click(IdClearReceived);
    EXPECT_EQ(text(IdReceived), "");
    for (int id : {IdPackets, IdBytes, IdLastPacket})
        EXPECT_EQ(text(id), "0") << id;
    // The raw view shows the last packet and is not cleared with the receive box.
    EXPECT_EQ(rawShown(), "61:62:63:");
    EXPECT_EQ(text(IdSendData), "keep me"); // saved before the load
}

TEST_F(ReceiveTest, BoxKeepsItsLimitByLosingTheOldestCharacters)
{
    // The limit is read from the control and then pinned at 30000, so the arithmetic below holds.
    const int limit = dlg->control<ui::TextEdit>(IdReceived)->limit();
    ASSERT_EQ(limit, 30000);
    std::string all;
    // 35 packets of 1000 distinct characters, each waited for so that packets stay whole.
    for (int i = 0; i < 35; ++i) {
        // Each packet is 1000 copies of an upper-case letter with a lower-case first character. A
        // cut in the wrong place would show as a misplaced lower-case letter.
        std::string packet(1000, char('A' + i % 26));
        packet[0] = char('a' + i % 26);
        all += packet;
        sendAll(peer.get(), packet);
        // Waiting for each packet before sending the next keeps TCP from merging them, so each
        // arrives as one read of 1000 bytes.
        ASSERT_TRUE(packetsReach(std::uint32_t(i + 1)));
        EXPECT_LE(dlg->m_strReceived.size(), limit);
    }
    // 35 packets give 35000 characters. The last 30000, packets 5 to 34, remain, while the byte
    // counter keeps all 35000.
    EXPECT_EQ(dlg->m_strReceived.size(), limit);
    EXPECT_EQ(dlg->m_strReceived, QString::fromLatin1(all.substr(all.size() - std::size_t(limit))));
    EXPECT_EQ(shown(IdReceived), dlg->m_strReceived);
    EXPECT_EQ(text(IdBytes), "35000");

    // Once full, a packet of k characters removes the first k.
    const QString before = dlg->m_strReceived;
    // 30000 + 7 passes the limit, so the first 7 characters go and the size stays at 30000.
    sendAll(peer.get(), "1234567");
    ASSERT_TRUE(packetsReach(36));
    EXPECT_EQ(dlg->m_strReceived, before.mid(7) + "1234567");
}

TEST_F(ReceiveTest, PacketThatDoesNotFitBelowTheLimitDropsItsOwnLengthFromTheFront)
{
    // 29,990 characters held, 20 arrive: 30,010 would pass the limit of 30,000, so exactly 20
    // go from the front and the text is left below the limit.
    std::string held;
    for (int i = 0; i < 29990; ++i)
        held += char('a' + i % 26);
    // The stored text is set directly to get near the limit without sending 29990 bytes.
    dlg->m_strReceived = QString::fromLatin1(held);
    sendAll(peer.get(), "ABCDEFGHIJKLMNOPQRST");
    ASSERT_TRUE(packetsReach(1));
    EXPECT_EQ(dlg->m_strReceived.size(), 29990);
    EXPECT_EQ(dlg->m_strReceived, QString::fromLatin1(held.substr(20)) + "ABCDEFGHIJKLMNOPQRST");
    // One that fits drops nothing.
    dlg->m_strReceived = QString::fromLatin1(held.substr(0, 29980));
    sendAll(peer.get(), "0123456789");
    ASSERT_TRUE(packetsReach(2));
    EXPECT_EQ(dlg->m_strReceived, QString::fromLatin1(held.substr(0, 29980)) + "0123456789");
}

TEST_F(ReceiveTest, UrgentMarkersCannotGrowTheTextWithoutEnd)
{
    // The box is filled to exactly the limit first, so every urgent byte arrives into a full box.
    sendAll(peer.get(), std::string(30000, 'q'));
    ASSERT_TRUE(testsupport::waitUntil([&] { return dlg->m_nTotalBytes == 30000; }, 5000));
    for (int i = 0; i < 40; ++i) {
        sendAll(peer.get(), "u", MSG_OOB);
        // Each urgent byte adds a marked block ending in "[OOB >]u[< OOB]", while the byte counter
        // grows by only the one byte, to 30001 + i. Forty rounds show whether the markers pile up
        // past the limit.
        ASSERT_TRUE(testsupport::waitUntil([&] { return dlg->m_strReceived.endsWith("[OOB >]u[< OOB]") && dlg->m_nTotalBytes == std::uint32_t(30001 + i); }, 5000));
        // After each marked byte the text may pass the limit by at most 14 characters, however
        // many rounds have run.
        EXPECT_LE(dlg->m_strReceived.size(), 30000 + 14);
    }
}

TEST_F(ReceiveTest, PeerCloseChangesNothing)
{
    sendAll(peer.get(), "bye");
    ASSERT_TRUE(packetsReach(1));
    // Closing the peer's end gives the dialog's socket end-of-file. The test expects no box,
    // Destroy still enabled and the received text kept.
    peer.reset();
    QTest::qWait(200);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(enabled(IdDestroySocket));
    EXPECT_EQ(shown(IdReceived), "bye");
}

// ---------------------------------------------------------------------------------------------
// Datagrams.

class DatagramTest : public WorkbenchTest {
protected:
    void SetUp() override
    {
        WorkbenchTest::SetUp();
        // The dialog's socket is UDP on a system-chosen port; peer is a separate bound UDP socket
        // that sends to it.
        port = createSocket(true);
        std::uint16_t peerPort = 0;
        peer = boundSocket(SOCK_DGRAM, peerPort);
        to = loopback(port);
    }
    // Sends the bytes as one datagram. The result of sendto is not checked, so a failed send shows
    // only as a later wait timing out.
    void sendDatagram(const std::string& bytes)
    {
        ::sendto(peer.get(), bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    std::uint16_t port = 0;
    Fd peer;
    sockaddr_in to{};
};

TEST_F(DatagramTest, OversizedDatagramIsAReceiveFailure)
{
    // 2000 bytes are more than one 1024-byte read takes, so the read fails. The box is owned by
    // the dialog, and nothing is counted or shown.
    sendDatagram(std::string(2000, 'd'));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !boxes.empty(); }, 5000));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Can't receive from socket");
    EXPECT_EQ(boxes[0].text, "The socket is of type UDP, and the datagram is larger than the maximum supported by "
                             "the Windows Sockets implementation.");
    EXPECT_EQ(boxes[0].owner, dlg.get());
    EXPECT_EQ(text(IdPackets), "0");
    EXPECT_EQ(shown(IdReceived), "");
}

// Runs the same test with each listed code left as the last error before the empty datagram
// arrives.
class EmptyDatagram : public DatagramTest, public ::testing::WithParamInterface<net::WsaError> {};

TEST_P(EmptyDatagram, IsAPacketOfNoBytesWhateverErrorCameBefore)
{
    // A first datagram sets the counters to 1, 3 and 3, so the empty one visibly changes only the
    // packet count and the last-packet size.
    sendDatagram("abc");
    ASSERT_TRUE(testsupport::waitUntil([&] { return dlg->m_nPackets == 1; }, 5000));
    click(IdRawView);
    net::setLastError(GetParam()); // left over by an earlier call
    sendDatagram("");
    ASSERT_TRUE(testsupport::waitUntil([&] { return dlg->m_nPackets == 2; }, 5000));
    EXPECT_EQ(shown(IdPackets), "2");
    EXPECT_EQ(text(IdLastPacket), "0");
    EXPECT_EQ(text(IdBytes), "3");
    EXPECT_EQ(text(IdReceived), "abc");
    // The raw view shows the empty packet as empty text.
    EXPECT_EQ(rawShown(), "");
    QTest::qWait(50);
    // The short wait gives any delayed report time to appear; none may, so the stale code is not
    // reported for a zero-length read.
    EXPECT_TRUE(boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(StaleCodes, EmptyDatagram,
                         ::testing::Values(net::WsaError::None, net::WsaError::MessageSize,
                                           net::WsaError::WouldBlock));

TEST_F(DatagramTest, FailedReadStillWritesTheReceiveSide)
{
    // What the fields hold is on screen after a failed read too, and nothing else is written.
    sendDatagram("abc");
    ASSERT_TRUE(testsupport::waitUntil([&] { return shown(IdReceived) == "abc"; }, 5000));
    QTest::keyClicks(w(IdSendData), "typed");
    // The fields are written directly, without refreshing the controls, so a later refresh becomes
    // visible: after the failed read the controls show "held", 7, 8 and 9.
    dlg->m_strReceived = "held";
    dlg->m_strPackets = "7";
    dlg->m_strBytes = "8";
    dlg->m_strLastPacket = "9";
    sendDatagram(std::string(2000, 'd'));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !boxes.empty(); }, 5000));
    EXPECT_EQ(boxes[0].caption, "Can't receive from socket");
    ASSERT_TRUE(testsupport::waitUntil([&] { return text(IdReceived) == "held"; }, 5000));
    EXPECT_EQ(text(IdPackets), "7");
    EXPECT_EQ(text(IdBytes), "8");
    EXPECT_EQ(text(IdLastPacket), "9");
    // The send box keeps its typed text, so the refresh covers only the receive side, and the
    // packet count stays at 1.
    EXPECT_EQ(text(IdSendData), "typed");
    EXPECT_EQ(dlg->m_nPackets, 1u);
}

TEST_F(DatagramTest, KeysTypedWhilePacketsArriveAreKept)
{
    QTest::keyClicks(w(IdSendData), "old");
    sendDatagram("data");
    // Waiting on the socket and calling the handler directly puts the packet between two
    // keystrokes at a known point.
    ASSERT_TRUE(readable(dlg->socket()->handle(), 5000));
    dlg->OnSocketData(false);
    ASSERT_EQ(dlg->m_nPackets, 1u);
    QTest::keyClicks(w(IdSendData), "z");
    EXPECT_EQ(text(IdSendData), "oldz");
    EXPECT_EQ(shown(IdReceived), "data");
    EXPECT_EQ(text(IdSendData), "oldz");
}

TEST_F(DatagramTest, LatinOneOnTheWireBothWays)
{
    typeAddress(IdRemoteAddress, "127.0.0.1");
    // The dialog's UDP socket connects to the peer's bound port, so Send has a destination.
    type(IdRemotePort, QString::number(boundPort(peer.get())));
    click(IdConnect);
    // Typed characters of the Latin-1 range go out as one byte each.
    w(IdSendData)->setFocus();
    // sendKeyEvent with the character's code and text types each character as a keyboard would; é,
    // £ and ÿ are U+00E9, U+00A3 and U+00FF.
    for (const QChar ch : QString::fromUtf8("é£ÿ")) // keys of a Latin-1 keyboard, with their text
        QTest::sendKeyEvent(QTest::Click, w(IdSendData), Qt::Key(ch.unicode()), QString(ch), Qt::NoModifier);
    click(IdSend);
    // Each character leaves as its single Latin-1 byte, three bytes in all.
    EXPECT_EQ(receiveAtLeast(peer.get(), 3), std::string("\xE9\xA3\xFF"));
    // And arriving bytes show as those characters.
    sendDatagram("\xE9\xA3\xFF");
    ASSERT_TRUE(testsupport::waitUntil([&] { return dlg->m_nPackets == 1; }, 5000));
    EXPECT_EQ(shown(IdReceived), QString::fromUtf8("é£ÿ"));
    EXPECT_EQ(text(IdBytes), "3");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(DatagramTest, EachDatagramIsOnePacket)
{
    sendDatagram("one");
    // "one" and the 1024 bytes arrive as two packets: last packet 1024 and 3 + 1024 = 1027 bytes
    // in all.
    sendDatagram(std::string(1024, 'k'));
    ASSERT_TRUE(testsupport::waitUntil([&] { return dlg->m_nPackets == 2; }, 5000));
    EXPECT_EQ(shown(IdLastPacket), "1024");
    EXPECT_EQ(text(IdBytes), "1027");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(DatagramTest, CountersWrapAt32Bits)
{
    // The counters start at their top values: 0xFFFFFFFF + 1 wraps to 0 packets, 0xFFFFFFFE + 3
    // wraps to 1 byte, and last packet shows 3.
    dlg->m_nPackets = 0xFFFFFFFFu;
    dlg->m_nTotalBytes = 0xFFFFFFFEu;
    sendDatagram("abc");
    ASSERT_TRUE(testsupport::waitUntil([&] { return dlg->m_nPackets == 0; }, 5000));
    EXPECT_EQ(shown(IdPackets), "0");
    EXPECT_EQ(text(IdBytes), "1");
    EXPECT_EQ(text(IdLastPacket), "3");
}

TEST_F(DatagramTest, SendGoesToTheRecordedPeer)
{
    typeAddress(IdRemoteAddress, "127.0.0.1");
    type(IdRemotePort, QString::number(boundPort(peer.get())));
    click(IdConnect);
    // The UDP connect enables Send by itself, with no completion notification to wait for.
    ASSERT_TRUE(enabled(IdSend));
    QTest::keyClicks(w(IdSendData), "dgram");
    click(IdSend);
    EXPECT_EQ(receiveAtLeast(peer.get(), 5), "dgram");
    EXPECT_TRUE(boxes.empty());
}

// ---------------------------------------------------------------------------------------------
// Sending.

TEST_F(ReceiveTest, SendsTheTextExactlyWithCarriageReturnLineFeed)
{
    QTest::keyClicks(w(IdSendData), "hi");
    // Return in the send box inserts a line break, which goes out as CR LF: "hi", CR, LF and
    // "there" make 9 bytes.
    QTest::keyClick(w(IdSendData), Qt::Key_Return);
    QTest::keyClicks(w(IdSendData), "there");
    click(IdSend);
    EXPECT_EQ(receiveAtLeast(peer.get(), 9), "hi\r\nthere");
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(text(IdSendData), "hi\r\nthere"); // the send box keeps its text
}

TEST_F(ReceiveTest, EmptySendBoxSendsNothingAndShowsNothing)
{
    // With the box empty, the click sends nothing: the peer has nothing to read after 100 ms, and
    // no box appears.
    click(IdSend);
    QTest::qWait(100);
    EXPECT_FALSE(readable(peer.get()));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ReceiveTest, DontRouteAndOutOfBandReachThePeer)
{
    QTest::keyClicks(w(IdSendData), "routed");
    // Don't-route is applied to the send, and on loopback the data still arrives.
    click(IdDontRoute);
    click(IdSend);
    EXPECT_EQ(receiveAtLeast(peer.get(), 6), "routed");

    // Clear Send empties the box, so the urgent send is the single byte "u".
    click(IdClearSend);
    EXPECT_EQ(text(IdSendData), "");
    QTest::keyClicks(w(IdSendData), "u");
    click(IdOutOfBand);
    click(IdSend);
    // POLLPRI reports urgent data waiting at the peer, which recv with MSG_OOB then reads as one
    // byte.
    ASSERT_TRUE(testsupport::waitUntil([&] { return readable(peer.get(), 0, POLLPRI); }, 5000));
    char urgent = 0;
    EXPECT_EQ(::recv(peer.get(), &urgent, 1, MSG_OOB), 1);
    EXPECT_EQ(urgent, 'u');
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ReceiveTest, ShortSendIsReportedAsWouldBlock)
{
    // Small buffers on both sides and a peer that does not read. The socket's buffers are empty,
    // so the one send takes part of the text and cannot fail: the report is the short send's own.
    int small = 4096;
    ::setsockopt(dlg->socket()->handle(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ::setsockopt(peer.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    // The 100000-byte text is far more than the small buffers hold; setText puts it in the box
    // without typing it.
    const QString chunk(100000, QLatin1Char('s'));
    dlg->setText(IdSendData, chunk);
    click(IdSend);
    // The short send is reported as one would-block box owned by the dialog, while the peer gets
    // some of the text but not all of it.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Can't send to socket");
    EXPECT_EQ(boxes[0].text, "The socket is marked as nonblocking and the requested operation would block.");
    EXPECT_EQ(boxes[0].owner, dlg.get());
    const std::string got = receiveAtLeast(peer.get(), std::size_t(-1), 500);
    EXPECT_GT(got.size(), 0u);
    EXPECT_LT(got.size(), std::size_t(chunk.size()));
}

TEST_F(ReceiveTest, OutOfBandOnUdpIsReported)
{
    // A datagram socket cannot send urgent data.
    click(IdDestroySocket);
    createSocket(true);
    typeAddress(IdRemoteAddress, "127.0.0.1");
    type(IdRemotePort, "9");
    click(IdConnect);
    QTest::keyClicks(w(IdSendData), "x");
    click(IdOutOfBand);
    click(IdSend);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Can't send to socket");
    EXPECT_EQ(boxes[0].text, "Out of band was specified, but the socket is not of type TCP.");
}

} // namespace
