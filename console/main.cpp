// demo, the device console.
#include "demo.h"

#include "ui/messagebox.h"
#include "ui/programinfo.h"

#include <QApplication>

int main(int argc, char** argv)
{
    if (const auto done = ui::answerInfoOption(argc, argv, {"demo", "Tarnex device console: finds Tarnex modules on the local network, sets their address,\nsends their commands and shows their answers.", nullptr}))
        return *done;
    QApplication app(argc, argv);
    ui::setProgramName(QStringLiteral("demo"));
    CConsoleApp theApp;
    return theApp.InitInstance();
}
