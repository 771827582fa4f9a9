#pragma once
// CWorkbenchDlg: tessivo's main dialog (template 102). It owns the session's socket and the
// optional raw packet view, exchanges its fields with the controls and shows what arrives.
#include "workbench/msocket.h"
#include "workbench/rawpacketdlg.h"
#include "platform/ui/dialog.h"
#include "platform/ui/ipaddress.h"
#include "platform/ui/textedit.h"

#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <cstdint>
#include <memory>

// The receive box: a multi-line edit that can bring its last line into view.
class CReceiveEdit {
public:
    void Attach(ui::TextEdit* edit) { m_edit = edit; }
    ui::TextEdit* edit() const { return m_edit; }
    void ScrollToEnd();
    int GetLimitText() const;

private:
    ui::TextEdit* m_edit = nullptr;
};

class CWorkbenchDlg : public ui::Dialog {
    Q_OBJECT
public:
    explicit CWorkbenchDlg(QWidget* owner = nullptr);
    ~CWorkbenchDlg() override;

    // save = true reads the controls into the fields, false writes the fields into the controls.
    void SyncControls(bool save);

    // The two socket messages.
    void OnSocketConnected();
    void OnSocketData(bool outOfBand);
    // Whether a message posted by the socket object with this serial still concerns the session.
    bool IsCurrentSocket(std::uint64_t serial) const;

    // Writes into the receive box and the counters at once what packets have changed since the
    // last write.
    void FlushDisplay();
    // Closes the socket and the raw view; the dialog's end does this by itself.
    void DestroyWindow();

    CMSocket* socket() const { return m_pSocket.get(); }
    CRawPacketDlg* rawView() const { return m_pRawView; }

    // Bound fields, in exchange order.
    CReceiveEdit m_ctlReceived;
    ui::IpAddressEdit* m_ctlRemoteAddr = nullptr;
    QPushButton* m_ctlConnect = nullptr;
    QPushButton* m_ctlSend = nullptr;
    QPushButton* m_ctlDestroy = nullptr;
    QPushButton* m_ctlCreate = nullptr;
    ui::IpAddressEdit* m_ctlLocalAddr = nullptr;
    unsigned m_nLocalPort = 0;
    QString m_strReceived;
    QString m_strSendData;
    int m_bDontRoute = 0;
    int m_bOutOfBand = 0;
    unsigned m_nRemotePort = 0;
    int m_bBlocking = 0;
    QString m_strPackets;
    QString m_strBytes;
    QString m_strLastPacket;
    int m_bKeepAlive = 0;
    int m_bNoDelay = 0;

    // Fields not bound to a control.
    QPointer<CRawPacketDlg> m_pRawView; // owned by this window as its Qt parent
    std::uint32_t m_nPackets = 0;
    std::uint32_t m_nTotalBytes = 0;
    QString m_strRemoteAddr;
    int m_nSocketType = 0;
    QString m_strLocalAddr;
    std::unique_ptr<CMSocket> m_pSocket;
    QIcon m_hIcon;

protected:
    void DoDataExchange(ui::DataExchange& dx) override;
    bool OnInitDialog() override;
    void OnSysCommand(unsigned id) override;

private:
    void OnCreateSocket();
    void OnDestroySocket();
    void OnConnectSocket();
    void OnBlocking();
    void OnKeepAlive();
    void OnNoDelay();
    void OnSend();
    void OnClearReceived();
    void OnClearSend();
    void OnRawView();
    void OnAbout();
    void OnSystemInfo();
    void OnResolver();
    void OnHelp();

    void ShowReceived();
    // The text as a QString or as single-byte characters (QLatin1StringView).
    template <class Text>
    void AppendReceived(Text text, bool outOfBand);
    void AttachControls();
    void SetCounters();

    QLabel* m_ctlPackets = nullptr;
    QLabel* m_ctlBytes = nullptr;
    QLabel* m_ctlLastPacket = nullptr;
    ui::PaintGate m_display; // writes what packets changed, a few dozen times a second at most
};
