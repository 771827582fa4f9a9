#pragma once
// A small plant for the command line's tests, shaped like a real one: a console host with two cards
// (10.1.0.1/24 with its default route through a gateway 10.1.0.254, and 10.2.0.1/24), and behind each
// card a module host (A on 10.1.0.0/24, B on 10.2.0.0/24) that holds the modules' addresses. Each is
// a network namespace inside the test run's own; everything goes away with the object.
// The built programs run in them through "ip netns exec".

#include "tests/support/wait.h"

#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace clitest {

// build/<preset>/bin/NAME
std::string program(const std::string& name);

struct RunResult {
    int exit = -1; // the exit status, or -1 when it had to be killed
    std::string out;
    std::string err;
};

// Runs a program to its end (inside ns unless it is empty); killed after timeoutMs.
RunResult run(const std::string& ns, const std::vector<std::string>& argv, int timeoutMs = 20000,
              const std::vector<std::string>& env = {});

// A program that keeps running: standard output and error go to a file the test reads; standard
// input, when asked for, is a pipe the test writes to.
class Process {
public:
    static std::unique_ptr<Process> start(const std::string& ns, const std::vector<std::string>& argv, bool withStdin = false,
                                          const std::vector<std::string>& env = {});
    ~Process();
    // Waits until the output holds text (counting from offset on), for at most timeoutMs.
    bool waitFor(const std::string& text, int timeoutMs = 10000, std::size_t offset = 0) const;
    std::string output() const;
    bool write(const std::string& line);
    // Sends the signal and waits for the end; gives the exit status (-1 when killed by a signal).
    int stop(int signal = SIGTERM);
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    std::string m_logFile;
};

class Plant {
public:
    static std::unique_ptr<Plant> create(std::string* error);
    ~Plant();

    const std::string& console() const { return m_console; }
    const std::string& hostA() const { return m_hostA; }
    const std::string& hostB() const { return m_hostB; }
    // Puts addresses net.first to net.(first+count-1) (/24) on the card of module host A or B.
    bool addAddresses(const std::string& host, const std::string& net, int first, int count);
    // A TCP port that nothing listens on in the console host.
    int freeConsolePort();

private:
    Plant() = default;
    std::string m_console, m_hostA, m_hostB;
};

using testsupport::waitUntil;
using testsupport::WhileWaiting;

} // namespace clitest

namespace clitest {

// One HTTP exchange from the console host: sends request to address:port and gives everything the
// server sent until it closed (at most 1 MiB, 5 s).
std::string httpFromConsole(const Plant& plant, const std::string& address, int port, const std::string& request);

// How often what stands in text (overlapping places count).
std::size_t count(const std::string& text, const std::string& what);

} // namespace clitest
