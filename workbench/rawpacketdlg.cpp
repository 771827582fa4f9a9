#include "rawpacketdlg.h"

#include "tessivo_main.h"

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
    const qint64 since = m_sincePaint.isValid() ? m_sincePaint.elapsed() : m_intervalMs;
    m_timer.start(since >= m_intervalMs ? 0 : int(m_intervalMs - since));
}

void PaintGate::flush()
{
    m_timer.stop();
    m_sincePaint.start();
    m_paint();
}

QString FormatRawPacket(const QByteArray& packet)
{
    static const char digits[] = "0123456789ABCDEF";
    QString text;
    text.reserve(packet.size() * 3 + packet.size() / 16 + 1);
    for (qsizetype i = 0; i < packet.size(); ++i) {
        const auto byte = static_cast<unsigned char>(packet[i]);
        text += QLatin1Char(digits[byte >> 4]);
        text += QLatin1Char(digits[byte & 0x0F]);
        if ((i + 1) % 16 == 0)
            text += QLatin1String("\r\n");
        else
            text += QLatin1Char(':');
    }
    return text;
}

// The view only needs to show the latest packet, so its edit is written at most once per interval.
CRawPacketDlg::CRawPacketDlg(QWidget* owner)
    : ui::Dialog(tessivo::kRawPacketDialog, owner), m_gate(this, [this] { UpdateData(false); })
{
    setValidationMessages(ui::englishValidationMessages());
}

void CRawPacketDlg::DoDataExchange(ui::DataExchange& dx)
{
    dx.text(tessivo::IdRawText, m_strText);
}

void CRawPacketDlg::ShowPacket(const QByteArray& packetText)
{
    m_strText = FormatRawPacket(packetText);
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
