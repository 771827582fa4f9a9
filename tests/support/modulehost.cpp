#include "tests/support/modulehost.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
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

int ModuleHost::run(const std::vector<std::string>& argv)
{
    const pid_t pid = spawn(argv, "/dev/null");
    if (pid < 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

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
    for (const auto& step : steps) {
        if (run(step) != 0) {
            if (error) {
                *error = "cannot make the test network:";
                for (const std::string& s : step)
                    *error += " " + s;
            }
            return nullptr; // the destructor removes what was made
        }
    }
    return host;
}

ModuleHost::~ModuleHost()
{
    leaveConsole();
    for (pid_t pid : m_children)
        stop(pid);
    if (!m_lan.empty())
        run({"ip", "netns", "delete", m_lan});
    if (!m_module.empty())
        run({"ip", "netns", "delete", m_module});
    if (!m_console.empty())
        run({"ip", "netns", "delete", m_console});
}

int ModuleHost::drawInConsole(const std::string& program, const std::string& pngFile)
{
    return run({"ip", "netns", "exec", m_console, "env", "QT_QPA_PLATFORM=offscreen", "TARNEX_SCREENSHOT=" + pngFile, program});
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
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            std::erase(m_children, pid);
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    std::erase(m_children, pid);
    return status;
}

bool ModuleHost::enterConsole()
{
    if (m_originalNs < 0)
        m_originalNs = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const std::string path = "/run/netns/" + m_console;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = setns(fd, CLONE_NEWNET) == 0;
    close(fd);
    return ok;
}

void ModuleHost::leaveConsole()
{
    if (m_originalNs < 0)
        return;
    setns(m_originalNs, CLONE_NEWNET);
    close(m_originalNs);
    m_originalNs = -1;
}

bool waitForTcpPort(const std::string& address, int port, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
    while (std::chrono::steady_clock::now() < deadline) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
        close(fd);
        if (ok)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

} // namespace testsupport
