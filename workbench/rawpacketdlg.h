#pragma once
// CRawPacketDlg: the "RAW Packet Data" view, the latest packet as hexadecimal bytes, 16 to a line.
#include "workbench/rawpacketformat.h"
#include "platform/ui/dialog.h"

#include "platform/ui/paintgate.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

class CRawPacketDlg : public ui::Dialog {
    Q_OBJECT
public:
    explicit CRawPacketDlg(QWidget* owner = nullptr);

    // Replaces the view's text by the hexadecimal form of the packet.
    void ShowPacket(QByteArrayView packetText);
    // Writes a text that ShowPacket has not yet put on screen into the edit at once.
    void Flush();

    QString m_strText; // the text on screen; the latest packet's once the view has been written

private:
    QByteArray m_packet; // the latest packet

protected:
    void DoDataExchange(ui::DataExchange& dx) override;
    void OnCancel() override;
    void OnOK() override;

    ui::PaintGate m_gate;
};
