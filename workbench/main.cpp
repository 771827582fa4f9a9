// tessivo, the socket workbench.
#include "tessivo.h"
#include "tessivo_main.h"
#include "ui/messagebox.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ui::setProgramName(QStringLiteral("tessivo"));
    QApplication::setWindowIcon(tessivo::icon());
    CWorkbenchApp theApp;
    theApp.InitInstance();
    return 0;
}
