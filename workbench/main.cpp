// tessivo, the socket workbench.
#include "tessivo.h"
#include "tessivo_main.h"
#include "ui/messagebox.h"
#include "ui/programinfo.h"

#include <QApplication>

int main(int argc, char** argv)
{
    if (const auto done = ui::answerInfoOption(argc, argv, {"tessivo", "Tessivo socket workbench: one TCP or UDP socket toward any peer, with counters,\na raw hexadecimal view and socket errors in words.", "Help... shows HELP.TXT and README.TXT from the working folder."}))
        return *done;
    QApplication app(argc, argv);
    ui::setProgramName(QStringLiteral("tessivo"));
    QApplication::setWindowIcon(tessivo::icon());
    CWorkbenchApp theApp;
    theApp.InitInstance();
    return 0;
}
