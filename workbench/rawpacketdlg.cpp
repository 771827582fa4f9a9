#include "workbench/rawpacketdlg.h"

#include "resources/tessivo_main.h"

#include <algorithm>

PaintGate::PaintGate(QObject* context, std::function<void()> paint, int intervalMs)
    : m_paint(std::move(paint)), m_intervalMs(intervalMs)
{
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, context, [this] { flush(); });
}

void PaintGate::request()
{
    if (m_timer.isActive())
        return;
    const qint64 interval = std::max<qint64>(m_intervalMs, 6 * m_lastPaintMs);
    const qint64 since = m_sincePaint.isValid() ? m_sincePaint.elapsed() : interval;
    m_timer.start(since >= interval ? 0 : int(interval - since));
}

void PaintGate::flush()
{
    m_timer.stop();
    QElapsedTimer took;
    took.start();
    m_paint();
    m_lastPaintMs = took.elapsed();
    m_sincePaint.start();
}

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

void CRawPacketDlg::ShowPacket(const QByteArray& packetText)
{
    m_packet = packetText;
    m_gate.request();
}

void CRawPacketDlg::Flush()
{
    if (m_gate.pending())
        m_gate.flush();
}

// The view is opened and closed only by the main dialog's ">" box; ignoring the cancel key keeps
// the box and the view in agreement.
void CRawPacketDlg::OnCancel() {}
void CRawPacketDlg::OnOK() {}
