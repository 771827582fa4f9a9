#pragma once
// CRawPacketDlg: the "RAW Packet Data" view, the latest packet as hexadecimal bytes, 16 to a line.
#include "workbench/rawpacketformat.h"
#include "platform/ui/dialog.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>

#include <functional>

// Gathers many requests to repaint into few: the first request after a quiet spell runs at the next
// turn of the event loop, later ones at most once per interval, and never more often than leaves the
// thread most of its time for other work however slow a write is. A flood of packets thus
// costs a few dozen widget writes a second while every field stays exact per packet.
class PaintGate {
public:
    PaintGate(QObject* context, std::function<void()> paint, int intervalMs = 30);
    void request();
    bool pending() const { return m_timer.isActive(); }
    // Runs a pending paint now.
    void flush();
    // Drops a pending paint: the caller has written everything itself.
    void cancel() { m_timer.stop(); }

private:
    QTimer m_timer;
    QElapsedTimer m_sincePaint;
    std::function<void()> m_paint;
    int m_intervalMs;
    qint64 m_lastPaintMs = 0;
};

class CRawPacketDlg : public ui::Dialog {
    Q_OBJECT
public:
    explicit CRawPacketDlg(QWidget* owner = nullptr);

    // Replaces the view's text by the hexadecimal form of the packet.
    void ShowPacket(const QByteArray& packetText);
    // Writes a text that ShowPacket has not yet put on screen into the edit at once.
    void Flush();

    QString m_strText; // the text on screen; the latest packet's once the view has been written

private:
    QByteArray m_packet; // the latest packet

protected:
    void DoDataExchange(ui::DataExchange& dx) override;
    void OnCancel() override;
    void OnOK() override;

    PaintGate m_gate;
};
