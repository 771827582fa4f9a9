// tessivo, the socket workbench.
#include "workbench/tessivo.h"
#include "resources/tessivo_main.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/programinfo.h"

#include <QApplication>

// --help and --version; the program reads nothing else from its command line.
constexpr ui::ProgramInfo kInfo{
    "tessivo",
    "Tessivo socket workbench: one TCP or UDP socket toward any peer, with counters,\n"
    "a raw hexadecimal view and socket errors in words.",
    "Help... shows HELP.TXT and README.TXT from the working folder."};

int main(int argc, char** argv)
{
    if (const auto done = ui::answerInfoOption(argc, argv, kInfo))
        return *done;
    QApplication app(argc, argv);
    ui::setProgramName(QStringLiteral("tessivo"));
    QApplication::setWindowIcon(tessivo::icon());
    CWorkbenchApp theApp;
    theApp.InitInstance();
    return 0;
}
