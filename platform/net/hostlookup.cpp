#include "platform/net/hostlookup.h"

#include "platform/net/wsaerror.h"

#include <algorithm>
#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace net {

std::optional<std::string> localHostName()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) {
        setLastError(fromErrno(errno));
        return std::nullopt;
    }
    return std::string(name);
}

std::optional<HostEntry> lookupHost(const std::string& name)
{
    std::string query = name;
    if (query.empty()) {
        auto local = localHostName();
        if (!local)
            return std::nullopt;
        query = *local;
    }

    addrinfo hints{};
    hints.ai_family = AF_INET;
    // One socket type only: otherwise every address comes back once per type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* answers = nullptr;
    const int rc = ::getaddrinfo(query.c_str(), nullptr, &hints, &answers);
    if (rc != 0) {
        setLastError(fromGaiError(rc));
        return std::nullopt;
    }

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
    return entry;
}

std::optional<Ipv4Address> resolveIpv4(const std::string& text)
{
    if (auto dotted = Ipv4Address::parse(text))
        return dotted;
    auto entry = lookupHost(text);
    if (!entry || entry->addresses.empty())
        return std::nullopt;
    return entry->addresses.front();
}

} // namespace net
