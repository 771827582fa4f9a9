#pragma once
// Host lookup in the manner of gethostbyname, for IPv4: the official (canonical) name and the
// addresses in the order the resolver gives them.
#include "platform/base/ipv4.h"
#include "platform/net/wsaerror.h"

#include <optional>
#include <string>
#include <vector>

namespace net {

struct HostEntry {
    std::string officialName;
    std::vector<Ipv4Address> addresses; // resolver's order, each address once
};

// Looks the name up (a dotted address is looked up like any name). The empty name and this computer's
// own host name (in any case) stand for this computer: its name (the resolver's canonical one when it
// knows it) and the IPv4 addresses of its cards that are up, in the system's card order, loopback left
// out unless there is no other. When the resolver has no answer the result carries the reason (11001
// host not found, 11002 try again, 11003 no recovery, 11004 no data); lastError() is left alone.
Result<HostEntry> lookupHost(const std::string& name);

// This computer's host name (gethostname), or the reason it cannot be read.
Result<std::string> localHostName();

// A dotted IPv4 text, or else the first address of lookupHost(text); lookupHost's error when neither
// works (NoData, 11004, for an answer without an address).
Result<Ipv4Address> resolveIpv4(const std::string& text);

} // namespace net
