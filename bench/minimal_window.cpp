// The references for bench_startup: the smallest Qt Widgets program that shows a window, and the same
// window with one line of text (which loads the fonts every dialog needs). The window probe linked
// beside it reports when the window is up, as for the programs.
#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(400, 300);
#ifdef WITH_LABEL
    auto* label = new QLabel(QStringLiteral("Tarnex"), &window);
    label->move(10, 10);
#endif
    window.show();
    return app.exec();
}
