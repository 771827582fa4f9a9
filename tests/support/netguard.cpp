#include "tests/support/netguard.h"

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
    // scripts/test records the namespace it made (and the host's) before the tests start.
    const std::string self = nsLink("/proc/self/ns/net");
    const char* made = std::getenv("TARNEX_TEST_NETNS");
    const char* host = std::getenv("TARNEX_HOST_NETNS");
    if (!made || self.empty() || self != made)
        return "this is not the network namespace that the test run made";
    if (host && self == host)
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
