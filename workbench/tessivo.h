#pragma once
// CWorkbenchApp: starts the socket layer, runs the main dialog and hands it the socket messages.
#include <QObject>

class CWorkbenchDlg;
class SocketMessage;

class CWorkbenchApp : public QObject {
    Q_OBJECT
public:
    CWorkbenchApp();
    ~CWorkbenchApp() override;

    // Runs the whole program: false, so that the program ends with its dialog.
    bool InitInstance();

    // Hands a socket message to the main dialog; gives the default pre-translation's result.
    bool PreTranslateMessage(const SocketMessage& message);

    // The running main dialog; set once before it runs.
    CWorkbenchDlg* m_pMainDlg = nullptr;

protected:
    // Whether this process can use sockets at all.
    virtual bool StartSockets();
    bool eventFilter(QObject* watched, QEvent* e) override;
};
