// iopanel: the I/O panel. One window, PanelForm, from start to end; closing it ends the program.
#include "iopanel/panelform.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/programinfo.h"

#include <QApplication>

// --help and --version; the program reads nothing else from its command line.
constexpr ui::ProgramInfo kInfo{
    "iopanel",
    "Tarnex I/O panel: shows the twelve inputs and six outputs of one Tarnex module,\n"
    "sets its outputs and stores its alarm message, over TCP or UDP.",
    nullptr};

int main(int argc, char** argv)
{
    if (const auto done = ui::answerInfoOption(argc, argv, kInfo))
        return *done;
    QApplication app(argc, argv);
    ui::setProgramName(QStringLiteral("iopanel"));
    iopanel::PanelForm form;
    form.show();
    return QApplication::exec();
}
