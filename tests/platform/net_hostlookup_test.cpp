// Host lookup: official name and IPv4 addresses in the resolver's order, the empty name as this
// computer. The order test runs the lookup in a child process with its own hosts file.
#include "platform/net/hostlookup.h"
#include "tests/support/netns.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using net::Ipv4Address;

TEST(HostLookup, LocalhostIsTheLoopbackAddress)
{
    const auto found = net::lookupHost("localhost");
    ASSERT_TRUE(found);
    EXPECT_EQ(found.error, net::WsaError::None);
    const net::HostEntry& entry = found.value;
    EXPECT_EQ(entry.officialName, "localhost");
    ASSERT_FALSE(entry.addresses.empty());
    EXPECT_EQ(entry.addresses.front(), Ipv4Address::loopback());
    // getaddrinfo gives each address once per socket type unless asked for one; none is repeated.
    for (std::size_t i = 1; i < entry.addresses.size(); ++i)
        EXPECT_NE(entry.addresses[i], entry.addresses[0]);
}

TEST(HostLookup, EmptyNameIsThisComputer)
{
    const auto name = net::localHostName();
    ASSERT_TRUE(name);
    EXPECT_FALSE(name.value.empty());
    const auto entry = net::lookupHost("");
    ASSERT_TRUE(entry) << "this computer's name " << name.value << " does not resolve";
    EXPECT_FALSE(entry.value.officialName.empty());
    EXPECT_FALSE(entry.value.addresses.empty());
    const auto byName = net::lookupHost(name.value);
    ASSERT_TRUE(byName);
    EXPECT_EQ(byName.value.officialName, entry.value.officialName);
    EXPECT_EQ(byName.value.addresses, entry.value.addresses);
}

TEST(HostLookup, DottedAddressAnswersItself)
{
    const auto entry = net::lookupHost("192.168.0.125");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry.value.officialName, "192.168.0.125");
    ASSERT_EQ(entry.value.addresses.size(), 1u);
    EXPECT_EQ(entry.value.addresses[0], (Ipv4Address{{192, 168, 0, 125}}));
}

TEST(HostLookup, UnknownNameGivesItsHostLookupCodeAndLeavesTheLastErrorAlone)
{
    net::setLastError(net::WsaError::AddressInUse);
    const auto entry = net::lookupHost("no-such-host.invalid");
    EXPECT_FALSE(entry);
    const int code = net::toInt(entry.error);
    EXPECT_TRUE(code >= 11001 && code <= 11004) << code;
    EXPECT_TRUE(entry.value.addresses.empty());
    // The thread's last error belongs to the program's socket calls, not to lookups.
    EXPECT_EQ(net::lastError(), net::WsaError::AddressInUse);
}

TEST(HostLookup, ResolveTakesDottedTextOrTheFirstAddress)
{
    EXPECT_EQ(net::resolveIpv4("10.1.2.3").value, (Ipv4Address{{10, 1, 2, 3}}));
    EXPECT_EQ(net::resolveIpv4("localhost").value, Ipv4Address::loopback());
    const auto unknown = net::resolveIpv4("no-such-host.invalid");
    EXPECT_FALSE(unknown);
    EXPECT_GE(net::toInt(unknown.error), 11001);
    EXPECT_LE(net::toInt(unknown.error), 11004);
}

// Runs fn in a child process whose /etc/hosts is `hosts`; the child writes its answer to a pipe.
// Empty when the system does not let this process make a mount namespace (then the test skips).
std::optional<std::string> withHostsFile(const std::string& hosts, std::string (*fn)())
{
    char path[] = "/tmp/tarnex-hosts-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0)
        return std::nullopt;
    const bool written = ::write(fd, hosts.data(), hosts.size()) == static_cast<ssize_t>(hosts.size());
    ::close(fd);
    int pipeFds[2];
    if (!written || ::pipe2(pipeFds, O_CLOEXEC) != 0) {
        ::unlink(path);
        return std::nullopt;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        std::string answer = "!";
        if (::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
            && ::mount(path, "/etc/hosts", nullptr, MS_BIND, nullptr) == 0)
            answer = fn();
        (void)!::write(pipeFds[1], answer.data(), answer.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string answer;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::unlink(path);
    if (answer == "!")
        return std::nullopt;
    return answer;
}

std::string describe(const char* name)
{
    const auto entry = net::lookupHost(name);
    if (!entry)
        return "none";
    std::string text = entry.value.officialName;
    for (const auto& a : entry.value.addresses)
        text += " " + a.toString();
    return text;
}

TEST(HostLookup, KeepsTheResolverOrderAndTheOfficialName)
{
    const std::string hosts = "127.0.0.1 localhost\n"
                              "10.9.8.7 tarnex-module.test module-alias\n"
                              "10.9.8.1 tarnex-module.test\n"
                              "10.9.8.4 tarnex-module.test\n"
                              "10.9.8.1 tarnex-module.test\n";
    const auto answer = withHostsFile(hosts, [] {
        return describe("tarnex-module.test") + "|" + describe("module-alias") + "|" + describe("unlisted.test");
    });
    if (!answer)
        GTEST_SKIP() << "no mount namespace for a private hosts file here";
    EXPECT_EQ(*answer, "tarnex-module.test 10.9.8.7 10.9.8.1 10.9.8.4|"
                       "tarnex-module.test 10.9.8.7|"
                       "none");
}

// ---------------------------------------------------------------------------------------------
// This computer by name: the addresses of its cards. Each case runs on a thread of its own that has
// moved into a network namespace of its own (namespaces belong to the thread on Linux), where the
// cards are veth links made for the case; the test's own namespace is left as it was.

// The answer of lookupHost for this computer (both the empty name and its host name, which must
// agree) on a thread in a fresh network namespace after `commands` have set it up; "skip: ..." when
// the namespace cannot be made here.
std::string thisComputerIn(const std::vector<std::vector<std::string>>& commands)
{
    std::string answer;
    std::thread([&] {
        if (!testsupport::enterNewNetwork().empty()) {
            answer = "skip: no network namespace of its own for this thread";
            return;
        }
        if (const std::string problem = testsupport::runCommands(commands); !problem.empty()) {
            answer = "skip: " + problem;
            return;
        }
        const auto empty = net::lookupHost("");
        const auto name = net::localHostName();
        const auto byName = name ? net::lookupHost(name.value) : net::Result<net::HostEntry>{{}, name.error};
        if (!empty || !byName) {
            answer = "none";
            return;
        }
        for (const auto& a : empty.value.addresses)
            answer += (answer.empty() ? "" : " ") + a.toString();
        if (byName.value.addresses != empty.value.addresses || byName.value.officialName != empty.value.officialName)
            answer += " (but by its name: " + describe(name.value.c_str()) + ")";
    }).join();
    return answer;
}

// A console host as users have one: its subnet on one card and the default route through the
// gateway there, and a second card on another network.
const std::vector<std::vector<std::string>> kTwoCards = {
    {"ip", "link", "set", "lo", "up"},
    {"ip", "link", "add", "txa0", "type", "veth", "peer", "name", "txa1"},
    {"ip", "link", "add", "txb0", "type", "veth", "peer", "name", "txb1"},
    {"ip", "addr", "add", "192.168.0.10/24", "dev", "txa0"},
    {"ip", "addr", "add", "10.20.0.7/16", "dev", "txb0"},
    {"ip", "link", "set", "txa0", "up"},
    {"ip", "link", "set", "txa1", "up"},
    {"ip", "link", "set", "txb0", "up"},
    {"ip", "link", "set", "txb1", "up"},
    {"ip", "route", "add", "default", "via", "192.168.0.1"},
};

TEST(HostLookupThisComputer, AnswersTheAddressesOfItsCardsInCardOrder)
{
    const std::string answer = thisComputerIn(kTwoCards);
    if (answer.rfind("skip:", 0) == 0)
        GTEST_SKIP() << answer;
    EXPECT_EQ(answer, "192.168.0.10 10.20.0.7");
}

TEST(HostLookupThisComputer, LeavesOutCardsThatAreDown)
{
    auto commands = kTwoCards;
    commands.push_back({"ip", "link", "add", "txc0", "type", "veth", "peer", "name", "txc1"});
    commands.push_back({"ip", "addr", "add", "172.16.5.5/24", "dev", "txc0"});
    commands.push_back({"ip", "addr", "add", "192.168.0.11/24", "dev", "txa0"});
    const std::string answer = thisComputerIn(commands);
    if (answer.rfind("skip:", 0) == 0)
        GTEST_SKIP() << answer;
    // The second address of the first card follows its first; the card that is down is not there.
    EXPECT_EQ(answer, "192.168.0.10 192.168.0.11 10.20.0.7");
}

TEST(HostLookupThisComputer, WithoutACardItIsTheLoopbackAddress)
{
    const std::string answer = thisComputerIn({{"ip", "link", "set", "lo", "up"}});
    if (answer.rfind("skip:", 0) == 0)
        GTEST_SKIP() << answer;
    EXPECT_EQ(answer, "127.0.0.1");
}

} // namespace
