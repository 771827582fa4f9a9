#include "workbench/rawpacketdlg.h"

#include "resources/tessivo_main.h"

#include <cstring>

// The view only needs to show the latest packet, so its edit is written at most once per interval,
// and only the packet that is then the latest is put into hexadecimal.
CRawPacketDlg::CRawPacketDlg(QWidget* owner)
    : ui::Dialog(tessivo::kRawPacketDialog, owner), m_gate(this, [this] {
        m_strText = FormatRawPacket(m_packet);
        UpdateData(false);
    })
{
    setValidationMessages(ui::englishValidationMessages());
}

void CRawPacketDlg::DoDataExchange(ui::DataExchange& dx)
{
    dx.text(tessivo::IdRawText, m_strText);
}

void CRawPacketDlg::ShowPacket(QByteArrayView packetText)
{
    // Copied into the one buffer the view keeps: a flood costs no allocation per packet here.
    m_packet.resize(packetText.size());
    std::memcpy(m_packet.data(), packetText.data(), std::size_t(packetText.size()));
    m_gate.request();
}

void CRawPacketDlg::Flush()
{
    m_gate.flush();
}

// The view is opened and closed only by the main dialog's ">" box; ignoring the cancel key keeps
// the box and the view in agreement.
void CRawPacketDlg::OnCancel() {}
void CRawPacketDlg::OnOK() {}
