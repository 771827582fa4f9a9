#pragma once
// Private network namespaces shaped like a real site, for end-to-end tests. Every one lives inside the
// test run's own namespace and goes away with the object.
//  - Desktop: the console host ("txc0", 192.168.0.10/24) and the module host ("txm0",
//    192.168.0.125/24) on one switch, whose third port is the gateway 192.168.0.1; both hosts have
//    their default route through it. The gateway forwards nothing, so an address beyond it never
//    answers.
//  - TwoCards: the console host has two cards: "txc0" on the office network 10.20.0.10/24 with the
//    default route through the gateway 10.20.0.1, and "txc1" on the module's network 192.168.0.10/24
//    with the module host ("txm0", 192.168.0.125/24) behind it.
// No host has a route for the limited broadcast address: a broadcast leaves by the cards themselves.
#include "tests/support/netns.h"

#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

enum class NetworkShape { Desktop, TwoCards };

class ModuleHost {
public:
    // Empty pointer and a reason in *error when the namespaces cannot be made (not root, no iproute2).
    static std::unique_ptr<ModuleHost> create(std::string* error, NetworkShape shape = NetworkShape::Desktop);
    ~ModuleHost();
    ModuleHost(const ModuleHost&) = delete;
    ModuleHost& operator=(const ModuleHost&) = delete;

    const std::string& consoleNamespace() const { return m_console; }
    const std::string& moduleNamespace() const { return m_module; }

    // Starts a program in the module's namespace (argv[0] is a path); its output goes to logFile
    // when one is given. The program is stopped (SIGTERM, then SIGKILL) when the host goes away.
    pid_t startInModule(const std::vector<std::string>& argv, const std::string& logFile = {});
    pid_t startInConsole(const std::vector<std::string>& argv, const std::string& logFile = {});
    // Stops one started program; gives its exit status as waitpid() does, or -1.
    int stop(pid_t pid);

    // Moves the calling thread into the console's namespace (sockets made afterwards live there) and back.
    bool enterConsole();
    void leaveConsole();

    // Runs a program's probe build (demo_probe, ...) on the console host, offscreen, until it has drawn
    // its main window into the PNG file (the window probe ends it then); gives its exit code.
    int drawInConsole(const std::string& program, const std::string& pngFile);

private:
    ModuleHost() = default;
    pid_t startIn(const std::string& ns, const std::vector<std::string>& argv, const std::string& logFile);

    std::string m_console;
    std::string m_module;
    std::string m_lan;
    std::vector<pid_t> m_children;
    std::optional<InNetwork> m_inConsole;
};

// Waits until a TCP port accepts connections at the address, for at most timeoutMs.
bool waitForTcpPort(const std::string& address, int port, int timeoutMs);

} // namespace testsupport
