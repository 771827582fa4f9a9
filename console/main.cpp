// demo, the device console.
#include "demo.h"

#include "ui/messagebox.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ui::setProgramName(QStringLiteral("demo"));
    CConsoleApp theApp;
    return theApp.InitInstance();
}
