// The blocking connect with a time limit, on loopback: a listener whose queue is full drops the
// connection request silently, as a host behind a silent network does.
#include "platform/net/blockingconnect.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/socket.h>

namespace {

using net::Ipv4Address;
using net::Socket;
using net::SocketType;
using net::WsaError;

Socket stream()
{
    auto created = Socket::create(SocketType::Stream);
    EXPECT_TRUE(created);
    return std::move(created.value);
}

TEST(ConnectWithin, ConnectsRefusesAndKeepsTheBlockingMode)
{
    Socket listener = stream();
    ASSERT_TRUE(listener.bind({Ipv4Address::loopback(), 0}));
    ASSERT_EQ(::listen(listener.handle(), 4), 0);
    const std::uint16_t port = listener.boundName().value.port;

    Socket client = stream();
    EXPECT_TRUE(net::connectWithin(client, {Ipv4Address::loopback(), port}));
    EXPECT_TRUE(client.isBlocking().value);
    EXPECT_EQ(client.peerName().value.port, port);

    listener = Socket();
    Socket refused = stream();
    const auto status = net::connectWithin(refused, {Ipv4Address::loopback(), port});
    EXPECT_EQ(status.error, WsaError::ConnectionRefused);
    EXPECT_EQ(net::lastError(), WsaError::ConnectionRefused);
    EXPECT_TRUE(refused.isBlocking().value);

    Socket nonBlocking = stream();
    ASSERT_TRUE(nonBlocking.setBlocking(false));
    EXPECT_EQ(net::connectWithin(nonBlocking, {Ipv4Address::loopback(), port}).error, WsaError::ConnectionRefused);
    EXPECT_FALSE(nonBlocking.isBlocking().value);
}

TEST(ConnectWithin, GivesUpWithTimedOutWhenNothingAnswers)
{
    Socket listener = stream();
    ASSERT_TRUE(listener.bind({Ipv4Address::loopback(), 0}));
    ASSERT_EQ(::listen(listener.handle(), 0), 0);
    const std::uint16_t port = listener.boundName().value.port;
    // The first connection fills the queue; the requests after it are dropped without an answer.
    Socket first = stream();
    ASSERT_TRUE(net::connectWithin(first, {Ipv4Address::loopback(), port}, std::chrono::seconds(5)));

    Socket silent = stream();
    const auto start = std::chrono::steady_clock::now();
    const auto status = net::connectWithin(silent, {Ipv4Address::loopback(), port}, std::chrono::milliseconds(300));
    EXPECT_EQ(status.error, WsaError::TimedOut);
    EXPECT_EQ(net::lastError(), WsaError::TimedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_TRUE(silent.isBlocking().value);
}

TEST(ConnectWithin, ThePlatformsLimitIsAboutTwentyOneSeconds)
{
    EXPECT_EQ(net::kPlatformConnectTime, std::chrono::seconds(21));
}

TEST(ConnectWithin, WithoutASocketGivesNotSocket)
{
    Socket none;
    EXPECT_EQ(net::connectWithin(none, {Ipv4Address::loopback(), 1}).error, WsaError::NotSocket);
}

} // namespace
