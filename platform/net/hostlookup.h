#pragma once
// Host lookup in the manner of gethostbyname, for IPv4: the official (canonical) name and the
// addresses in the order the resolver gives them.
#include "platform/net/address.h"
#include "platform/net/wsaerror.h"

#include <optional>
#include <string>
#include <vector>

namespace net {

struct HostEntry {
    std::string officialName;
    std::vector<Ipv4Address> addresses; // resolver's order, each address once
};

// Looks the name up (a dotted address is looked up like any name). The empty name stands for this
// computer: its host name and that name's addresses (loopback ones included when they are all the
// resolver gives). Nothing when the resolver has no answer; lastError() then holds the reason
// (11001 host not found, 11002 try again, 11003 no recovery, 11004 no data).
std::optional<HostEntry> lookupHost(const std::string& name);

// This computer's host name (gethostname); nothing when it cannot be read.
std::optional<std::string> localHostName();

// A dotted IPv4 text, or else the first address of lookupHost(text). Nothing when neither works.
std::optional<Ipv4Address> resolveIpv4(const std::string& text);

} // namespace net
