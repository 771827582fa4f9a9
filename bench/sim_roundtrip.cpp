// Status round trips per second over TCP on loopback with one client: the virtual module against a
// plain echo server that answers the same 71 bytes, in the same run, so the figure can be read
// against what the machine's loopback allows at all.
//
// Usage: bench_sim_roundtrip [SECONDS per server, default 3]
#include "sim/simulator.h"
#include "tests/support/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace tarnex;
using Clock = std::chrono::steady_clock;

namespace {

bool sendAll(int fd, const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool receiveAll(int fd, std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::recv(fd, data, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

using testsupport::loopback;

int connectTo(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const sockaddr_in a = loopback(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A plain blocking echo server for one connection at a time.
class EchoServer {
public:
    EchoServer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in a = loopback(0);
        ::bind(m_listener, reinterpret_cast<const sockaddr*>(&a), sizeof a);
        ::listen(m_listener, 4);
        sockaddr_in bound{};
        socklen_t length = sizeof bound;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&bound), &length);
        m_port = ntohs(bound.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~EchoServer()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }
    std::uint16_t port() const { return m_port; }

private:
    void serve()
    {
        for (;;) {
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            std::uint8_t buffer[4096];
            for (;;) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0 || !sendAll(fd, buffer, static_cast<std::size_t>(n)))
                    break;
            }
            ::close(fd);
        }
    }

    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::thread m_thread;
};

struct Figures {
    long roundTrips = 0;
    double seconds = 0;
    bool failed = false;
    double perSecond() const { return seconds > 0 ? roundTrips / seconds : 0; }
};

// One client, one request in flight: send a status request, wait for all 71 bytes back, repeat
// for the given time on an open connection, adding to the figures.
void measure(int fd, double seconds, Figures& f)
{
    const ModuleFrame request = buildFrame(StatusRequest);
    ModuleFrame reply{};
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    while (!f.failed) {
        for (int i = 0; i < 50; ++i) {
            if (!sendAll(fd, request.data(), request.size()) || !receiveAll(fd, reply.data(), reply.size())) {
                f.failed = true;
                break;
            }
            ++f.roundTrips;
        }
        if (Clock::now() >= end)
            break;
    }
    f.seconds += std::chrono::duration<double>(Clock::now() - start).count();
}

void print(const char* name, const Figures& f)
{
    if (f.failed) {
        std::printf("%-22s FAILED (connection lost after %ld round trips)\n", name, f.roundTrips);
        return;
    }
    std::printf("%-22s %9.0f round trips/s  %7.1f us each  (%ld in %.2f s)\n", name, f.perSecond(),
                1e6 / f.perSecond(), f.roundTrips, f.seconds);
}

} // namespace

constexpr double kSlice = 0.25;

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: %s [SECONDS per server, default 3]\n", argv[0]);
        return 2;
    }

    tarnex::sim::Simulator simulator;
    tarnex::sim::SimOptions options;
    options.listen = net::Ipv4Address::loopback();
    options.discoveryPort = options.consolePort = options.panelPort = 0;
    options.httpPort = tarnex::sim::SimOptions::kHttpOff;
    std::string error;
    const auto ports = simulator.start(options, &error);
    if (!ports) {
        std::fprintf(stderr, "tarnex-sim did not start: %s\n", error.c_str());
        return 1;
    }
    EchoServer echo;

    std::printf("status round trips over TCP on loopback, one client, one request in flight, %.1f s each\n"
                "(the two servers take turns in slices of %.2f s, so that a change in the machine's load hits both alike)\n",
                seconds, kSlice);
    const int echoClient = connectTo(echo.port());
    const int simClient = connectTo(ports->console);
    Figures echoFigures, simFigures;
    echoFigures.failed = echoClient < 0;
    simFigures.failed = simClient < 0;
    // A short warm-up, so that connection set-up and first-touch costs stay out of the figures.
    measure(echoClient, 0.05, echoFigures);
    measure(simClient, 0.05, simFigures);
    echoFigures = Figures{0, 0, echoFigures.failed};
    simFigures = Figures{0, 0, simFigures.failed};
    for (double done = 0; done < seconds && !echoFigures.failed && !simFigures.failed; done += kSlice) {
        measure(echoClient, kSlice, echoFigures);
        measure(simClient, kSlice, simFigures);
    }
    ::close(echoClient);
    ::close(simClient);
    print("plain echo server", echoFigures);
    print("tarnex-sim", simFigures);
    if (!echoFigures.failed && !simFigures.failed) {
        std::printf("tarnex-sim / echo       %9.2f\n", simFigures.perSecond() / echoFigures.perSecond());
        std::printf("goal >= 20000/s         %9s\n", simFigures.perSecond() >= 20000 ? "met" : "NOT MET");
    }
    simulator.stop();
    return simFigures.failed || echoFigures.failed ? 1 : 0;
}
