// How fast tessivo's main dialog drains a loopback TCP stream while showing every packet, beside a
// plain reader (socat to /dev/null) in the same run; the longest stall of the UI thread and the
// peak memory; and the same for 32-byte datagrams, blasted and paced at 100,000 a second, beside a
// plain reader. The dialog is measured twice in one run: drawn offscreen, and with its window on a
// real X server (an Xvfb this program starts), each in a child process of its own.
//
//   bench_tessivo_drain [megabytes=1024] [datagram-seconds=5]
//
// Goals (a gigabit link): the stream at 117 MB/s or more with every packet shown and counted;
// datagrams paced at 100,000 a second with at least 99 % shown; the longest UI stall under 20 ms.
// Loopback only. The peers are threads of the measuring process, so the figures include their share
// of the CPU; on a shared machine they move with its load, which is printed with each part.
#include "workbench/tessivo.h"
#include "tests/support/loopback.h"
#include "resources/tessivo_main.h"
#include "platform/ui/messagebox.h"
#include "workbench/workbenchdlg.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWindow>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <csignal>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <vector>
#include <unistd.h>

extern char** environ;

using namespace tessivo;
using Clock = std::chrono::steady_clock;

namespace {

using testsupport::loopback;

int boundSocket(int type, std::uint16_t& port)
{
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback(0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        return -1;
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

int acceptWithin(int listener, int timeoutMs)
{
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0)
        return -1;
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

// Writes the given number of bytes from memory as fast as the peer takes them.
void streamTo(int fd, std::uint64_t total)
{
    std::string chunk(65536, '\0');
    for (std::size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = char('a' + i % 26);
    for (std::uint64_t sent = 0; sent < total;) {
        const ssize_t n = ::send(fd, chunk.data(), std::min<std::uint64_t>(chunk.size(), total - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += std::uint64_t(n);
    }
}

std::size_t peakResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoul(line.substr(6));
    return 0;
}

void resetPeakResident()
{
    // Writing 5 to clear_refs resets the peak resident size to the current one.
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The system's load averages over 1, 5 and 15 minutes, as uptime shows them.
std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// The reference: socat reading the stream into /dev/null.
double socatDrain(std::uint64_t total)
{
    std::uint16_t port = 0;
    const int listener = boundSocket(SOCK_STREAM, port);
    ::listen(listener, 1);
    const std::string from = "TCP:127.0.0.1:" + std::to_string(port);
    const char* argv[] = {"socat", "-u", from.c_str(), "OPEN:/dev/null", nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "socat", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
        std::printf("socat could not be started\n");
        return 0;
    }
    const int peer = acceptWithin(listener, 10000);
    const auto start = Clock::now();
    streamTo(peer, total);
    ::close(peer);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double s = seconds(Clock::now() - start);
    ::close(listener);
    return s;
}

// Watches the UI thread: a timer that should fire every 5 ms records the longest gap between two of
// its turns, which is the longest time the thread did not get back to its event loop.
class StallMeter {
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (m_clock.isValid())
                m_longest = std::max(m_longest, m_clock.nsecsElapsed() / 1000000.0);
            m_clock.restart();
        });
    }
    void start()
    {
        m_longest = 0;
        m_clock.invalidate();
        m_timer.start(5);
    }
    double stop()
    {
        m_timer.stop();
        return m_longest;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_longest = 0;
};

// Spins the event loop until the condition holds or the time is up.
bool runUntil(const std::function<bool()>& done, int timeoutMs)
{
    QEventLoop loop;
    QTimer poll;
    QElapsedTimer clock;
    clock.start();
    bool ok = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done()) {
            ok = true;
            loop.quit();
        } else if (clock.elapsed() > timeoutMs) {
            loop.quit();
        }
    });
    poll.start(10);
    loop.exec();
    return ok;
}

struct Session {
    CWorkbenchApp app;
    CWorkbenchDlg dlg;
    Session()
    {
        app.m_pMainDlg = &dlg;
        dlg.Create();
        // On an X server the window is measured once it is on the screen.
        runUntil([&] { return dlg.windowHandle() && dlg.windowHandle()->isExposed(); }, 5000);
    }
    ~Session() { app.m_pMainDlg = nullptr; }

    void click(int id) { dlg.control<QAbstractButton>(id)->click(); }
    std::uint16_t create(bool udp)
    {
        dlg.setCheck(IdTcp, !udp);
        dlg.setCheck(IdUdp, udp);
        click(IdCreateSocket);
        return std::uint16_t(dlg.text(IdLocalPort).toUInt());
    }
};

int boxesShown = 0;

// The references: socat draining the stream, with the longest stall of an idle UI thread meanwhile
// (the machine's own noise).
void referenceTcp(std::uint64_t total)
{
    double socatSeconds = 0;
    StallMeter idle;
    idle.start();
    std::atomic<bool> finished{false};
    std::thread reference([&] {
        socatSeconds = socatDrain(total);
        finished = true;
    });
    while (!finished)
        runUntil([&] { return finished.load(); }, 100);
    reference.join();
    const double idleStall = idle.stop();
    const double mb = double(total) / 1e6;
    std::printf("TCP stream of %.0f MB from loopback (load average %s)\n", mb, loadAverage().c_str());
    std::printf("  socat to /dev/null          %8.1f MB/s  (%.2f s; idle UI thread's longest stall %.1f ms)\n",
                mb / socatSeconds, socatSeconds, idleStall);
}

void tcpPart(std::uint64_t total, const char* where)
{
    Session s;
    s.click(IdRawView);
    std::uint16_t port = 0;
    const int listener = boundSocket(SOCK_STREAM, port);
    ::listen(listener, 1);
    s.create(false);
    s.dlg.control<ui::IpAddressEdit>(IdRemoteAddress)->setAddress(net::Ipv4Address::loopback());
    s.dlg.setText(IdRemotePort, QString::number(port));
    s.click(IdConnect);
    int peer = -1;
    runUntil([&] { return (peer = acceptWithin(listener, 0)) >= 0; }, 10000);
    runUntil([&] { return s.dlg.isEnabled(IdSend); }, 10000);

    resetPeakResident();
    StallMeter stalls;
    stalls.start();
    const auto start = Clock::now();
    std::thread sender(streamTo, peer, total);
    const bool drained = runUntil([&] { return s.dlg.m_nTotalBytes >= total; }, 30 * 60 * 1000);
    const double tessivoSeconds = seconds(Clock::now() - start);
    const double longestStall = stalls.stop();
    sender.join();
    ::close(peer);
    ::close(listener);

    // One write of the full receive box and the other controls, as the display makes it, and the
    // window's repaint that follows it.
    double longestWrite = 0;
    for (int i = 0; i < 10; ++i) {
        QElapsedTimer took;
        took.start();
        s.dlg.SyncControls(false);
        s.dlg.repaint();
        longestWrite = std::max(longestWrite, took.nsecsElapsed() / 1e6);
    }

    const double mb = double(total) / 1e6;
    std::printf("  tessivo %-9s every packet %8.1f MB/s  (%.2f s)%s  goal >= 117 MB/s\n", where, mb / tessivoSeconds,
                tessivoSeconds, drained ? "" : "  NOT DRAINED");
    std::printf("    packets shown and counted %8u  (largest read 1024 bytes)\n", s.dlg.m_nPackets);
    std::printf("    longest UI stall          %8.1f ms  goal < 20 ms\n", longestStall);
    std::printf("    one write and repaint     %8.1f ms  (%d characters)\n", longestWrite,
                int(s.dlg.m_strReceived.size()));
    std::printf("    peak resident memory      %8.1f MiB\n", peakResidentKiB() / 1024.0);
    std::printf("    load average              %s\n", loadAverage().c_str());
}

std::uint64_t blast(std::uint16_t port, int secondsToRun, const std::atomic<bool>& stop, int perMs)
{
    std::uint16_t own = 0;
    const int fd = boundSocket(SOCK_DGRAM, own);
    const sockaddr_in to = loopback(port);
    char datagram[32];
    std::memset(datagram, 'd', sizeof datagram);
    std::uint64_t sent = 0;
    const auto begin = Clock::now();
    const auto end = begin + std::chrono::seconds(secondsToRun);
    while (Clock::now() < end && !stop) {
        if (perMs > 0) {
            // Paced: as many as the time since the start asks for, in bursts of at most a millisecond's.
            const auto due = std::uint64_t(
                std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - begin).count() * perMs / 1000);
            while (sent < due)
                if (::sendto(fd, datagram, 32, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 32)
                    ++sent;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        } else {
            for (int i = 0; i < 64; ++i)
                if (::sendto(fd, datagram, 32, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 32)
                    ++sent;
        }
    }
    ::close(fd);
    return sent;
}

constexpr int kPacedPerMs = 100; // 100,000 a second

void referenceDatagrams(int secondsToRun)
{
    std::printf("32-byte datagrams from loopback, %d s per run (load average %s)\n", secondsToRun,
                loadAverage().c_str());
    for (int perMs : {0, kPacedPerMs}) {
        std::uint16_t port = 0;
        const int fd = boundSocket(SOCK_DGRAM, port);
        int big = 1 << 20; // as the workbench asks for its datagram sockets
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
        std::atomic<bool> stop{false};
        std::uint64_t got = 0;
        std::thread reader([&] {
            char buf[1024];
            pollfd p{fd, POLLIN, 0};
            while (!stop) {
                if (::poll(&p, 1, 50) > 0)
                    while (::recv(fd, buf, sizeof buf, MSG_DONTWAIT) >= 0)
                        ++got;
            }
        });
        const std::uint64_t sent = blast(port, secondsToRun, stop, perMs);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop = true;
        reader.join();
        ::close(fd);
        std::printf("  plain reader, %-12s  %8.0f /s read, %5.1f %% of %llu\n", perMs ? "100,000/s" : "blasted",
                    double(got) / secondsToRun, sent ? 100.0 * double(got) / double(sent) : 0.0,
                    (unsigned long long)sent);
    }
}

void datagramPart(int secondsToRun, const char* where)
{
    for (int perMs : {0, kPacedPerMs}) {
        Session s;
        s.click(IdRawView);
        const std::uint16_t port = s.create(true);
        StallMeter stalls;
        stalls.start();
        std::atomic<bool> stop{false};
        std::uint64_t sent = 0;
        std::thread sender([&] { sent = blast(port, secondsToRun, stop, perMs); });
        runUntil([&] { return sent != 0; }, (secondsToRun + 30) * 1000);
        sender.join();
        // The datagrams still waiting in the socket are read before counting.
        std::uint32_t last = 0;
        do {
            last = s.dlg.m_nPackets;
            runUntil([] { return false; }, 100);
        } while (s.dlg.m_nPackets != last);
        const double longestStall = stalls.stop();
        const std::uint64_t shown = s.dlg.m_nPackets;
        std::printf("  tessivo %-9s %-10s  %8.0f /s shown, %5.1f %% of %llu, longest UI stall %.1f ms%s (load %s)\n",
                    where, perMs ? "100,000/s" : "blasted", double(shown) / secondsToRun,
                    sent ? 100.0 * double(shown) / double(sent) : 0.0, (unsigned long long)sent, longestStall,
                    perMs ? "  goal >= 99 %, < 20 ms" : "", loadAverage().c_str());
    }
}

// An Xvfb of this run's own on the first free display number; stopped with the object.
class VirtualDisplay {
public:
    VirtualDisplay()
    {
        for (int n = 90; n < 140 && m_pid <= 0; ++n) {
            if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)) ||
                std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock"))
                continue;
            const std::string display = ":" + std::to_string(n);
            const char* argv[] = {"Xvfb", display.c_str(), "-noreset", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", nullptr};
            pid_t pid = 0;
            if (posix_spawnp(&pid, "Xvfb", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
                return;
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
            for (int i = 0; i < 100 && !std::filesystem::exists(socket); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            int status = 0;
            if (!std::filesystem::exists(socket) || ::waitpid(pid, &status, WNOHANG) != 0) {
                ::kill(pid, SIGTERM);
                ::waitpid(pid, &status, 0);
                continue;
            }
            m_pid = pid;
            m_display = display;
        }
    }
    ~VirtualDisplay()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }
    const std::string& display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

// Runs this program again for one part on one platform and waits for it.
int runChild(const char* self, const char* part, const std::string& platform, const std::string& display,
             const std::string& megabytes, const std::string& datagramSeconds)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("QT_QPA_PLATFORM=", 0) != 0 && entry.rfind("DISPLAY=", 0) != 0)
            env.push_back(entry);
    }
    env.push_back("QT_QPA_PLATFORM=" + platform);
    if (!display.empty())
        env.push_back("DISPLAY=" + display);
    std::vector<char*> envp;
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    const char* argv[] = {self, megabytes.c_str(), datagramSeconds.c_str(), part, nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, self, nullptr, nullptr, const_cast<char**>(argv), envp.data()) != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // The byte counter is 32 bits wide, so one run stays below 4 GiB.
    const std::uint64_t megabytes = std::min<std::uint64_t>(argc > 1 ? std::stoull(argv[1]) : 1024, 4000);
    const int datagramSeconds = argc > 2 ? std::stoi(argv[2]) : 5;
    const std::string part = argc > 3 ? argv[3] : "";

    if (part.empty()) {
        // The parent: the references, then the dialog offscreen and on the X server, part by part.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication qapp(argc, argv);
        VirtualDisplay x;
        if (x.display().empty())
            std::printf("(no X server could be started: Xvfb missing?)\n");
        const std::string mb = std::to_string(megabytes), ds = std::to_string(datagramSeconds);
        int failures = 0;
        referenceTcp(megabytes * 1024 * 1024);
        failures += runChild(argv[0], "tcp", "offscreen", "", mb, ds) != 0;
        if (!x.display().empty())
            failures += runChild(argv[0], "tcp", "xcb", x.display(), mb, ds) != 0;
        referenceDatagrams(datagramSeconds);
        failures += runChild(argv[0], "datagrams", "offscreen", "", mb, ds) != 0;
        if (!x.display().empty())
            failures += runChild(argv[0], "datagrams", "xcb", x.display(), mb, ds) != 0;
        return failures == 0 ? 0 : 1;
    }

    QApplication qapp(argc, argv);
    const std::string platform = QGuiApplication::platformName().toStdString();
    const char* where = platform == "xcb" ? "on Xvfb" : "offscreen";
    ui::setProgramName(QStringLiteral("tessivo"));
    ui::setMessageBoxObserver([](const ui::MessageBoxRecord& r) {
        ++boxesShown;
        std::printf("  message box: %s: %s\n", qPrintable(r.caption), qPrintable(r.text));
    });
    if (part == "tcp")
        tcpPart(megabytes * 1024 * 1024, where);
    else
        datagramPart(datagramSeconds, where);
    return boxesShown == 0 ? 0 : 1;
}
