// The network cards, the limited broadcast out of every card and the card a datagram arrived on, in
// a network of the test's own shaped like a desktop's: card txa0 on 192.168.0.0/24 with the default
// route through the gateway 192.168.0.1, card txb0 on 10.1.0.0/24 and 10.2.0.0/24 (two addresses), a
// card txd0 that is down, and behind txa0 and txb0 a host each (their own namespaces) listening.
#include "platform/net/netcards.h"
#include "tests/support/netns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using net::Endpoint;
using net::Ipv4Address;
using net::Socket;
using net::SocketType;
using net::WsaError;

constexpr std::uint16_t kPort = 5050;
const Ipv4Address kCardA{{192, 168, 0, 10}};
const Ipv4Address kHostA{{192, 168, 0, 125}};
const Ipv4Address kCardB{{10, 1, 0, 10}};
const Ipv4Address kCardB2{{10, 2, 0, 10}};
const Ipv4Address kHostB{{10, 1, 0, 20}};

using testsupport::InNetwork;

const std::string kTag = std::to_string(::getpid());
const std::string kHostANs = "txcards-a-" + kTag;
const std::string kHostBNs = "txcards-b-" + kTag;
const std::string kBareNs = "txcards-lo-" + kTag;

class CardsNetwork : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_EQ(testsupport::enterNewNetwork(), "");
        const std::vector<std::vector<std::string>> steps = {
            {"ip", "netns", "add", kHostANs},
            {"ip", "netns", "add", kHostBNs},
            {"ip", "netns", "add", kBareNs},
            {"ip", "-n", kHostANs, "link", "set", "lo", "up"},
            {"ip", "-n", kHostBNs, "link", "set", "lo", "up"},
            {"ip", "-n", kBareNs, "link", "set", "lo", "up"},
            {"ip", "link", "add", "txa0", "type", "veth", "peer", "name", "txa1", "netns", kHostANs},
            {"ip", "link", "add", "txb0", "type", "veth", "peer", "name", "txb1", "netns", kHostBNs},
            {"ip", "link", "add", "txd0", "type", "veth", "peer", "name", "txd1"},
            {"ip", "addr", "add", "192.168.0.10/24", "dev", "txa0"},
            {"ip", "addr", "add", "10.1.0.10/24", "dev", "txb0"},
            {"ip", "addr", "add", "10.2.0.10/24", "dev", "txb0"},
            {"ip", "addr", "add", "172.16.0.10/24", "dev", "txd0"},
            {"ip", "-n", kHostANs, "addr", "add", "192.168.0.125/24", "dev", "txa1"},
            {"ip", "-n", kHostBNs, "addr", "add", "10.1.0.20/24", "dev", "txb1"},
            {"ip", "link", "set", "txa0", "up"},
            {"ip", "link", "set", "txb0", "up"},
            {"ip", "-n", kHostANs, "link", "set", "txa1", "up"},
            {"ip", "-n", kHostBNs, "link", "set", "txb1", "up"},
            {"ip", "route", "add", "default", "via", "192.168.0.1", "dev", "txa0"},
        };
        ASSERT_EQ(testsupport::runCommands(steps), "");
    }
    void TearDown() override
    {
        for (const std::string& ns : {kHostANs, kHostBNs, kBareNs})
            testsupport::runCommand({"ip", "netns", "delete", ns});
    }
};

[[maybe_unused]] auto* const cardsNetwork = ::testing::AddGlobalTestEnvironment(new CardsNetwork);

Socket datagramSocket(std::uint16_t port = 0)
{
    auto created = Socket::create(SocketType::Datagram);
    EXPECT_TRUE(created);
    Socket s = std::move(created.value);
    EXPECT_TRUE(s.setOption(net::SocketOption::Broadcast, 1));
    EXPECT_TRUE(s.bind({Ipv4Address::any(), port}));
    return s;
}

// A listener on a host behind one of the cards.
Socket listenerIn(const std::string& ns)
{
    const InNetwork inside(ns);
    EXPECT_TRUE(inside.ok()) << ns;
    return datagramSocket(kPort);
}

struct Datagram {
    std::string text;
    Endpoint from;
};

// Every datagram that arrives within the time.
std::vector<Datagram> drain(Socket& s, int waitMs = 300)
{
    std::vector<Datagram> got;
    pollfd p{s.handle(), POLLIN, 0};
    while (::poll(&p, 1, waitMs) == 1) {
        char buffer[256];
        Endpoint from;
        const auto read = s.recvFrom(buffer, sizeof buffer, &from);
        if (!read)
            break;
        got.push_back({std::string(buffer, read.value), from});
        waitMs = 100; // the copies come together; after the first, wait less for the rest
    }
    return got;
}

bool waitReadable(const Socket& s, int timeoutMs = 3000)
{
    pollfd p{s.handle(), POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) == 1;
}

const net::NetworkCard* findCard(const std::vector<net::NetworkCard>& cards, const std::string& name,
                                 const Ipv4Address& address)
{
    const auto it = std::find_if(cards.begin(), cards.end(),
                                 [&](const net::NetworkCard& c) { return c.name == name && c.address == address; });
    return it == cards.end() ? nullptr : &*it;
}

TEST(NetworkCards, ListsEveryAddressOfTheCardsThatAreUp)
{
    const auto cards = net::networkCards();
    const auto* lo = findCard(cards, "lo", Ipv4Address::loopback());
    ASSERT_NE(lo, nullptr);
    EXPECT_TRUE(lo->loopback);
    EXPECT_FALSE(lo->canBroadcast);
    EXPECT_EQ(lo->netmask, (Ipv4Address{{255, 0, 0, 0}}));

    const auto* a = findCard(cards, "txa0", kCardA);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->index, ::if_nametoindex("txa0"));
    EXPECT_EQ(a->netmask, (Ipv4Address{{255, 255, 255, 0}}));
    EXPECT_TRUE(a->canBroadcast);
    EXPECT_FALSE(a->loopback);

    // A card with two addresses is listed once for each, under the same index.
    const auto* b1 = findCard(cards, "txb0", kCardB);
    const auto* b2 = findCard(cards, "txb0", kCardB2);
    ASSERT_NE(b1, nullptr);
    ASSERT_NE(b2, nullptr);
    EXPECT_EQ(b1->index, b2->index);

    // A card that is down is not listed.
    EXPECT_TRUE(std::none_of(cards.begin(), cards.end(), [](const net::NetworkCard& c) { return c.name == "txd0"; }));
    EXPECT_EQ(cards.size(), 4u);
}

// What makes a plain limited broadcast useless on such a host. NOTE: Linux has no route on which a
// datagram to 255.255.255.255 may stay on the local segment here (the default route is the gateway's),
// so the don't-route flag makes the send fail; without the flag the datagram leaves by the default
// route's card alone, and only with the broadcast option set.
TEST(NetworkCards, APlainLimitedBroadcastFailsWithTheDontRouteFlagAndOtherwiseReachesOneCard)
{
    Socket hostA = listenerIn(kHostANs);
    Socket hostB = listenerIn(kHostBNs);
    auto created = Socket::create(SocketType::Datagram);
    ASSERT_TRUE(created);
    Socket tx = std::move(created.value);
    ASSERT_TRUE(tx.bind({Ipv4Address::any(), 0}));
    const Endpoint everyone{Ipv4Address::broadcast(), kPort};

    EXPECT_EQ(net::toInt(tx.sendTo("probe", 5, everyone).error), 10013);
    ASSERT_TRUE(tx.setOption(net::SocketOption::Broadcast, 1));
    EXPECT_EQ(net::toInt(tx.sendTo("probe", 5, everyone, net::MsgDontRoute).error), 10051);
    ASSERT_TRUE(tx.sendTo("probe", 5, everyone));
    EXPECT_EQ(drain(hostA).size(), 1u);
    EXPECT_TRUE(drain(hostB, 100).empty());
}

TEST(NetworkCards, ABroadcastGoesOutOfEveryCardOnceFromThatCardsAddress)
{
    Socket hostA = listenerIn(kHostANs);
    Socket hostB = listenerIn(kHostBNs);
    Socket tx = datagramSocket();
    const std::uint16_t txPort = tx.boundName().value.port;

    const auto sent = net::broadcastOnEveryCard(tx, "probe", 5, kPort);
    ASSERT_TRUE(sent) << net::toInt(sent.error);
    EXPECT_EQ(sent.value, 2u); // txa0 and txb0; not lo, not the card that is down

    const auto atA = drain(hostA);
    ASSERT_EQ(atA.size(), 1u);
    EXPECT_EQ(atA[0].text, "probe");
    EXPECT_EQ(atA[0].from, (Endpoint{kCardA, txPort}));
    // One copy for the card with two addresses, from its first one.
    const auto atB = drain(hostB);
    ASSERT_EQ(atB.size(), 1u);
    EXPECT_EQ(atB[0].from, (Endpoint{kCardB, txPort}));
}

TEST(NetworkCards, OnlyTheNamedCardsSendAndANamedCardThatCannotSendsNothingElsewhere)
{
    Socket hostA = listenerIn(kHostANs);
    Socket hostB = listenerIn(kHostBNs);
    Socket tx = datagramSocket();

    const auto onlyB = net::broadcastOnEveryCard(tx, "b", 1, kPort, {"txb0"});
    ASSERT_TRUE(onlyB);
    EXPECT_EQ(onlyB.value, 1u);
    EXPECT_EQ(drain(hostB).size(), 1u);
    EXPECT_TRUE(drain(hostA, 100).empty());

    for (const char* name : {"txd0", "lo", "nosuchcard"}) {
        const auto none = net::broadcastOnEveryCard(tx, "x", 1, kPort, {name});
        EXPECT_EQ(none.value, 0u) << name;
        EXPECT_EQ(none.error, WsaError::NetworkDown) << name;
    }
    EXPECT_TRUE(drain(hostA, 100).empty());
    EXPECT_TRUE(drain(hostB, 100).empty());
}

TEST(NetworkCards, ASocketWithoutTheBroadcastOptionIsRefusedOnEveryCard)
{
    auto created = Socket::create(SocketType::Datagram);
    ASSERT_TRUE(created);
    Socket tx = std::move(created.value);
    ASSERT_TRUE(tx.bind({Ipv4Address::any(), 0}));
    const auto sent = net::broadcastOnEveryCard(tx, "probe", 5, kPort);
    EXPECT_EQ(sent.value, 0u);
    EXPECT_EQ(sent.error, WsaError::Access);
    EXPECT_EQ(net::lastError(), WsaError::Access);

    Socket none;
    EXPECT_EQ(net::broadcastOnEveryCard(none, "probe", 5, kPort).error, WsaError::NotSocket);
}

TEST(NetworkCards, AnAnswerTellsTheAddressOfTheCardItCameTo)
{
    Socket hostA = listenerIn(kHostANs);
    Socket hostB = listenerIn(kHostBNs);
    Socket tx = datagramSocket();
    ASSERT_TRUE(net::reportArrivals(tx));
    const std::uint16_t txPort = tx.boundName().value.port;
    ASSERT_EQ(net::broadcastOnEveryCard(tx, "probe", 5, kPort).value, 2u);
    ASSERT_EQ(drain(hostA).size(), 1u);
    ASSERT_EQ(drain(hostB).size(), 1u);

    // Host A answers its sender directly.
    ASSERT_TRUE(hostA.sendTo("from a", 6, {kCardA, txPort}));
    ASSERT_TRUE(waitReadable(tx));
    char buffer[64];
    Endpoint from;
    net::Arrival arrival;
    auto got = net::recvFromWithArrival(tx, buffer, sizeof buffer, &from, &arrival);
    ASSERT_TRUE(got);
    EXPECT_EQ(std::string(buffer, got.value), "from a");
    EXPECT_EQ(from, (Endpoint{kHostA, kPort}));
    EXPECT_EQ(arrival.localAddress, kCardA);
    EXPECT_EQ(arrival.cardIndex, ::if_nametoindex("txa0"));

    // Host B answers to everyone on its network: the card's own address on that network.
    ASSERT_TRUE(hostB.sendTo("from b", 6, {Ipv4Address{{10, 1, 0, 255}}, txPort}));
    ASSERT_TRUE(waitReadable(tx));
    arrival = {};
    got = net::recvFromWithArrival(tx, buffer, sizeof buffer, &from, &arrival);
    ASSERT_TRUE(got);
    EXPECT_EQ(from, (Endpoint{kHostB, kPort}));
    EXPECT_EQ(arrival.localAddress, kCardB);
    EXPECT_EQ(arrival.cardIndex, ::if_nametoindex("txb0"));
}

TEST(NetworkCards, ReceivingKeepsTheSocketsRulesAndLeavesTheArrivalWhenNotReported)
{
    Socket hostA = listenerIn(kHostANs);
    Socket rx = datagramSocket();
    const std::uint16_t rxPort = rx.boundName().value.port;

    // Without reportArrivals the arrival is not touched.
    ASSERT_TRUE(hostA.sendTo("plain", 5, {kCardA, rxPort}));
    ASSERT_TRUE(waitReadable(rx));
    char buffer[8];
    net::Arrival arrival{Ipv4Address{{1, 2, 3, 4}}, 77};
    auto got = net::recvFromWithArrival(rx, buffer, sizeof buffer, nullptr, &arrival);
    ASSERT_TRUE(got);
    EXPECT_EQ(got.value, 5u);
    EXPECT_EQ(arrival.localAddress, (Ipv4Address{{1, 2, 3, 4}}));
    EXPECT_EQ(arrival.cardIndex, 77u);

    // A datagram longer than the buffer fills it and reads as MessageSize; an empty one is 0 bytes.
    ASSERT_TRUE(net::reportArrivals(rx));
    ASSERT_TRUE(hostA.sendTo("0123456789", 10, {kCardA, rxPort}));
    ASSERT_TRUE(waitReadable(rx));
    got = net::recvFromWithArrival(rx, buffer, sizeof buffer, nullptr, &arrival);
    EXPECT_EQ(got.error, WsaError::MessageSize);
    EXPECT_EQ(got.value, sizeof buffer);
    EXPECT_EQ(std::string(buffer, sizeof buffer), "01234567");
    EXPECT_EQ(arrival.localAddress, kCardA);
    ASSERT_TRUE(hostA.sendTo("", 0, {kCardA, rxPort}));
    ASSERT_TRUE(waitReadable(rx));
    got = net::recvFromWithArrival(rx, buffer, sizeof buffer, nullptr, &arrival);
    ASSERT_TRUE(got);
    EXPECT_EQ(got.value, 0u);

    // Nothing waiting on a non-blocking socket.
    ASSERT_TRUE(rx.setBlocking(false));
    got = net::recvFromWithArrival(rx, buffer, sizeof buffer, nullptr, &arrival);
    EXPECT_EQ(got.error, WsaError::WouldBlock);
}

// A host whose only card is loopback: the datagram goes where the routing table sends it.
TEST(NetworkCards, WithoutABroadcastCardTheDatagramFollowsTheRoutingTable)
{
    const InNetwork bare(kBareNs);
    ASSERT_TRUE(bare.ok());
    const auto cards = net::networkCards();
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_TRUE(cards[0].loopback);

    Socket rx = datagramSocket();
    const std::uint16_t rxPort = rx.boundName().value.port;
    Socket tx = datagramSocket();
    auto sent = net::broadcastOnEveryCard(tx, "probe", 5, rxPort);
    EXPECT_EQ(sent.value, 0u);
    EXPECT_EQ(sent.error, WsaError::NetworkUnreachable);

    // This case needs a loopback-only broadcast: it shows that the one send follows the routing
    // table, so the table here is given a route for 255.255.255.255 on loopback.
    ASSERT_EQ(testsupport::runCommand({"ip", "-n", kBareNs, "route", "replace", "255.255.255.255/32", "dev", "lo"}), 0);
    sent = net::broadcastOnEveryCard(tx, "probe", 5, rxPort);
    ASSERT_TRUE(sent) << net::toInt(sent.error);
    EXPECT_EQ(sent.value, 1u);
    const auto got = drain(rx);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, "probe");
    // Naming a card still sends nothing elsewhere.
    EXPECT_EQ(net::broadcastOnEveryCard(tx, "probe", 5, rxPort, {"lo"}).error, WsaError::NetworkDown);
    EXPECT_TRUE(drain(rx, 100).empty());
}

} // namespace
