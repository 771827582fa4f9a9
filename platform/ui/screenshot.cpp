#include "screenshot.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

namespace ui {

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
} // namespace

void screenshotOnFirstShow(QWidget* window)
{
    static bool taken = false;
    if (!taken && qEnvironmentVariableIsSet("TARNEX_STARTUP_PROBE") && window->isWindow()) {
        // The start-up benchmark: report once the window is shown and the queue has run dry.
        taken = true;
        QTimer::singleShot(0, window, [] {
            std::printf("ready rss_kib=%ld\n", residentKiB());
            std::fflush(stdout);
            std::_Exit(0);
        });
        return;
    }
    const QByteArray file = qgetenv("TARNEX_SCREENSHOT");
    if (taken || file.isEmpty() || !window->isWindow())
        return;
    taken = true;
    // A short delay lets layouts, fonts and the first paint settle before the window is drawn.
    QTimer::singleShot(300, window, [window, file] {
        const bool saved = window->grab().save(QString::fromLocal8Bit(file), "PNG");
        std::fprintf(stderr, saved ? "screenshot: %s\n" : "screenshot: cannot write %s\n", file.constData());
        std::fflush(stderr);
        std::_Exit(saved ? 0 : 1);
    });
}

} // namespace ui
