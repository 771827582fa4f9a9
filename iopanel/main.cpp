// iopanel: the I/O panel. One window, PanelForm, from start to end; closing it ends the program.
#include "panelform.h"
#include "ui/messagebox.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ui::setProgramName(QStringLiteral("iopanel"));
    iopanel::PanelForm form;
    form.show();
    return QApplication::exec();
}
