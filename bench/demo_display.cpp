// demo: how fast the receiver turns a flood from a loopback peer into the receive display, the UI
// thread's longest stall meanwhile, and how long Close takes during the flood; beside the raw rate
// of a plain reader of the same connection kind in the same run.
//
// Loopback only: the dialog connects to 127.0.0.1 and no discovery is sent.
#include "console/demoDlg.h"
#include "tests/support/loopback.h"
#include "resources/demo_templates.h"

#include "platform/ui/messagebox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace demo_res;

// A listening socket on loopback whose accepted connection is flooded from a thread of its own.
class Flooder {
public:
    Flooder()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = testsupport::loopback();
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listen, 4);
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
    }
    ~Flooder()
    {
        stop();
        ::close(m_listen);
    }
    std::uint16_t port() const { return m_port; }

    // Accepts in the flood thread, so that a blocking connect on the caller's thread can meet it.
    void start()
    {
        stop();
        m_run = true;
        m_thread = std::thread([this] {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0)
                return;
            const int conn = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            std::vector<std::uint8_t> data(64 * 1024);
            for (std::size_t i = 0; i < data.size(); ++i)
                data[i] = std::uint8_t(i * 13 + 1);
            while (m_run.load()) {
                pollfd q{conn, POLLOUT, 0};
                if (::poll(&q, 1, 20) <= 0)
                    continue;
                const ssize_t n = ::send(conn, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n < 0 && errno != EAGAIN && errno != EINTR)
                    break;
            }
            ::close(conn);
        });
    }
    void stop()
    {
        m_run = false;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    int m_listen = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_run{false};
    std::thread m_thread;
};

// The plain reader: the same 3000-byte reads, nothing done with the bytes.
double plainReaderRate(double seconds)
{
    Flooder flooder;
    flooder.start();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = testsupport::loopback(flooder.port());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        return 0;
    std::uint8_t buffer[3001];
    std::uint64_t total = 0;
    QElapsedTimer t;
    t.start();
    while (t.nsecsElapsed() < qint64(seconds * 1e9)) {
        const ssize_t n = ::recv(fd, buffer, 3000, 0);
        if (n <= 0)
            break;
        total += std::uint64_t(n);
    }
    const double rate = double(total) / (double(t.nsecsElapsed()) / 1e9);
    ::close(fd);
    return rate;
}

void click(CConsoleDlg& dlg, int id)
{
    QWidget* w = dlg.item(id);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

void typeInto(CConsoleDlg& dlg, int id, const QString& text)
{
    auto* e = dlg.control<QLineEdit>(id);
    e->setFocus();
    e->selectAll();
    QTest::keyClicks(e, text);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::setProgramName(QStringLiteral("demo"));
    int boxes = 0;
    ui::setMessageBoxObserver([&](const ui::MessageBoxRecord&) { ++boxes; });

    constexpr double kSeconds = 3.0;
    constexpr int kRuns = 3;
    constexpr int kCloseRounds = 30;

    std::vector<double> plainRates, displayRates, stalls, closeTimes;
    for (int run = 0; run < kRuns; ++run)
        plainRates.push_back(plainReaderRate(kSeconds));

    CConsoleDlg dlg;
    dlg.Create();
    for (int id : {IDC_IP1, IDC_IP2, IDC_IP3, IDC_IP4})
        typeInto(dlg, id, id == IDC_IP1 ? QStringLiteral("127") : id == IDC_IP4 ? QStringLiteral("1") : QStringLiteral("0"));
    Flooder flooder;
    typeInto(dlg, IDC_PORT, QString::number(flooder.port()));

    // The UI thread's stall: the longest gap between two ticks of a 1 ms timer, less the interval.
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = 0;
    qint64 longestGap = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, &dlg, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (lastTick)
            longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
    });

    for (int run = 0; run < kRuns; ++run) {
        // Connect is offered only after a discovery reply; this run has no module, so it is enabled here.
        dlg.enable(IDC_CONNECT);
        flooder.start();
        click(dlg, IDC_CONNECT);
        if (dlg.connected.load() != 1) {
            std::fprintf(stderr, "demo_display: connect failed\n");
            return 1;
        }
        const std::uint64_t before = dlg.displayedBytes();
        QElapsedTimer t;
        t.start();
        lastTick = 0;
        longestGap = 0;
        ticker.start();
        while (t.nsecsElapsed() < qint64(kSeconds * 1e9))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        ticker.stop();
        displayRates.push_back(double(dlg.displayedBytes() - before) / (double(t.nsecsElapsed()) / 1e9));
        stalls.push_back(double(std::max<qint64>(0, longestGap - 1000000)) / 1e6);
        click(dlg, IDC_CLOSE);
        flooder.stop();
    }

    for (int round = 0; round < kCloseRounds; ++round) {
        dlg.enable(IDC_CONNECT);
        flooder.start();
        click(dlg, IDC_CONNECT);
        const std::uint64_t before = dlg.arrivalCount();
        QElapsedTimer t;
        t.start();
        while (dlg.arrivalCount() < before + 20 && t.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QElapsedTimer c;
        c.start();
        click(dlg, IDC_CLOSE);
        closeTimes.push_back(double(c.nsecsElapsed()) / 1e6);
        flooder.stop();
    }

    const auto mb = [](double bytesPerSecond) { return bytesPerSecond / 1e6; };
    std::printf("demo receive display during a loopback flood (%d runs of %.0f s, medians)\n", kRuns, kSeconds);
    std::printf("  plain reader (3000-byte reads):   %8.1f MB/s\n", mb(median(plainRates)));
    std::printf("  receiver into the display:        %8.1f MB/s   (goal: at least 20 MB/s)\n", mb(median(displayRates)));
    std::printf("  UI thread's longest stall:        %8.2f ms     (goal: under 50 ms; worst run %.2f ms)\n",
                median(stalls), *std::max_element(stalls.begin(), stalls.end()));
    std::printf("  Close during the flood (%d times): %7.2f ms     (goal: under 100 ms; worst %.2f ms)\n",
                kCloseRounds, median(closeTimes), *std::max_element(closeTimes.begin(), closeTimes.end()));
    if (boxes)
        std::printf("  (%d message boxes were shown)\n", boxes);
    return 0;
}
