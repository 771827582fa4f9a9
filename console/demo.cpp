#include "console/demo.h"

#include "console/demoDlg.h"
#include "resources/demo_templates.h"

#include "platform/net/socket.h"
#include "platform/ui/messagebox.h"

int CConsoleApp::InitInstance()
{
    // There is no socket layer to start here; a socket that cannot be made is the same failure.
    if (!net::Socket::create(net::SocketType::Datagram)) {
        ui::messageBox(nullptr, QString::fromUtf8(demo_res::loadString(demo_res::IDP_SOCKETS_INIT_FAILED)),
                       ui::programName());
        return 1;
    }
    CConsoleDlg dlg;
    dlg.DoModal();
    // Whatever button ended the dialog, the program ends with it.
    return 0;
}
