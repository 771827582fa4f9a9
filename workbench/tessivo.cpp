#include "workbench/tessivo.h"

#include "workbench/msocket.h"
#include "resources/tessivo_main.h"
#include "platform/ui/messagebox.h"
#include "workbench/workbenchdlg.h"

#include <QApplication>
#include <memory>

CWorkbenchApp::CWorkbenchApp()
{
    // The socket messages are posted to the application object; as its event filter this object
    // sees each of them before the application dispatches it.
    qApp->installEventFilter(this);
}

CWorkbenchApp::~CWorkbenchApp()
{
    qApp->removeEventFilter(this);
}

bool CWorkbenchApp::StartSockets()
{
    // The platform needs no start-up call; a socket that can be made and closed proves the layer works.
    const auto probe = net::Socket::create(net::SocketType::Datagram);
    return bool(probe);
}

bool CWorkbenchApp::InitInstance()
{
    if (!StartSockets()) {
        ui::messageBox(nullptr, QString::fromLatin1(tessivo::kStrSocketsInitFailed), ui::programName());
        return false;
    }
    auto dlg = std::make_unique<CWorkbenchDlg>();
    m_pMainDlg = dlg.get();
    dlg->DoModal();
    m_pMainDlg = nullptr;
    dlg.reset();
    return false;
}

bool CWorkbenchApp::PreTranslateMessage(const SocketMessage& message)
{
    if (m_pMainDlg && m_pMainDlg->IsCurrentSocket(message.origin)) {
        if (message.message == WM_SOCKET_CONNECTED)
            m_pMainDlg->OnSocketConnected();
        else if (message.message == WM_SOCKET_DATA)
            m_pMainDlg->OnSocketData(message.lParam != 0);
    }
    return false;
}

bool CWorkbenchApp::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == SocketMessage::eventType() && watched == QCoreApplication::instance())
        return PreTranslateMessage(*static_cast<SocketMessage*>(e));
    return QObject::eventFilter(watched, e);
}
