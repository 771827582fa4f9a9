// How fast tessivo's main dialog drains a loopback TCP stream while showing every packet, beside a
// plain reader (socat to /dev/null) in the same run; the longest stall of the UI thread and the
// peak memory; and the same for 32-byte datagrams, blasted and paced at 20,000 a second.
//
//   bench_tessivo_drain [megabytes=1024] [datagram-seconds=5]
//
// Loopback only. The dialog runs in this process on the offscreen platform, exactly as the program
// runs it; the peers are threads of this process, so the figures include their share of the CPU.
#include "tessivo.h"
#include "tessivo_main.h"
#include "ui/messagebox.h"
#include "workbenchdlg.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace tessivo;
using Clock = std::chrono::steady_clock;

namespace {

sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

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

void tcpPart(std::uint64_t total)
{
    // The machine's own noise: the longest stall of an idle UI thread while socat drains.
    double idleStall = 0;
    double socatSeconds = 0;
    {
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
        idleStall = idle.stop();
    }

    Session s;
    s.click(IdRawView);
    std::uint16_t port = 0;
    const int listener = boundSocket(SOCK_STREAM, port);
    ::listen(listener, 1);
    s.create(false);
    s.dlg.control<ui::IpAddressEdit>(IdRemoteAddress)->setFields({127, 0, 0, 1});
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

    // One write of the full receive box and the other controls, as the display makes it.
    double longestWrite = 0;
    for (int i = 0; i < 10; ++i) {
        QElapsedTimer took;
        took.start();
        s.dlg.SyncControls(false);
        longestWrite = std::max(longestWrite, took.nsecsElapsed() / 1e6);
    }

    const double mb = double(total) / 1e6;
    std::printf("TCP stream of %.0f MB from loopback\n", mb);
    std::printf("  socat to /dev/null      %8.1f MB/s  (%.2f s)\n", mb / socatSeconds, socatSeconds);
    std::printf("  tessivo, every packet   %8.1f MB/s  (%.2f s)%s  goal >= 30 MB/s\n", mb / tessivoSeconds,
                tessivoSeconds, drained ? "" : "  NOT DRAINED");
    std::printf("  packets shown           %8u  (largest read 1024 bytes)\n", s.dlg.m_nPackets);
    std::printf("  longest UI stall        %8.1f ms  goal <= 50 ms (idle UI thread meanwhile: %.1f ms)\n",
                longestStall, idleStall);
    std::printf("  one write of the box    %8.1f ms  (%d characters; at most one per 30 ms)\n", longestWrite,
                int(s.dlg.m_strReceived.size()));
    std::printf("  peak resident memory    %8.1f MiB  goal < 80 MiB\n", peakResidentKiB() / 1024.0);
}

void datagramPart(int secondsToRun)
{
    // Reference: a plain reader counting datagrams in a thread.
    auto blast = [](std::uint16_t port, int secondsToRun, std::atomic<bool>& stop, int perMs) {
        std::uint16_t own = 0;
        const int fd = boundSocket(SOCK_DGRAM, own);
        const sockaddr_in to = loopback(port);
        char datagram[32];
        std::memset(datagram, 'd', sizeof datagram);
        std::uint64_t sent = 0;
        const auto end = Clock::now() + std::chrono::seconds(secondsToRun);
        auto next = Clock::now();
        while (Clock::now() < end && !stop) {
            if (perMs > 0) {
                next += std::chrono::milliseconds(1);
                for (int i = 0; i < perMs; ++i, ++sent)
                    ::sendto(fd, datagram, 32, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
                std::this_thread::sleep_until(next);
            } else {
                for (int i = 0; i < 64; ++i, ++sent)
                    ::sendto(fd, datagram, 32, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            }
        }
        ::close(fd);
        return sent;
    };

    std::printf("32-byte datagrams from loopback, %d s per run\n", secondsToRun);
    {
        std::uint16_t port = 0;
        const int fd = boundSocket(SOCK_DGRAM, port);
        std::atomic<bool> stop{false};
        std::uint64_t got = 0;
        std::thread reader([&] {
            char buf[1024];
            pollfd p{fd, POLLIN, 0};
            while (!stop) {
                if (::poll(&p, 1, 50) > 0 && ::recv(fd, buf, sizeof buf, MSG_DONTWAIT) >= 0)
                    ++got;
            }
        });
        const std::uint64_t sent = blast(port, secondsToRun, stop, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop = true;
        reader.join();
        ::close(fd);
        std::printf("  plain reader, blasted   %8.0f /s read, %llu of %llu lost\n", double(got) / secondsToRun,
                    (unsigned long long)(sent - got), (unsigned long long)sent);
    }
    for (int perMs : {0, 20}) {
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
        std::printf("  tessivo, %-13s  %8.0f /s shown, %llu of %llu lost, longest UI stall %.1f ms%s\n",
                    perMs ? "20,000/s" : "blasted", double(shown) / secondsToRun,
                    (unsigned long long)(sent - shown), (unsigned long long)sent, longestStall,
                    perMs ? "  goal: none lost" : "");
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    ui::setProgramName(QStringLiteral("tessivo"));
    ui::setMessageBoxObserver([](const ui::MessageBoxRecord& r) {
        ++boxesShown;
        std::printf("  message box: %s: %s\n", qPrintable(r.caption), qPrintable(r.text));
    });

    // The byte counter is 32 bits wide, so one run stays below 4 GiB.
    const std::uint64_t megabytes = std::min<std::uint64_t>(argc > 1 ? std::stoull(argv[1]) : 1024, 4000);
    const int datagramSeconds = argc > 2 ? std::stoi(argv[2]) : 5;
    tcpPart(megabytes * 1024 * 1024);
    datagramPart(datagramSeconds);
    return boxesShown == 0 ? 0 : 1;
}
