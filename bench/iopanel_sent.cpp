// The panel's status request as the user sees it: the time from the click on "Sent" to the eighteen
// boxes showing the module's report, against tarnex-sim on loopback, beside the plain socket round
// trip (71 bytes out, 71 back) to the same module in the same run. Goal: the panel adds less than
// 1 ms to the plain round trip.
//
// Then the panel when the module ends the connection: against tarnex-sim closing after every answer,
// the time until the panel is connected again (goal: under 100 ms); against a busy module that takes
// every connection and closes it at once, the connections it sees a second (goal: a handful after
// the first second, not thousands).
//
// Usage: bench_iopanel_sent [ROUNDS, default 2000]
#include "resources/iopanel_form.h"
#include "tests/support/loopback.h"
#include "iopanel/panelform.h"
#include "sim/simulator.h"
#include "platform/ui/messagebox.h"

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

namespace ctl = iopanel_res::ctl;

struct Figures {
    double median, p90, p99, mean;
};

Figures figures(std::vector<double> us)
{
    std::sort(us.begin(), us.end());
    double sum = 0;
    for (double v : us)
        sum += v;
    auto at = [&](double q) { return us[std::min(us.size() - 1, static_cast<std::size_t>(q * us.size()))]; };
    return {at(0.5), at(0.9), at(0.99), sum / us.size()};
}

void print(const char* what, const Figures& f)
{
    std::printf("%-34s median %8.1f us   p90 %8.1f us   p99 %8.1f us   mean %8.1f us\n", what, f.median, f.p90, f.p99,
                f.mean);
}

// The plain round trip: a blocking TCP socket, one status request, the whole report read back.
std::vector<double> plainRoundTrips(std::uint16_t port, int rounds)
{
    std::vector<double> us;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa = testsupport::loopback(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        std::perror("connect");
        std::exit(1);
    }
    const tarnex::ModuleFrame request = tarnex::buildFrame(tarnex::StatusRequest);
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
            std::exit(1);
        std::uint8_t reply[tarnex::kFrameSize];
        std::size_t got = 0;
        while (got < sizeof reply) {
            const ssize_t n = ::recv(fd, reply + got, sizeof reply - got, 0);
            if (n <= 0)
                std::exit(1);
            got += static_cast<std::size_t>(n);
        }
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    ::close(fd);
    return us;
}

// Click to display, painted: the module's inputs flip before every round, so the boxes must change; the last
// input box is set just before the six outputs in the same arrival, so its change marks the moment
// the whole report is shown.
std::vector<double> panelRoundTrips(iopanel::PanelForm& form, tarnex::sim::Simulator& sim, int rounds)
{
    // The flips go on across calls, so that every round asks for a change from the one before.
    static int flips = 0;
    std::vector<double> us;
    auto* sent = form.control<QPushButton>(ctl::Command2);
    auto* last = form.control<QLineEdit>(ctl::kInputBoxes.back());
    for (int i = 0; i < rounds; ++i) {
        const bool open = flips++ % 2 == 0;
        sim.setInputs(tarnex::sim::allPoints<tarnex::kInputCount>(open ? tarnex::ContactState::Open : tarnex::ContactState::Short));
        const QString wanted = open ? QStringLiteral("OPEN") : QStringLiteral("SHORT");
        QEventLoop shown;
        QObject::connect(last, &QLineEdit::textChanged, &shown, [&](const QString& t) {
            if (t == wanted)
                shown.quit();
        });
        QTimer::singleShot(5000, &shown, [&] {
            std::fprintf(stderr, "no report within 5 s\n");
            std::exit(1);
        });
        const auto start = Clock::now();
        QTest::mouseClick(sent, Qt::LeftButton);
        if (last->text() != wanted)
            shown.exec();
        // Showing means painted: the window's pending repaint is done before the clock stops.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    return us;
}

void pointAt(iopanel::PanelForm& form, std::uint16_t port)
{
    form.setText(ctl::Text1, QStringLiteral("127"));
    form.setText(ctl::Text2, QStringLiteral("0"));
    form.setText(ctl::Text3, QStringLiteral("0"));
    form.setText(ctl::Text4, QStringLiteral("1"));
    form.setText(ctl::Text5, QString::number(port));
}

bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (Clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// tarnex-sim ends the connection after every answer: the time from the close reaching the panel to
// the panel being connected again.
std::vector<double> reconnectsAfterOneClose()
{
    tarnex::sim::Simulator sim;
    tarnex::sim::SimOptions options;
    options.listen = net::Ipv4Address::loopback();
    options.discoveryPort = options.consolePort = options.panelPort = 0;
    options.httpPort = tarnex::sim::SimOptions::kHttpOff;
    options.closeAfter = 1;
    std::string error;
    const auto ports = sim.start(options, &error);
    if (!ports) {
        std::fprintf(stderr, "tarnex-sim: %s\n", error.c_str());
        std::exit(1);
    }
    iopanel::PanelForm form;
    form.show();
    pointAt(form, ports->panel);
    QTest::mouseClick(form.control<QPushButton>(ctl::Command1), Qt::LeftButton);
    auto* last = form.control<QLineEdit>(ctl::kInputBoxes.back());
    // From the close reaching the panel to the new connection being established.
    std::vector<double> ms;
    Clock::time_point closed{};
    QObject::connect(&form.winsock1(), &iopanel::Winsock::peerClosed, &form, [&] { closed = Clock::now(); });
    QObject::connect(&form.winsock1(), &iopanel::Winsock::connected, &form, [&] {
        if (closed != Clock::time_point{})
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - closed).count());
        closed = {};
    });
    for (int round = 0; round < 50; ++round) {
        if (!waitFor([&] { return form.winsock1().state() == iopanel::SocketState::Connected && closed == Clock::time_point{}; }, 5000)) {
            std::fprintf(stderr, "the panel did not connect again\n");
            std::exit(1);
        }
        const bool open = round % 2 == 0;
        sim.setInputs(tarnex::sim::allPoints<tarnex::kInputCount>(open ? tarnex::ContactState::Open : tarnex::ContactState::Short));
        const QString wanted = open ? QStringLiteral("OPEN") : QStringLiteral("SHORT");
        const std::size_t before = ms.size();
        QTest::mouseClick(form.control<QPushButton>(ctl::Command2), Qt::LeftButton);
        if (!waitFor([&] { return last->text() == wanted && ms.size() > before; }, 5000)) {
            std::fprintf(stderr, "no report or no new connection within 5 s\n");
            std::exit(1);
        }
    }
    form.close();
    sim.stop();
    return ms;
}

struct BusyFigures {
    int firstSecond = 0;
    int nextFive = 0;
    int keysPressed = 0;
    int keysAnswered = 0;
};

// A module that holds the panel's first connection, then turns busy: every new connection is taken
// and closed at once. Counted on the module's side, over six seconds.
BusyFigures busyModule()
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in sa = testsupport::loopback();
    socklen_t len = sizeof sa;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(listener, 64) != 0
        || ::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        std::perror("busy module");
        std::exit(1);
    }
    std::atomic<bool> stop = false;
    std::atomic<int> held = -1;
    std::mutex mutex;
    std::vector<Clock::time_point> times;
    std::thread module([&] {
        while (!stop) {
            pollfd p{listener, POLLIN, 0};
            ::poll(&p, 1, 5);
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            if (held == -1) {
                held = fd;
                continue;
            }
            {
                const std::lock_guard lock(mutex);
                times.push_back(Clock::now());
            }
            ::close(fd);
        }
    });

    iopanel::PanelForm form;
    form.show();
    pointAt(form, ntohs(sa.sin_port));
    QTest::mouseClick(form.control<QPushButton>(ctl::Command1), Qt::LeftButton);
    if (!waitFor([&] { return held >= 0; }, 5000)) {
        std::fprintf(stderr, "the panel did not connect to the busy module\n");
        std::exit(1);
    }
    auto* tabs = form.control<QTabWidget>(ctl::SSTab1);
    BusyFigures f;
    const auto start = Clock::now();
    ::close(held.exchange(-2));
    while (Clock::now() - start < std::chrono::seconds(6)) {
        const int before = tabs->currentIndex();
        QTest::keyClick(tabs->tabBar(), Qt::Key_PageDown, Qt::ControlModifier);
        ++f.keysPressed;
        f.keysAnswered += tabs->currentIndex() == (before + 1) % tabs->count();
        waitFor([] { return false; }, 100);
    }
    stop = true;
    module.join();
    ::close(listener);
    form.close();
    const std::lock_guard lock(mutex);
    for (const Clock::time_point t : times) {
        const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(t - start).count();
        if (at < 1000)
            ++f.firstSecond;
        else if (at < 6000)
            ++f.nextFive;
    }
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(10, std::atoi(argv[1])) : 2000;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::setProgramName(QStringLiteral("iopanel"));
    int messages = 0;
    ui::setMessageBoxObserver([&](const ui::MessageBoxRecord&) { ++messages; });

    tarnex::sim::Simulator sim;
    tarnex::sim::SimOptions options;
    options.listen = net::Ipv4Address::loopback();
    options.discoveryPort = options.consolePort = options.panelPort = 0;
    options.httpPort = tarnex::sim::SimOptions::kHttpOff;
    std::string error;
    const auto ports = sim.start(options, &error);
    if (!ports) {
        std::fprintf(stderr, "tarnex-sim: %s\n", error.c_str());
        return 1;
    }

    iopanel::PanelForm form;
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) {
        std::fprintf(stderr, "the panel's window did not show\n");
        return 1;
    }
    pointAt(form, ports->panel);

    std::printf("iopanel \"Sent\" to eighteen boxes, %d rounds each, tarnex-sim on loopback\n", rounds);
    // Warm up both paths, then measure them one after the other, twice, to even out the machine.
    plainRoundTrips(ports->panel, 100);
    std::vector<double> plain, tcp, udp;
    for (int pass = 0; pass < 2; ++pass) {
        auto p = plainRoundTrips(ports->panel, rounds / 2);
        plain.insert(plain.end(), p.begin(), p.end());

        QTest::mouseClick(form.control<QRadioButton>(ctl::TCP), Qt::LeftButton, {}, QPoint(8, 8));
        QTest::mouseClick(form.control<QPushButton>(ctl::Command1), Qt::LeftButton);
        if (form.winsock1().state() != iopanel::SocketState::Connected) {
            std::fprintf(stderr, "the panel could not connect\n");
            return 1;
        }
        panelRoundTrips(form, sim, 20);
        auto t = panelRoundTrips(form, sim, rounds / 2);
        tcp.insert(tcp.end(), t.begin(), t.end());

        QTest::mouseClick(form.control<QRadioButton>(ctl::UDP), Qt::LeftButton, {}, QPoint(8, 8));
        panelRoundTrips(form, sim, 20);
        auto u = panelRoundTrips(form, sim, rounds / 2);
        udp.insert(udp.end(), u.begin(), u.end());
    }
    const Figures fp = figures(plain), ft = figures(tcp), fu = figures(udp);
    print("plain TCP round trip", fp);
    print("panel over TCP: click to 18 boxes", ft);
    print("panel over UDP: click to 18 boxes", fu);
    const double added = ft.median - fp.median;
    std::printf("panel over TCP adds %.1f us to the plain round trip (median); goal under 1000 us: %s\n", added,
                added < 1000 ? "met" : "NOT met");
    std::printf("message boxes during the run: %d (the two Connect confirmations expected)\n", messages);
    sim.stop();

    const std::vector<double> again = reconnectsAfterOneClose();
    const Figures fa = figures(again);
    std::printf("connected again after the module closed once, %zu rounds: median %.3f ms, p90 %.3f ms, most %.3f ms; goal under 100 ms: %s\n",
                again.size(), fa.median, fa.p90, *std::max_element(again.begin(), again.end()), fa.p90 < 100 ? "met" : "NOT met");
    const BusyFigures busy = busyModule();
    std::printf("busy module (accepts and closes at once): %d connections in the first second, %d in the 5 s after it (%.1f a second); goal at most a handful a second: %s\n",
                busy.firstSecond, busy.nextFive, busy.nextFive / 5.0, busy.nextFive <= 10 ? "met" : "NOT met");
    std::printf("  tab keys answered while the module was busy: %d of %d\n", busy.keysAnswered, busy.keysPressed);
    return added < 1000 && fa.p90 < 100 && busy.nextFive <= 10 ? 0 : 2;
}
