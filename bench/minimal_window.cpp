// The reference for bench_startup: the smallest Qt Widgets program that shows a window.
#include "ui/screenshot.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(400, 300);
    ui::screenshotOnFirstShow(&window);
    window.show();
    return app.exec();
}
