#include "netguard.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <set>
#include <unistd.h>

namespace testsupport {

namespace {
std::string nsLink(const char* path)
{
    char buf[128] = {};
    ssize_t n = ::readlink(path, buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}
} // namespace

std::string networkGuardProblem()
{
    const std::string self = nsLink("/proc/self/ns/net");
    const std::string init = nsLink("/proc/1/ns/net");
    if (self.empty() || init.empty())
        return "cannot tell this network namespace from the host's (run as root through scripts/test)";
    if (self == init)
        return "this is the host's network namespace";

    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return "cannot list the network interfaces";
    std::set<std::string> foreign;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        const std::string name = i->ifa_name ? i->ifa_name : "";
        // Tests name their veth links "tx..."; anything else was not made by this run.
        if (name != "lo" && name.rfind("tx", 0) != 0)
            foreign.insert(name);
    }
    ::freeifaddrs(list);
    if (!foreign.empty())
        return "interface " + *foreign.begin() + " was not made by the test run";
    return {};
}

void requirePrivateNetwork()
{
    const std::string problem = networkGuardProblem();
    if (problem.empty())
        return;
    std::fprintf(stderr,
                 "network guard: %s.\n"
                 "These tests send datagrams and connect sockets; they run only inside the private\n"
                 "network namespace that scripts/test makes. Run: scripts/test\n",
                 problem.c_str());
    std::exit(2);
}

} // namespace testsupport
