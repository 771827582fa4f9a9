// The panel's status request as the user sees it: the time from the click on "Sent" to the eighteen
// boxes showing the module's report, against tarnex-sim on loopback, beside the plain socket round
// trip (71 bytes out, 71 back) to the same module in the same run. Goal: the panel adds less than
// 1 ms to the plain round trip.
//
// Usage: bench_iopanel_sent [ROUNDS, default 2000]
#include "panelform.h"
#include "simulator.h"
#include "ui/messagebox.h"

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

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
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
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
    auto* sent = form.control<QPushButton>(QStringLiteral("Command2"));
    auto* last = form.control<QLineEdit>(QStringLiteral("IN12"));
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
    options.listen = "127.0.0.1";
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
    form.setText(QStringLiteral("Text1"), QStringLiteral("127"));
    form.setText(QStringLiteral("Text2"), QStringLiteral("0"));
    form.setText(QStringLiteral("Text3"), QStringLiteral("0"));
    form.setText(QStringLiteral("Text4"), QStringLiteral("1"));
    form.setText(QStringLiteral("Text5"), QString::number(ports->panel));

    std::printf("iopanel \"Sent\" to eighteen boxes, %d rounds each, tarnex-sim on loopback\n", rounds);
    // Warm up both paths, then measure them one after the other, twice, to even out the machine.
    plainRoundTrips(ports->panel, 100);
    std::vector<double> plain, tcp, udp;
    for (int pass = 0; pass < 2; ++pass) {
        auto p = plainRoundTrips(ports->panel, rounds / 2);
        plain.insert(plain.end(), p.begin(), p.end());

        QTest::mouseClick(form.control<QRadioButton>(QStringLiteral("TCP")), Qt::LeftButton, {}, QPoint(8, 8));
        QTest::mouseClick(form.control<QPushButton>(QStringLiteral("Command1")), Qt::LeftButton);
        if (form.winsock1().state() != iopanel::SocketState::Connected) {
            std::fprintf(stderr, "the panel could not connect\n");
            return 1;
        }
        panelRoundTrips(form, sim, 20);
        auto t = panelRoundTrips(form, sim, rounds / 2);
        tcp.insert(tcp.end(), t.begin(), t.end());

        QTest::mouseClick(form.control<QRadioButton>(QStringLiteral("UDP")), Qt::LeftButton, {}, QPoint(8, 8));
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
    return added < 1000 ? 0 : 2;
}
