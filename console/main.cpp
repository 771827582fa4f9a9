// demo, the device console.
#include "console/demo.h"

#include "platform/ui/messagebox.h"
#include "platform/ui/programinfo.h"

#include <QApplication>

// --help and --version; the program reads nothing else from its command line.
constexpr ui::ProgramInfo kInfo{
    "demo",
    "Tarnex device console: finds Tarnex modules on the local network, sets their address,\n"
    "sends their commands and shows their answers.",
    nullptr};

int main(int argc, char** argv)
{
    if (const auto done = ui::answerInfoOption(argc, argv, kInfo))
        return *done;
    QApplication app(argc, argv);
    ui::setProgramName(QStringLiteral("demo"));
    CConsoleApp theApp;
    return theApp.InitInstance();
}
