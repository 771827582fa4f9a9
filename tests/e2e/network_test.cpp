// The test network itself: the guard accepts the run's namespace, and the module host is reachable from the
// console side by unicast and by the limited broadcast, while nothing of it leaks into the run's namespace.
#include "modulehost.h"
#include "netguard.h"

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

TEST(TestNetwork, BroadcastFromTheConsoleReachesTheModuleHostOnly)
{
    std::string error;
    auto host = ModuleHost::create(&error);
    ASSERT_TRUE(host) << error;

    // A listener on the module host that answers one datagram with "pong" to its sender.
    const std::string script = "exec socat -T 5 UDP4-RECVFROM:5050,broadcast SYSTEM:'printf pong'";
    const pid_t answerer = host->startInModule({"sh", "-c", script});
    ASSERT_GT(answerer, 0);
    // A local listener in the run's namespace must not see the console's broadcast.
    const int local = udpSocket(5050);
    ASSERT_GE(local, 0);

    ASSERT_TRUE(host->enterConsole());
    const int console = udpSocket(50000);
    host->leaveConsole();
    ASSERT_GE(console, 0);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(5050);
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    char answer[16] = {};
    ssize_t got = -1;
    // The answerer may need a moment to bind; a few bounded tries.
    for (int attempt = 0; attempt < 20 && got < 0; ++attempt) {
        ASSERT_EQ(sendto(console, "ping", 4, MSG_DONTROUTE, reinterpret_cast<sockaddr*>(&to), sizeof to), 4);
        pollfd p{console, POLLIN, 0};
        if (poll(&p, 1, 250) == 1)
            got = recv(console, answer, sizeof answer, 0);
    }
    ASSERT_EQ(got, 4);
    EXPECT_EQ(std::string(answer, 4), "pong");
    pollfd p{local, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 100), 0) << "the console's broadcast leaked into the run's namespace";
    close(console);
    close(local);
}

} // namespace
