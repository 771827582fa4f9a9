// The main dialog as a user meets it: start state, data exchange, the socket buttons through a
// session, the window menu, and the session's reports against real loopback peers.
#include "tests/workbench/session_fixture.h"
#include "tests/support/wait.h"

#include <QApplication>
#include <QMenu>

#include <fcntl.h>

using namespace tessivo;
using namespace wbtest;

namespace {

TEST_F(WorkbenchTest, StartsWithItsBuiltInValues)
{
    EXPECT_EQ(dlg->windowTitle(), "Tessivo");
    EXPECT_EQ(text(IdLocalAddress), "127.0.0.1");
    EXPECT_TRUE(dlg->control<ui::IpAddressEdit>(IdRemoteAddress)->isBlank());
    EXPECT_EQ(text(IdLocalPort), "0");
    EXPECT_EQ(text(IdRemotePort), "0");
    EXPECT_TRUE(checked(IdTcp));
    EXPECT_FALSE(checked(IdUdp));
    for (int id : {IdPackets, IdBytes, IdLastPacket})
        EXPECT_EQ(text(id), "0") << id;
    EXPECT_EQ(text(IdSendData), "");
    EXPECT_EQ(text(IdReceived), "");
    for (int id : {IdDontRoute, IdOutOfBand, IdBlocking, IdKeepAlive, IdNoDelay, IdRawView})
        EXPECT_FALSE(checked(id)) << id;

    EXPECT_TRUE(enabled(IdCreateSocket));
    EXPECT_FALSE(enabled(IdDestroySocket));
    EXPECT_FALSE(enabled(IdConnect));
    EXPECT_FALSE(enabled(IdSend));
    // These controls, cancel included, are enabled while no socket exists.
    for (int id : std::initializer_list<int>{IdLocalAddress, IdLocalPort, IdTcp, IdUdp, IdRemoteAddress, IdRemotePort, IdSendData, IdDontRoute,
                   IdOutOfBand, IdBlocking, IdKeepAlive, IdNoDelay, IdClearReceived, IdClearSend, IdRawView, IdAbout,
                   IdSystemInfo, IdResolver, IdHelp, int(ui::IDCANCEL)})
        EXPECT_TRUE(enabled(id)) << id;

    EXPECT_FALSE(dlg->windowIcon().isNull());
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(dlg->m_nSocketType, 0); // taken from the radio buttons at the first save
}

TEST_F(WorkbenchTest, WindowMenuEndsWithTheAboutItemAndGreysSizeAndMaximize)
{
    ui::SystemMenu& menu = dlg->systemMenu();
    // The last two items are an entry with empty text and id 0, then the About item with id 16.
    // Items 2 and 4 are greyed, while 1, 3 and the About item are not.
    const int n = menu.count();
    ASSERT_GE(n, 2);
    EXPECT_EQ(menu.textAt(n - 2), "");
    EXPECT_EQ(menu.idAt(n - 2), 0u);
    EXPECT_EQ(menu.textAt(n - 1), "&About Tessivo...");
    EXPECT_EQ(menu.idAt(n - 1), 16u);
    EXPECT_TRUE(menu.isGreyed(2));
    EXPECT_TRUE(menu.isGreyed(4));
    EXPECT_FALSE(menu.isGreyed(1));
    EXPECT_FALSE(menu.isGreyed(3));
    EXPECT_FALSE(menu.isGreyed(n - 1));
}

TEST_F(WorkbenchTest, EveryControlIsFoundByItsId)
{
    // Every non-static template control needs a widget whose object name and accessible
    // description are its decimal id. Statics are skipped because they all share ui::kStatic.
    for (const ui::ControlTemplate& c : kMainDialog.controls) {
        if (c.id == ui::kStatic)
            continue;
        QWidget* found = dlg->findChild<QWidget*>(QString::number(c.id));
        ASSERT_NE(found, nullptr) << c.id;
        EXPECT_EQ(found->accessibleDescription(), QString::number(c.id));
    }
}

// ---------------------------------------------------------------------------------------------
// Data exchange of the port fields: the message, and what the field holds afterwards.

struct PortCase {
    const char* typed;
    const char* message; // nullptr: none
    // Icon of the expected message; None where there is no message.
    ui::MessageIcon icon;
    unsigned stored;     // m_nLocalPort afterwards (it held 4000 before)
};

class LocalPortExchange : public WorkbenchTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(LocalPortExchange, StoresValidPortsAndKeepsTheLastValidValueOtherwise)
{
    // The first save stores 4000 with no box, setting the value that invalid input must leave in
    // place.
    type(IdLocalPort, "4000");
    dlg->SyncControls(true);
    ASSERT_EQ(dlg->m_nLocalPort, 4000u);
    ASSERT_TRUE(boxes.empty());

    type(IdLocalPort, QString::fromLatin1(GetParam().typed));
    dlg->SyncControls(true);
    if (GetParam().message) {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, GetParam().message);
        EXPECT_EQ(boxes[0].caption, "tessivo");
        EXPECT_EQ(boxes[0].icon, GetParam().icon);
        // After a message, focus goes back to the port field so the user can correct it.
        EXPECT_EQ(dlg->focusWidget(), w(IdLocalPort));
    } else {
        EXPECT_TRUE(boxes.empty());
    }
    EXPECT_EQ(dlg->m_nLocalPort, GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, LocalPortExchange,
    ::testing::Values(PortCase{"", "Please enter a positive integer.", ui::MessageIcon::None, 4000},
                      PortCase{"abc", "Please enter a positive integer.", ui::MessageIcon::None, 4000},
                      PortCase{"-1", "Please enter a positive integer.", ui::MessageIcon::None, 4000},
                      PortCase{"99999999999999999999", "Please enter a positive integer.", ui::MessageIcon::None, 4000},
                      PortCase{"65536", "Please enter an integer between 0 and 65535.", ui::MessageIcon::Exclamation,
                               4000},
                      PortCase{"70000", "Please enter an integer between 0 and 65535.", ui::MessageIcon::Exclamation,
                               4000},
                      PortCase{"65535", nullptr, ui::MessageIcon::None, 65535},
                      PortCase{"0", nullptr, ui::MessageIcon::None, 0},
                      PortCase{" 5000", nullptr, ui::MessageIcon::None, 5000}));

TEST_F(WorkbenchTest, ExchangeStopsAtABadRemotePortLeavingLaterFieldsAsTheyWere)
{
    type(IdLocalPort, "1234");
    QTest::keyClicks(w(IdSendData), "typed");
    click(IdDontRoute);
    type(IdRemotePort, "70000");
    // The push-like boxes after the port keep their stored values although the user changed them.
    click(IdKeepAlive);
    ASSERT_TRUE(checked(IdKeepAlive));

    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Please enter an integer between 0 and 65535.");
    EXPECT_EQ(boxes[0].icon, ui::MessageIcon::Exclamation);
    // The option then goes to the socket that exists, which is none.
    EXPECT_EQ(boxes[1].caption, "Can't modify socket option");
    EXPECT_EQ(boxes[1].text, "The descriptor is not a socket.");
    EXPECT_EQ(boxes[1].icon, ui::MessageIcon::Error);
    EXPECT_EQ(boxes[1].owner, dlg.get());

    EXPECT_EQ(dlg->m_nLocalPort, 1234u);
    EXPECT_EQ(dlg->m_strSendData, "typed");
    EXPECT_EQ(dlg->m_bDontRoute, 1);
    EXPECT_EQ(dlg->m_nRemotePort, 0u); // the mend: 70000 is not stored
    // Keep-alive comes after the remote port, so its click is not stored although the box shows it
    // checked.
    EXPECT_EQ(dlg->m_bKeepAlive, 0);
}

TEST_F(WorkbenchTest, EmptyLocalPortReportsAndTheCreateRunsWithTheStoredPort)
{
    // The empty port gives a message, but create still goes ahead with the stored 0.
    type(IdLocalPort, "");
    click(IdCreateSocket);
    ASSERT_GE(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Please enter a positive integer.");
    EXPECT_EQ(boxes.size(), 1u);
    // The stored port was 0, so the system chose one and the field shows it.
    EXPECT_FALSE(enabled(IdCreateSocket));
    ASSERT_TRUE(dlg->socket()->isOpen());
    const auto name = dlg->socket()->getSockName();
    ASSERT_TRUE(bool(name));
    EXPECT_NE(name.value.port, 0);
    // The system-chosen port is written back into the field.
    EXPECT_EQ(text(IdLocalPort), QString::number(name.value.port));
    EXPECT_EQ(name.value.address.toString(), "127.0.0.1");
}

TEST_F(WorkbenchTest, PortAboveTheRangeNeverReachesTheSocketTruncated)
{
    // A free port p and 70000 would have bound 4464; with the mend the last valid value is used.
    std::uint16_t spare = 0;
    { Fd probe = boundSocket(SOCK_STREAM, spare); }
    // The probe socket closed at its brace, leaving a port that was free a moment before; the save
    // stores it as the last valid value.
    type(IdLocalPort, QString::number(spare));
    dlg->SyncControls(true);
    type(IdLocalPort, "70000");
    click(IdCreateSocket);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Please enter an integer between 0 and 65535.");
    ASSERT_TRUE(dlg->socket()->isOpen());
    // The socket binds the stored port, not the 70000 on screen.
    EXPECT_EQ(dlg->socket()->getSockName().value.port, spare);
    // A non-zero port is not written back: the field still shows what the user typed.
    EXPECT_EQ(text(IdLocalPort), "70000");
}

// ---------------------------------------------------------------------------------------------
// The socket buttons through a session.

struct ButtonStates {
    // Expected enabled state of Create, Destroy, Connect and Send.
    bool create, destroy, connect, send;
};

// Checks the four socket buttons against s, tagging each failure with where, so the failing stage
// of a test can be told apart.
void expectButtons(WorkbenchTest* t, CWorkbenchDlg* dlg, ButtonStates s, const char* where)
{
    (void)t;
    EXPECT_EQ(dlg->isEnabled(IdCreateSocket), s.create) << where;
    EXPECT_EQ(dlg->isEnabled(IdDestroySocket), s.destroy) << where;
    EXPECT_EQ(dlg->isEnabled(IdConnect), s.connect) << where;
    EXPECT_EQ(dlg->isEnabled(IdSend), s.send) << where;
}

TEST_F(WorkbenchTest, TcpButtonsFollowCreateConnectAndDestroy)
{
    std::uint16_t port = 0;
    Fd listener = tcpListener(port);
    const std::uint16_t local = createSocket(false);
    EXPECT_NE(local, 0);
    // Open but unconnected: Create is off, Destroy and Connect are on, and Send is still off.
    expectButtons(this, dlg.get(), {false, true, true, false}, "open");

    typeAddress(IdRemoteAddress, "127.0.0.1");
    type(IdRemotePort, QString::number(port));
    click(IdConnect);
    // The connection is under way; its completion message enables Send.
    EXPECT_TRUE(testsupport::waitUntil([&] { return enabled(IdSend); }, 5000));
    expectButtons(this, dlg.get(), {false, true, true, true}, "connected");
    // A readable listener means the connection reached its accept queue.
    EXPECT_TRUE(readable(listener.get(), 1000));
    EXPECT_TRUE(boxes.empty());

    click(IdDestroySocket);
    // Destroy puts all four buttons back to the start state and closes the socket.
    expectButtons(this, dlg.get(), {true, false, false, false}, "destroyed");
    EXPECT_FALSE(dlg->socket()->isOpen());
}

TEST_F(WorkbenchTest, UdpConnectEnablesSendAtOnce)
{
    createSocket(true);
    expectButtons(this, dlg.get(), {false, true, true, false}, "open");
    typeAddress(IdRemoteAddress, "127.0.0.1");
    // Port 9 needs no listener, since a UDP connect only records the peer.
    type(IdRemotePort, "9");
    click(IdConnect);
    expectButtons(this, dlg.get(), {false, true, true, true}, "connected");
    EXPECT_EQ(dlg->socket()->type(), net::SocketType::Datagram);
    click(IdDestroySocket);
    expectButtons(this, dlg.get(), {true, false, false, false}, "destroyed");
}

TEST_F(WorkbenchTest, FixedLocalPortIsKeptAndBoundToLoopbackOnly)
{
    std::uint16_t spare = 0;
    { Fd probe = boundSocket(SOCK_DGRAM, spare); }
    click(IdUdp);
    type(IdLocalPort, QString::number(spare));
    QTest::keyClicks(w(IdSendData), "kept");
    click(IdCreateSocket);
    ASSERT_TRUE(boxes.empty());
    const auto name = dlg->socket()->getSockName();
    EXPECT_EQ(name.value.port, spare);
    EXPECT_EQ(name.value.address.toString(), "127.0.0.1");
    // A fixed port stays as typed, and the send text is not overwritten, since nothing is written
    // back.
    EXPECT_EQ(text(IdLocalPort), QString::number(spare));
    EXPECT_EQ(text(IdSendData), "kept"); // nothing written back
}

TEST_F(WorkbenchTest, TakenPortReportsAddressInUseAndChangesNoButton)
{
    std::uint16_t port = 0;
    // The listener holds the port, so binding it a second time fails.
    Fd holder = tcpListener(port);
    type(IdLocalPort, QString::number(port));
    click(IdCreateSocket);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Can't create socket");
    EXPECT_EQ(boxes[0].text, "The specified address is already in use.");
    EXPECT_EQ(boxes[0].icon, ui::MessageIcon::Error);
    EXPECT_EQ(boxes[0].owner, dlg.get());
    // The buttons stay as they were before the failed create.
    expectButtons(this, dlg.get(), {true, false, false, false}, "after the failure");
}

TEST_F(WorkbenchTest, ConnectToAClosedPortIsReportedByTheSocketAndEnablesSend)
{
    createSocket(false);
    typeAddress(IdRemoteAddress, "127.0.0.1");
    type(IdRemotePort, QString::number(closedPort()));
    click(IdConnect);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !boxes.empty(); }, 5000));
    ASSERT_EQ(boxes.size(), 1u);
    // The refusal arrives later through the socket's own notification, so the box has caption
    // "CMSocket" and no owner, and Send ends up enabled.
    EXPECT_EQ(boxes[0].caption, "CMSocket");
    EXPECT_EQ(boxes[0].text, "The attempt to connect was rejected.");
    EXPECT_EQ(boxes[0].owner, nullptr);
    EXPECT_EQ(boxes[0].icon, ui::MessageIcon::Error);
    EXPECT_TRUE(testsupport::waitUntil([&] { return enabled(IdSend); }, 2000));
}

TEST_F(WorkbenchTest, RefusedThenThePeerListensThenConnectConnectsAtTheFirstTry)
{
    // A port nobody listens on; the same number is reused below for the listener.
    const std::uint16_t port = closedPort();
    createSocket(false);
    typeAddress(IdRemoteAddress, "127.0.0.1");
    type(IdRemotePort, QString::number(port));
    click(IdConnect);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !boxes.empty() && enabled(IdSend); }, 5000));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "The attempt to connect was rejected.");
    boxes.clear();

    // Send now that it is enabled: the socket is not connected.
    QTest::keyClicks(w(IdSendData), "early");
    // Send is enabled after the refusal, but the socket is not connected, so sending fails.
    click(IdSend);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Can't send to socket");
    EXPECT_EQ(boxes[0].text, "The socket is not connected.");
    EXPECT_EQ(boxes[0].owner, dlg.get());
    boxes.clear();

    // The peer starts listening; one click on Connect reaches it.
    Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in at = loopback(port);
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(::listen(listener.get(), 4), 0);
    // One Connect click on the same socket now reaches the listener, with no box.
    click(IdConnect);
    ASSERT_TRUE(testsupport::waitUntil([&] { return readable(listener.get()); }, 5000));
    Fd peer(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    QTest::qWait(100);
    EXPECT_TRUE(boxes.empty());
    // The text typed before the refusal is still in the send box and now reaches the peer.
    click(IdSend);
    EXPECT_EQ(receiveAtLeast(peer.get(), 5), "early");

    // Connect again on the connected socket.
    click(IdConnect);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Can't connect socket");
    EXPECT_EQ(boxes[0].text, "The socket is already connected.");
    EXPECT_EQ(boxes[0].icon, ui::MessageIcon::Error);
    EXPECT_EQ(boxes[0].owner, dlg.get());
    QTest::qWait(100);
    // The 100 ms wait shows that no later notification adds a box.
    EXPECT_EQ(boxes.size(), 1u); // no notification of a new connect follows
    EXPECT_TRUE(enabled(IdSend));
}

TEST_F(WorkbenchTest, DestroyThenCreateOnThePortTheFirstSocketWasGiven)
{
    // Create with port 0, connect, destroy: the port field keeps the chosen port, and the old
    // connection waits in TIME_WAIT on it. Create is the next click and must work.
    for (int round = 0; round < 2; ++round) {
        // connectTcpPeer creates the socket on port 0 and connects it, so the field shows the
        // chosen port.
        Fd peer = connectTcpPeer();
        ASSERT_TRUE(bool(peer)) << round;
        const QString chosen = text(IdLocalPort);
        ASSERT_NE(chosen, "0");
        click(IdDestroySocket);
        EXPECT_EQ(text(IdLocalPort), chosen);
        char c;
        ASSERT_TRUE(readable(peer.get(), 2000));
        // recv returning 0 is end-of-file: destroying the socket closed the connection.
        ASSERT_EQ(::recv(peer.get(), &c, 1, 0), 0);
        peer.reset();
        // Creating on the same port must succeed although the old connection still holds it in
        // TIME_WAIT.
        click(IdCreateSocket);
        EXPECT_TRUE(boxes.empty()) << round << ": " << boxes.front().text.toStdString();
        ASSERT_TRUE(dlg->socket()->isOpen());
        EXPECT_EQ(QString::number(dlg->socket()->getSockName().value.port), chosen);
        click(IdDestroySocket);
        // The port is reset to 0, so the next round gets a fresh port.
        type(IdLocalPort, "0");
    }
}

TEST_F(WorkbenchTest, PortOfALiveSocketStaysInUse)
{
    // Another socket of this program holds the port (the first of two windows, say).
    CMSocket other;
    // Another socket of the same class keeps a live port; creating on it fails as address in use,
    // and Create stays enabled.
    ASSERT_TRUE(other.create(0, net::SocketType::Stream, "127.0.0.1"));
    const std::uint16_t port = other.getSockName().value.port;
    type(IdLocalPort, QString::number(port));
    click(IdCreateSocket);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Can't create socket");
    EXPECT_EQ(boxes[0].text, "The specified address is already in use.");
    EXPECT_TRUE(enabled(IdCreateSocket));
}

TEST_F(WorkbenchTest, UntouchedPeerAddressIsUsedAsAllZerosAndRefused)
{
    // Runs once for UDP and once for TCP. The receiver gives a real port, so the only fault is the
    // untouched address.
    for (bool udp : {true, false}) {
        boxes.clear();
        std::uint16_t spare = 0;
        Fd receiver = boundSocket(udp ? SOCK_DGRAM : SOCK_STREAM, spare);
        createSocket(udp);
        type(IdRemotePort, QString::number(spare));
        click(IdConnect);
        EXPECT_EQ(dlg->m_strRemoteAddr, "0.0.0.0");
        ASSERT_EQ(boxes.size(), 1u) << udp;
        EXPECT_EQ(boxes[0].caption, "Can't connect socket");
        EXPECT_EQ(boxes[0].text, "The specified address is not available from the local machine.");
        EXPECT_FALSE(enabled(IdSend));
        click(IdDestroySocket);
    }
}

// Declared ahead because ConnectFailure's arrange takes a ConnectFailures reference.
class ConnectFailures;

struct ConnectFailure {
    // Case name, printed by PrintTo in test output.
    const char* name;
    std::function<void(ConnectFailures&)> arrange; // leaves a socket ready for one more Connect click
    const char* text;
};

class ConnectFailures : public WorkbenchTest, public ::testing::WithParamInterface<ConnectFailure> {
public:
    // Gives the test access to the fixture's user actions.
    using WorkbenchTest::click;
    using WorkbenchTest::createSocket;
    using WorkbenchTest::type;
    using WorkbenchTest::typeAddress;
    using WorkbenchTest::connectTcpPeer;
    // Holds the peer of the AlreadyConnected case, so the connection lasts for the whole test.
    Fd keep;
};

// gtest's printing hook; it shows only the case name in place of the struct's bytes.
void PrintTo(const ConnectFailure& c, std::ostream* os) { *os << c.name; }

TEST_P(ConnectFailures, AreReportedUnderCantConnectSocket)
{
    GetParam().arrange(*this);
    // Boxes raised while arranging are dropped, so only the final click's report is checked.
    boxes.clear();
    click(IdConnect);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Can't connect socket");
    EXPECT_EQ(boxes[0].text, GetParam().text);
    EXPECT_EQ(boxes[0].icon, ui::MessageIcon::Error);
    EXPECT_EQ(boxes[0].owner, dlg.get());
    // The 50 ms wait shows that no asynchronous report follows the immediate one.
    QTest::qWait(50);
    EXPECT_EQ(boxes.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectFailures,
    ::testing::Values(
        ConnectFailure{"AllZerosTcp",
                       [](ConnectFailures& f) {
                           f.createSocket(false);
                           f.type(IdRemotePort, "9");
                       },
                       "The specified address is not available from the local machine."},
        ConnectFailure{"AllZerosUdp",
                       [](ConnectFailures& f) {
                           f.createSocket(true);
                           f.type(IdRemotePort, "9");
                       },
                       "The specified address is not available from the local machine."},
        ConnectFailure{"BlockingRefused",
                       [](ConnectFailures& f) {
                           f.createSocket(false);
                           // Checking Blocking makes the socket blocking, so the refusal comes
                           // back from the connect call itself and the dialog reports it.
                           f.click(IdBlocking);
                           f.typeAddress(IdRemoteAddress, "127.0.0.1");
                           f.type(IdRemotePort, QString::number(closedPort()));
                       },
                       "The attempt to connect was rejected."},
        ConnectFailure{"AlreadyConnected",
                       [](ConnectFailures& f) {
                           // Storing the peer in keep keeps it alive after the lambda returns.
                           f.keep = f.connectTcpPeer();
                       },
                       "The socket is already connected."}));

struct OptionCase {
    int id;
    // Caption expected on the failure box for this option.
    const char* caption;
};

class OptionWithoutSocket : public WorkbenchTest, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(OptionWithoutSocket, ReportsThatThereIsNoSocket)
{
    // With no socket, each option click fails with "not a socket".
    click(GetParam().id);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, GetParam().caption);
    EXPECT_EQ(boxes[0].text, "The descriptor is not a socket.");
    EXPECT_EQ(boxes[0].owner, dlg.get());
    EXPECT_TRUE(checked(GetParam().id)); // the box keeps its new state
}

INSTANTIATE_TEST_SUITE_P(Boxes, OptionWithoutSocket,
                         ::testing::Values(OptionCase{IdBlocking, "Can't IOCtl to socket"},
                                           OptionCase{IdKeepAlive, "Can't modify socket option"},
                                           OptionCase{IdNoDelay, "Can't modify socket option"}));

TEST_F(WorkbenchTest, OptionsActOnTheOpenSocket)
{
    Fd peer = connectTcpPeer();
    ASSERT_TRUE(bool(peer));
    click(IdKeepAlive);
    click(IdNoDelay);
    click(IdBlocking);
    EXPECT_TRUE(boxes.empty());
    int value = 0;
    socklen_t len = sizeof value;
    ::getsockopt(dlg->socket()->handle(), SOL_SOCKET, SO_KEEPALIVE, &value, &len);
    // Keep-alive read back from the socket is on.
    EXPECT_EQ(value, 1);
    ::getsockopt(dlg->socket()->handle(), IPPROTO_TCP, 1 /* TCP_NODELAY */, &value, &len);
    EXPECT_EQ(value, 1);
    // The box checked means blocking: FIONBIO with 0.
    EXPECT_EQ(::fcntl(dlg->socket()->handle(), F_GETFL) & O_NONBLOCK, 0);
    click(IdBlocking); // back to non-blocking
    EXPECT_FALSE(checked(IdBlocking));
    EXPECT_NE(::fcntl(dlg->socket()->handle(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_TRUE(boxes.empty());
    // Destroy leaves the option boxes as they were.
    click(IdDestroySocket);
    // Destroy leaves the option boxes checked.
    EXPECT_TRUE(checked(IdKeepAlive));
    EXPECT_TRUE(checked(IdNoDelay));
}

TEST_F(WorkbenchTest, DestroyEmptiesTheReceiveBoxButKeepsTheCounters)
{
    Fd peer = connectTcpPeer();
    ASSERT_TRUE(bool(peer));
    sendAll(peer.get(), "hello");
    ASSERT_TRUE(testsupport::waitUntil([&] { return shown(IdReceived) == "hello"; }, 5000));
    QTest::keyClicks(w(IdSendData), "unsent");
    click(IdDestroySocket);
    // Destroy clears the received text but keeps the counters at 1, 5 and 5.
    EXPECT_EQ(text(IdReceived), "");
    EXPECT_EQ(text(IdPackets), "1");
    EXPECT_EQ(text(IdBytes), "5");
    EXPECT_EQ(text(IdLastPacket), "5");
    EXPECT_EQ(text(IdSendData), ""); // no save before this load
    EXPECT_TRUE(boxes.empty());
}

TEST_F(WorkbenchTest, PacketsLeaveEveryControlButTheReceiveSideAsTheUserHasIt)
{
    // UDP socket that the peer below floods with datagrams.
    const std::uint16_t port = createSocket(true);
    std::uint16_t peerPort = 0;
    Fd peer = boundSocket(SOCK_DGRAM, peerPort);
    const sockaddr_in to = loopback(port);

    // Half-typed, never saved by a button: the send text, both port fields, the two send boxes.
    QTest::keyClicks(w(IdSendData), "half-typ");
    click(IdDontRoute);
    click(IdOutOfBand);
    type(IdRemotePort, "77");
    type(IdLocalPort, "4321");
    typeAddress(IdRemoteAddress, "10.1.2.3");
    w(IdSendData)->setFocus();
    // 1000 datagrams "p0" to "p9" of 2 bytes each. A digit is typed after every 100, so the box
    // ends as "half-typ0123456789".
    for (int i = 0; i < 1000; ++i) {
        const std::string datagram = "p" + std::to_string(i % 10);
        ::sendto(peer.get(), datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        if (i % 100 == 99) // a user keeps typing between the packets
            QTest::keyClicks(w(IdSendData), QString::number(i / 100));
        // Waiting after every 50 datagrams means no more than 50 are ever outstanding.
        if (i % 50 == 49)
            ASSERT_TRUE(testsupport::waitUntil([&] { return dlg->m_nPackets == std::uint32_t(i + 1); }, 5000)) << i;
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return shown(IdPackets) == "1000"; }, 5000));
    EXPECT_EQ(text(IdSendData), "half-typ0123456789");
    EXPECT_TRUE(checked(IdDontRoute));
    EXPECT_TRUE(checked(IdOutOfBand));
    EXPECT_EQ(text(IdRemotePort), "77");
    EXPECT_EQ(text(IdLocalPort), "4321");
    EXPECT_EQ(text(IdRemoteAddress), "10.1.2.3");
    // 1000 × 2 = 2000 bytes; the last datagram, i = 999, is "p9", 2 bytes long.
    EXPECT_EQ(text(IdBytes), "2000");
    EXPECT_EQ(text(IdLastPacket), "2");
    EXPECT_TRUE(shown(IdReceived).endsWith("p7p8p9"));
    EXPECT_TRUE(boxes.empty());
    // The fields still hold what the last button stored; Send then takes the typed text.
    EXPECT_EQ(dlg->m_strSendData, "");
    // Don't-route was clicked but never saved, so the stored flag is still 0.
    EXPECT_EQ(dlg->m_bDontRoute, 0);
}

TEST_F(WorkbenchTest, RawViewToggleTwiceLeavesNoViewAndTheBoxUnchecked)
{
    click(IdRawView);
    // The first click creates and shows the raw view, titled and empty.
    ASSERT_NE(dlg->rawView(), nullptr);
    EXPECT_TRUE(dlg->rawView()->isVisible());
    EXPECT_EQ(dlg->rawView()->windowTitle(), "RAW Packet Data");
    EXPECT_EQ(dlg->rawView()->text(IdRawText), "");
    EXPECT_TRUE(checked(IdRawView));
    // The cancel key does not close it behind the box's back.
    QTest::keyClick(dlg->rawView(), Qt::Key_Escape);
    // Escape leaves the raw view visible, so only the box can close it.
    EXPECT_TRUE(dlg->rawView()->isVisible());
    click(IdRawView);
    // The second click destroys the view and unchecks the box, and no raw-view child remains.
    EXPECT_EQ(dlg->rawView(), nullptr);
    EXPECT_FALSE(checked(IdRawView));
    EXPECT_EQ(dlg->findChildren<CRawPacketDlg*>().size(), 0);
}

TEST_F(WorkbenchTest, EscapeEndsTheDialogClosingTheSocketAndTheRawView)
{
    Fd peer = connectTcpPeer();
    ASSERT_TRUE(bool(peer));
    click(IdRawView);
    ASSERT_NE(dlg->rawView(), nullptr);
    // Escape on the main dialog ends it with result 2, destroys the raw view and closes the
    // socket.
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), 2);
    EXPECT_EQ(dlg->rawView(), nullptr);
    // The peer sees the connection end.
    ASSERT_TRUE(readable(peer.get(), 2000));
    char c;
    // The peer reads end-of-file.
    EXPECT_EQ(::recv(peer.get(), &c, 1, 0), 0);
}

TEST_F(WorkbenchTest, ExitButtonEndsTheDialog)
{
    // Button id 2 ends the dialog with the same result as Escape.
    click(2);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), 2);
}

} // namespace
