#pragma once
// A blocking connect with the platform's time limit.
#include "platform/net/socket.h"

#include <chrono>

namespace net {

// NOTE: a blocking connect on the original platform gives up after about 21 seconds (the first SYN
// and two repeats) when nothing answers; Linux goes on for about two minutes. The programs were
// designed around the shorter wait.
inline constexpr std::chrono::milliseconds kPlatformConnectTime{21000};

// Connects the stream socket and waits for the outcome at most limit; TimedOut (10060) when nothing
// answered within it, the connect's own error otherwise. The socket's blocking mode is kept. After a
// TimedOut the attempt may still be under way: the socket is good only for closing.
Status connectWithin(Socket& socket, const Endpoint& peer, std::chrono::milliseconds limit = kPlatformConnectTime);

} // namespace net
