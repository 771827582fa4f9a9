// The test network itself: the guard accepts the run's namespace; the console host is shaped like a
// desktop (no route for the limited broadcast, the default route through a gateway); the module host is
// reachable from the console side by the limited broadcast out of the console's card, while nothing of
// it leaks into the run's namespace.
#include "tests/support/modulehost.h"
#include "tests/support/netguard.h"

#include "platform/net/netcards.h"

#include <algorithm>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using testsupport::ModuleHost;

TEST(TestNetwork, GuardAcceptsTheRunsOwnNamespace)
{
    EXPECT_EQ(testsupport::networkGuardProblem(), "");
}

int udpSocket(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

class TestNetworkShape : public ::testing::TestWithParam<testsupport::NetworkShape> {};

TEST_P(TestNetworkShape, BroadcastFromTheConsoleReachesTheModuleHostOnly)
{
    std::string error;
    auto host = ModuleHost::create(&error, GetParam());
    ASSERT_TRUE(host) << error;

    // A listener on the module host that answers one datagram with "pong" to its sender.
    const std::string script = "exec socat -T 5 UDP4-RECVFROM:5050,broadcast SYSTEM:'printf pong'";
    const pid_t answerer = host->startInModule({"sh", "-c", script});
    ASSERT_GT(answerer, 0);
    // A local listener in the run's namespace must not see the console's broadcast.
    const int local = udpSocket(5050);
    ASSERT_GE(local, 0);

    ASSERT_TRUE(host->enterConsole());
    auto created = net::Socket::create(net::SocketType::Datagram);
    ASSERT_TRUE(created);
    net::Socket console = std::move(created.value);
    // The cards are those of the calling thread's namespace: this thread stays on the console host
    // while it broadcasts.
    const auto cards = net::networkCards();
    ASSERT_TRUE(console.setOption(net::SocketOption::Broadcast, 1));
    ASSERT_TRUE(console.bind({net::Ipv4Address::any(), 50000}));
    const std::size_t broadcastCards = GetParam() == testsupport::NetworkShape::TwoCards ? 2 : 1;
    EXPECT_EQ(std::count_if(cards.begin(), cards.end(), [](const net::NetworkCard& c) { return c.canBroadcast; }),
              std::ptrdiff_t(broadcastCards));

    // Like a desktop's: nothing routes the limited broadcast onto a segment, so the plain send with the
    // don't-route flag finds no way.
    const net::Endpoint everyone{net::Ipv4Address::broadcast(), 5050};
    EXPECT_EQ(console.sendTo("ping", 4, everyone, net::MsgDontRoute).error, net::WsaError::NetworkUnreachable);

    char answer[16] = {};
    ssize_t got = -1;
    // The answerer may need a moment to bind; a few bounded tries.
    for (int attempt = 0; attempt < 20 && got < 0; ++attempt) {
        const auto sent = net::broadcastOnEveryCard(console, "ping", 4, 5050);
        ASSERT_TRUE(sent) << net::toInt(sent.error);
        ASSERT_EQ(sent.value, broadcastCards);
        pollfd p{console.handle(), POLLIN, 0};
        if (poll(&p, 1, 250) == 1)
            got = recv(console.handle(), answer, sizeof answer, 0);
    }
    host->leaveConsole();
    ASSERT_EQ(got, 4);
    EXPECT_EQ(std::string(answer, 4), "pong");
    pollfd p{local, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 100), 0) << "the console's broadcast leaked into the run's namespace";
    close(local);
}

INSTANTIATE_TEST_SUITE_P(Shapes, TestNetworkShape,
                         ::testing::Values(testsupport::NetworkShape::Desktop, testsupport::NetworkShape::TwoCards));

} // namespace
