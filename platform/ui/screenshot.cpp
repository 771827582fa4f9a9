#include "screenshot.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

namespace ui {

void screenshotOnFirstShow(QWidget* window)
{
    static bool taken = false;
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
