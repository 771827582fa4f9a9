#include "tests/support/modulehost.h"

#include "tests/support/wait.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

namespace {

pid_t spawn(const std::vector<std::string>& argv, const std::string& logFile)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!logFile.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

} // namespace

std::unique_ptr<ModuleHost> ModuleHost::create(std::string* error, NetworkShape shape)
{
    std::unique_ptr<ModuleHost> host(new ModuleHost);
    const std::string tag = std::to_string(getpid()) + "-" + std::to_string(std::rand() % 100000);
    host->m_console = "txcon-" + tag;
    host->m_module = "txmod-" + tag;
    host->m_lan = "txlan-" + tag;
    const std::string& c = host->m_console;
    const std::string& m = host->m_module;
    const std::string& l = host->m_lan;
    std::vector<std::vector<std::string>> steps = {
        {"ip", "netns", "add", c},
        {"ip", "netns", "add", m},
        {"ip", "netns", "add", l},
        {"ip", "-n", c, "link", "set", "lo", "up"},
        {"ip", "-n", m, "link", "set", "lo", "up"},
        {"ip", "-n", l, "link", "set", "lo", "up"},
        // The switch with the gateway's address on it.
        {"ip", "-n", l, "link", "add", "txbr0", "type", "bridge"},
        {"ip", "-n", l, "link", "set", "txbr0", "up"},
        {"ip", "-n", c, "link", "add", "txc0", "type", "veth", "peer", "name", "txl0", "netns", l},
        {"ip", "-n", l, "link", "set", "txl0", "master", "txbr0"},
        {"ip", "-n", l, "link", "set", "txl0", "up"},
        {"ip", "-n", c, "link", "set", "txc0", "up"},
    };
    const auto add = [&](std::vector<std::vector<std::string>> more) {
        steps.insert(steps.end(), more.begin(), more.end());
    };
    if (shape == NetworkShape::Desktop) {
        add({
            {"ip", "-n", m, "link", "add", "txm0", "type", "veth", "peer", "name", "txl1", "netns", l},
            {"ip", "-n", l, "link", "set", "txl1", "master", "txbr0"},
            {"ip", "-n", l, "link", "set", "txl1", "up"},
            {"ip", "-n", l, "addr", "add", "192.168.0.1/24", "dev", "txbr0"},
            {"ip", "-n", c, "addr", "add", "192.168.0.10/24", "dev", "txc0"},
            {"ip", "-n", c, "route", "add", "default", "via", "192.168.0.1"},
        });
    } else {
        add({
            {"ip", "-n", l, "addr", "add", "10.20.0.1/24", "dev", "txbr0"},
            {"ip", "-n", c, "addr", "add", "10.20.0.10/24", "dev", "txc0"},
            {"ip", "-n", c, "route", "add", "default", "via", "10.20.0.1"},
            {"ip", "-n", c, "link", "add", "txc1", "type", "veth", "peer", "name", "txm0", "netns", m},
            {"ip", "-n", c, "addr", "add", "192.168.0.10/24", "dev", "txc1"},
            {"ip", "-n", c, "link", "set", "txc1", "up"},
        });
    }
    add({
        {"ip", "-n", m, "addr", "add", "192.168.0.125/24", "dev", "txm0"},
        {"ip", "-n", m, "link", "set", "txm0", "up"},
    });
    if (shape == NetworkShape::Desktop)
        add({{"ip", "-n", m, "route", "add", "default", "via", "192.168.0.1"}});
    const std::string problem = runCommands(steps);
    if (!problem.empty()) {
        if (error)
            *error = problem;
        return nullptr; // the destructor removes what was made
    }
    return host;
}

ModuleHost::~ModuleHost()
{
    leaveConsole();
    for (pid_t pid : m_children)
        stop(pid);
    if (!m_lan.empty())
        runCommand({"ip", "netns", "delete", m_lan});
    if (!m_module.empty())
        runCommand({"ip", "netns", "delete", m_module});
    if (!m_console.empty())
        runCommand({"ip", "netns", "delete", m_console});
}

int ModuleHost::drawInConsole(const std::string& program, const std::string& pngFile)
{
    return runCommand({"ip", "netns", "exec", m_console, "env", "QT_QPA_PLATFORM=offscreen", "TARNEX_SCREENSHOT=" + pngFile, program});
}

pid_t ModuleHost::startIn(const std::string& ns, const std::vector<std::string>& argv, const std::string& logFile)
{
    std::vector<std::string> full = {"ip", "netns", "exec", ns};
    full.insert(full.end(), argv.begin(), argv.end());
    const pid_t pid = spawn(full, logFile);
    if (pid > 0)
        m_children.push_back(pid);
    return pid;
}

pid_t ModuleHost::startInModule(const std::vector<std::string>& argv, const std::string& logFile)
{
    return startIn(m_module, argv, logFile);
}

pid_t ModuleHost::startInConsole(const std::vector<std::string>& argv, const std::string& logFile)
{
    return startIn(m_console, argv, logFile);
}

int ModuleHost::stop(pid_t pid)
{
    if (pid <= 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
        std::erase(m_children, pid);
        return status;
    }
    kill(pid, SIGTERM);
    if (!waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 2000, WhileWaiting::Sleep)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    std::erase(m_children, pid);
    return status;
}

bool ModuleHost::enterConsole()
{
    m_inConsole.reset();
    m_inConsole.emplace(m_console);
    return m_inConsole->ok();
}

void ModuleHost::leaveConsole()
{
    m_inConsole.reset();
}

bool waitForTcpPort(const std::string& address, int port, int timeoutMs)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
    return waitUntil(
        [&] {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
            close(fd);
            return ok;
        },
        timeoutMs, WhileWaiting::Sleep);
}

} // namespace testsupport
