#include "platform/net/hostlookup.h"

#include "platform/net/wsaerror.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace net {

Result<std::string> localHostName()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {{}, fromErrno(errno)};
    return {std::string(name)};
}

namespace {

bool sameHostName(const std::string& a, const std::string& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y)); });
}

// The IPv4 addresses of this computer's cards that are up, loopback left out, in the order the system
// lists its cards; loopback alone when there is no other.
std::vector<Ipv4Address> cardAddresses()
{
    std::vector<Ipv4Address> addresses;
    ifaddrs* cards = nullptr;
    if (::getifaddrs(&cards) == 0) {
        for (const ifaddrs* c = cards; c; c = c->ifa_next) {
            if (!c->ifa_addr || c->ifa_addr->sa_family != AF_INET || !(c->ifa_flags & IFF_UP) || (c->ifa_flags & IFF_LOOPBACK))
                continue;
            const auto* sa = reinterpret_cast<const sockaddr_in*>(c->ifa_addr);
            const Ipv4Address address = Ipv4Address::fromNetworkOrder(sa->sin_addr.s_addr);
            if (std::find(addresses.begin(), addresses.end(), address) == addresses.end())
                addresses.push_back(address);
        }
        ::freeifaddrs(cards);
    }
    if (addresses.empty())
        addresses.push_back(Ipv4Address::loopback());
    return addresses;
}

} // namespace

Result<HostEntry> lookupHost(const std::string& name)
{
    std::string query = name;
    if (query.empty()) {
        auto local = localHostName();
        if (!local)
            return {{}, local.error};
        query = std::move(local.value);
    }
    // NOTE: the original platform answers this computer's own name with the addresses of its network
    // cards, whatever the hosts file says (Debian maps the host name to 127.0.1.1 there). The official
    // name is still the resolver's canonical name when it knows the host name, else the name itself.
    if (const auto local = localHostName(); local && sameHostName(query, local.value)) {
        HostEntry entry;
        entry.officialName = query;
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_CANONNAME;
        addrinfo* answers = nullptr;
        if (::getaddrinfo(query.c_str(), nullptr, &hints, &answers) == 0) {
            if (answers->ai_canonname)
                entry.officialName = answers->ai_canonname;
            ::freeaddrinfo(answers);
        }
        entry.addresses = cardAddresses();
        return {std::move(entry)};
    }

    addrinfo hints{};
    hints.ai_family = AF_INET;
    // One socket type only: otherwise every address comes back once per type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* answers = nullptr;
    const int rc = ::getaddrinfo(query.c_str(), nullptr, &hints, &answers);
    if (rc != 0)
        return {{}, fromGaiError(rc)};

    HostEntry entry;
    entry.officialName = answers->ai_canonname ? answers->ai_canonname : query;
    for (const addrinfo* a = answers; a; a = a->ai_next) {
        if (a->ai_family != AF_INET || !a->ai_addr || a->ai_addrlen < sizeof(sockaddr_in))
            continue;
        const auto* sa = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
        const Ipv4Address address = Ipv4Address::fromNetworkOrder(sa->sin_addr.s_addr);
        // Keep the first place of an address the resolver repeats (a name listed twice in the
        // hosts file, or given by two sources).
        if (std::find(entry.addresses.begin(), entry.addresses.end(), address) == entry.addresses.end())
            entry.addresses.push_back(address);
    }
    ::freeaddrinfo(answers);
    return {std::move(entry)};
}

Result<Ipv4Address> resolveIpv4(const std::string& text)
{
    if (const auto dotted = Ipv4Address::parse(text))
        return {*dotted};
    const Result<HostEntry> entry = lookupHost(text);
    if (!entry)
        return {{}, entry.error};
    if (entry.value.addresses.empty())
        return {{}, WsaError::NoData};
    return {entry.value.addresses.front()};
}

} // namespace net
