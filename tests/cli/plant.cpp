/*
 * Runs the command line's programs for tests, inside network namespaces when asked, and builds the
 * namespaces they run in. `run` spawns a program through `posix_spawnp`, collects its standard
 * output and error through two pipes until both close, and kills it once the deadline passes.
 * `Process` keeps a program running with both output streams in one temporary log file, which
 * `output` and `waitFor` read again on each call. `Plant` creates three namespaces joined by veth
 * pairs and deletes them in its destructor. `httpFromConsole` opens a socket while the thread is
 * inside the console namespace.
 */
#include "tests/cli/plant.h"

#include "tests/support/loopback.h"
#include "tests/support/netns.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/time.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to every spawned child, so it inherits the test's environment; extra variables go through
// the "env" command instead.
extern char** environ;

namespace clitest {

namespace {

using Clock = std::chrono::steady_clock;

// The command is assembled in layers: "ip netns exec ns" when ns is not empty, then "env" with the
// extra variables when there are any, then argv. For ns "x", env {"A=1"} and argv {"prog"} this
// gives ip netns exec x env A=1 prog.
std::vector<std::string> inNamespace(const std::string& ns, const std::vector<std::string>& argv,
                                     const std::vector<std::string>& env)
{
    std::vector<std::string> full;
    if (!ns.empty())
        full = {"ip", "netns", "exec", ns};
    if (!env.empty()) {
        full.push_back("env");
        full.insert(full.end(), env.begin(), env.end());
    }
    full.insert(full.end(), argv.begin(), argv.end());
    return full;
}

// `posix_spawnp` searches PATH for args[0], so "ip" and "env" need no full path. The char pointers
// point into argv's strings, which must outlive the call. A failed spawn gives -1.
pid_t spawnWith(const std::vector<std::string>& argv, posix_spawn_file_actions_t* actions)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    return posix_spawnp(&pid, args[0], actions, nullptr, args.data(), environ) == 0 ? pid : -1;
}

// A file that cannot be opened yields an empty string.
std::string readAll(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream s;
    s << file.rdbuf();
    return s.str();
}

} // namespace

std::string program(const std::string& name)
{
    // Without TARNEX_BIN_DIR the program is looked for in the current directory.
    const char* dir = std::getenv("TARNEX_BIN_DIR");
    return std::string(dir ? dir : ".") + "/" + name;
}

RunResult run(const std::string& ns, const std::vector<std::string>& argv, int timeoutMs, const std::vector<std::string>& env)
{
    RunResult result;
    int out[2], err[2];
    // Both pipes are close-on-exec, so the child keeps only the copies duplicated onto descriptors
    // 1 and 2.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // Standard input is /dev/null, so a child that reads input sees end of file at once.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const pid_t pid = spawnWith(inNamespace(ns, argv, env), &actions);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write ends must be closed here; otherwise the parent itself would hold a writer
    // open and the reads below would never see end of file.
    close(out[1]);
    close(err[1]);
    if (pid < 0) {
        close(out[0]);
        close(err[0]);
        return result;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    // Counts the pipes not yet at end of file. The loop ends only when both have closed, which
    // also happens after a kill, since the child's ends close when it dies.
    int open = 2;
    bool killed = false;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Once the deadline has passed, SIGKILL is sent a single time. The loop then keeps
        // draining with 100 ms polls until both pipes close.
        if (left <= 0 && !killed) {
            kill(pid, SIGKILL);
            killed = true;
        }
        // An interrupted poll simply goes round again; any other poll error leaves the loop.
        if (poll(fds, 2, left > 0 ? static_cast<int>(left) : 100) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP and POLLERR are included so that a closed pipe is read, returns 0, and is
            // counted as finished.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    int status = 0;
    // Reaps the child. A killed run reports -1, as does a child ended by a signal.
    waitpid(pid, &status, 0);
    result.exit = !killed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::unique_ptr<Process> Process::start(const std::string& ns, const std::vector<std::string>& argv, bool withStdin,
                                        const std::vector<std::string>& env)
{
    // The constructor is private, so `make_unique` cannot reach it.
    auto p = std::unique_ptr<Process>(new Process);
    static int counter = 0;
    // The process id together with the counter keeps log names apart between test programs and
    // between processes of one program.
    p->m_logFile = "/tmp/tarnex-clitest-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + ".log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The log file is opened on descriptor 1, truncated, and then 1 is duplicated onto 2. File
    // actions run in order, so both streams land interleaved in the one file.
    posix_spawn_file_actions_addopen(&actions, 1, p->m_logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    int in[2] = {-1, -1};
    if (withStdin) {
        if (pipe2(in, O_CLOEXEC) != 0)
            return nullptr;
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    p->m_pid = spawnWith(inNamespace(ns, argv, env), &actions);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the read end, so that when it later closes in[1] the child sees end of
    // file.
    if (withStdin) {
        close(in[0]);
        p->m_stdin = in[1];
    }
    // On failure the unique_ptr destroys the object: `stop` returns early because m_pid is below
    // zero, the stdin pipe is closed, and the log file is removed.
    if (p->m_pid < 0)
        return nullptr;
    return p;
}

Process::~Process()
{
    stop(SIGTERM);
    if (m_stdin >= 0)
        close(m_stdin);
    unlink(m_logFile.c_str());
}

std::string Process::output() const
{
    // The whole log is read again on each call, so the result grows as the child writes.
    return readAll(m_logFile);
}

bool Process::waitFor(const std::string& text, int timeoutMs, std::size_t offset) const
{
    return waitUntil(
        [&] {
            const std::string out = output();
            // The offset lets a caller skip text already seen, for example by passing an earlier
            // output().size().
            return out.size() > offset && out.find(text, offset) != std::string::npos;
        },
        timeoutMs, WhileWaiting::Sleep);
}

bool Process::write(const std::string& line)
{
    const std::string all = line + "\n";
    // The newline is appended here. Returns false when there is no stdin pipe or the write is
    // short.
    return m_stdin >= 0 && ::write(m_stdin, all.data(), all.size()) == static_cast<ssize_t>(all.size());
}

int Process::stop(int signal)
{
    // After a first stop m_pid is -1, so any later call returns -1 without sending a signal.
    if (m_pid <= 0)
        return -1;
    int status = 0;
    // WNOHANG returns 0 while the child still runs. A child that has already exited is reaped
    // here, keeps its status and gets no signal.
    if (waitpid(m_pid, &status, WNOHANG) == 0) {
        kill(m_pid, signal);
        // "ip netns exec" passes the signal on by being replaced by the program (it execs).
        if (!waitUntil([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }, 5000, WhileWaiting::Sleep)) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
        }
    }
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::unique_ptr<Plant> Plant::create(std::string* error)
{
    std::unique_ptr<Plant> plant(new Plant);
    // The process id in each namespace name keeps test programs running side by side apart.
    const std::string tag = std::to_string(getpid());
    plant->m_console = "txcli-c-" + tag;
    plant->m_hostA = "txcli-a-" + tag;
    plant->m_hostB = "txcli-b-" + tag;
    const std::string& c = plant->m_console;
    const std::string& a = plant->m_hostA;
    const std::string& b = plant->m_hostB;
    const std::string problem = testsupport::runCommands({
        {"ip", "netns", "add", c},
        {"ip", "netns", "add", a},
        {"ip", "netns", "add", b},
        {"ip", "-n", c, "link", "set", "lo", "up"},
        {"ip", "-n", a, "link", "set", "lo", "up"},
        {"ip", "-n", b, "link", "set", "lo", "up"},
        {"ip", "-n", c, "link", "add", "txc0", "type", "veth", "peer", "name", "txa0", "netns", a},
        {"ip", "-n", c, "link", "add", "txc1", "type", "veth", "peer", "name", "txb0", "netns", b},
        {"ip", "-n", c, "addr", "add", "10.1.0.1/24", "dev", "txc0"},
        {"ip", "-n", c, "addr", "add", "10.2.0.1/24", "dev", "txc1"},
        {"ip", "-n", c, "link", "set", "txc0", "up"},
        {"ip", "-n", c, "link", "set", "txc1", "up"},
        {"ip", "-n", a, "link", "set", "txa0", "up"},
        {"ip", "-n", b, "link", "set", "txb0", "up"},
        // The console host reaches everything else through a gateway, as a desktop does; there is no
        // route for the limited broadcast.
        {"ip", "-n", c, "route", "add", "default", "via", "10.1.0.254"},
    });
    if (!problem.empty()) {
        if (error)
            *error = problem;
        return nullptr; // the destructor removes what was made
    }
    return plant;
}

Plant::~Plant()
{
    for (const std::string& ns : {m_console, m_hostA, m_hostB})
        if (!ns.empty())
            testsupport::runCommand({"ip", "netns", "delete", ns});
}

bool Plant::addAddresses(const std::string& host, const std::string& net, int first, int count)
{
    const std::string card = host == m_hostA ? "txa0" : "txb0";
    // Stops at the first failing command; addresses added before it stay.
    for (int i = first; i < first + count; ++i)
        if (testsupport::runCommand({"ip", "-n", host, "addr", "add", net + std::to_string(i) + "/24", "dev", card}) != 0)
            return false;
    return true;
}

int Plant::freeConsolePort()
{
    // A socket made in the console host's namespace asks that namespace for a free port.
    const testsupport::InNetwork inConsole(m_console);
    // Gives 0 when the console namespace cannot be entered, and also when bind fails.
    if (!inConsole.ok())
        return 0;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in sa = testsupport::loopback();
    int port = 0;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0)
        port = testsupport::boundPort(fd);
    // The socket is closed before the port is returned, so the port is not held for the caller.
    close(fd);
    return port;
}

} // namespace clitest

namespace clitest {

std::string httpFromConsole(const Plant& plant, const std::string& address, int port, const std::string& request)
{
    std::string reply;
    // While inConsole lives, the thread is in the console namespace, so the socket below belongs
    // to it.
    const testsupport::InNetwork inConsole(plant.console());
    if (inConsole.ok()) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<std::uint16_t>(port));
        // The address must be dotted IPv4 text.
        inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
        timeval limit{5, 0};
        // The 5 s limit applies to each recv, so a server that stays silent ends the loop.
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
            send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            ssize_t n;
            // Reading stops once the reply reaches 1 MiB (1 << 20), when the server closes, or
            // when recv times out or fails. The last chunk can carry it up to 4095 bytes past the
            // limit.
            while (reply.size() < (1 << 20) && (n = recv(fd, buffer, sizeof buffer, 0)) > 0)
                reply.append(buffer, static_cast<std::size_t>(n));
        }
        close(fd);
    }
    return reply;
}

std::size_t count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    // Each new search starts one past the last match, so overlaps count: "aa" occurs twice in
    // "aaa".
    for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
        ++n;
    return n;
}

} // namespace clitest
