// Linked beside a program's own main() to make a test-side build of it (demo_probe, iopanel_probe,
// tessivo_probe) that scripts/screenshot, bench/startup and the end-to-end tests can watch. The programs
// users run carry none of this and read no variable of ours.
//
// TARNEX_SCREENSHOT=FILE: once the first top-level window has been shown and has settled, draw it into
// FILE (PNG) and end; the exit code says whether the file was written.
// TARNEX_STARTUP_PROBE=1: once the first top-level window has been shown and the event queue has run
// dry, print "ready rss_kib=N" (resident memory then) and end.
// Neither set: the program runs as usual.
#include <QCoreApplication>
#include <QEvent>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

namespace {

long residentKiB()
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1)
            break;
    std::fclose(f);
    return kib;
}

class WindowProbe : public QObject {
public:
    WindowProbe(QByteArray screenshot, bool startup)
        : m_screenshot(std::move(screenshot))
        , m_startup(startup)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (m_done || e->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto* window = static_cast<QWidget*>(watched);
        if (!window->isWindow() || window->windowType() == Qt::Popup || window->windowType() == Qt::ToolTip)
            return false;
        m_done = true;
        if (m_startup) {
            QTimer::singleShot(0, window, [] {
                std::printf("ready rss_kib=%ld\n", residentKiB());
                std::fflush(stdout);
                std::_Exit(0);
            });
            return false;
        }
        // A short delay lets layouts, fonts and the first paint settle before the window is drawn.
        QTimer::singleShot(300, window, [window, file = m_screenshot] {
            const bool saved = window->grab().save(QString::fromLocal8Bit(file), "PNG");
            std::fprintf(stderr, saved ? "screenshot: %s\n" : "screenshot: cannot write %s\n", file.constData());
            std::fflush(stderr);
            std::_Exit(saved ? 0 : 1);
        });
        return false;
    }

private:
    QByteArray m_screenshot;
    bool m_startup;
    bool m_done = false;
};

void installWindowProbe()
{
    const QByteArray screenshot = qgetenv("TARNEX_SCREENSHOT");
    const bool startup = qEnvironmentVariableIsSet("TARNEX_STARTUP_PROBE");
    if (screenshot.isEmpty() && !startup)
        return;
    auto* probe = new WindowProbe(screenshot, startup);
    probe->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(probe);
}

} // namespace

// Runs as soon as the program has made its application object, before its first window.
Q_COREAPP_STARTUP_FUNCTION(installWindowProbe)
