// Draws the programs' icons into a hicolor icon theme folder at build time, with the very code that
// draws them in the programs' windows: OUTDIR/SIZExSIZE/apps/ID.png.
#include "resources/demo_icon.h"
#include "resources/iopanel_icon.h"
#include "resources/tessivo_main.h"

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: drawicons OUTDIR\n");
        return 2;
    }
    // Drawing needs a GUI application but no screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString out = QString::fromLocal8Bit(argv[1]);
    const struct {
        const char* id;
        QPixmap (*draw)(int);
    } icons[] = {
        {"example.tarnex.demo", demo_res::drawIcon},
        {"example.tarnex.iopanel", iopanel_res::drawIcon},
        {"example.tarnex.tessivo", tessivo::drawIcon},
    };
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(out).arg(size);
        if (!QDir().mkpath(dir)) {
            std::fprintf(stderr, "drawicons: cannot make %s\n", qPrintable(dir));
            return 1;
        }
        for (const auto& icon : icons) {
            const QString file = QStringLiteral("%1/%2.png").arg(dir, QString::fromLatin1(icon.id));
            const QPixmap pixmap = icon.draw(size);
            if (pixmap.size() != QSize(size, size) || !pixmap.save(file, "PNG")) {
                std::fprintf(stderr, "drawicons: cannot write %s\n", qPrintable(file));
                return 1;
            }
        }
    }
    return 0;
}
