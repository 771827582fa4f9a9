#pragma once
// CConsoleDlg: the console's one window (template 102) with the state the console's parts share,
// and CConsoleAboutDlg (template 100).
#include "console/consoleformat.h"
#include "console/receiver.h"

#include "platform/net/socket.h"
#include "platform/ui/dialog.h"
#include "platform/ui/paintgate.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

class CConsoleAboutDlg : public ui::Dialog {
    Q_OBJECT
public:
    explicit CConsoleAboutDlg(QWidget* owner = nullptr);
};

class CConsoleDlg : public ui::Dialog {
    Q_OBJECT
public:
    explicit CConsoleDlg(QWidget* owner = nullptr);
    ~CConsoleDlg() override;

    // Bound values, in exchange order.
    console::OctetFields connectAddress{0, 0, 0, 0};
    int connectPort = 50001;
    console::OctetFields setupAddress{0, 0, 0, 0};
    int sendInterval = 300; // validated and kept; the console offers no periodic send

    // The state the console's handlers and the receiver share. There is one dialog per run, so
    // these live as long as the program. The flags are atomics because the receiver reads them.
    std::atomic<int> connected{0};
    std::atomic<int> hexMode{1};       // only ever 1: the console always shows hexadecimal pairs
    std::atomic<int> hexTextStarted{0};
    int udpReady = 0;                  // dialog thread only
    net::Socket tcpSocket;             // replaced by Connect only while no receiver runs
    net::Socket udpSocket;             // opened by the first search or set, kept to the end
    std::array<std::uint8_t, 1500> lastDiscoveryReply{};
    QString commandText;               // dialog thread only

    // The receive texts, guarded: the receiver appends while Clear, HEX and every exchange use them.
    QString receiveTextCopy() const;
    QString hexTextCopy() const;
    std::size_t hexByteCount() const;
    // Arrivals the receiver has taken since the dialog was made (for tests and the benchmark).
    std::uint64_t arrivalCount() const { return m_receiver->arrivals(); }
    // Bytes whose display update the dialog has taken.
    std::uint64_t displayedBytes() const { return m_displayedBytes.load(); }

    // The whole behaviour of the four command buttons.
    void sendCommandFrame(const QString& frameText, const QString& notConnectedMessage);

protected:
    void DoDataExchange(ui::DataExchange& dx) override;
    bool OnInitDialog() override;
    void OnSysCommand(unsigned id) override;

private:
    void collect();
    void OnConnect();
    void OnReadStatus();
    void OnClearBuffer();
    void OnClose();
    void OnChangeSend();
    void OnIpSearch();
    void OnIpSet();
    void OnWriteIo1();
    void OnHex();
    void OnDeviceSet();
    void OnWriteIo2();
    void OnWriteIo3();

    bool prepareUdpSocket();
    bool broadcastDiscovery(std::span<const std::uint8_t> datagram);
    void applyConnectedEnabling(bool isConnected);
    void message(const QString& text);
    void takeDisplay(const QString& text, std::size_t bytes);
    void writeDisplay();

    mutable std::mutex m_textMutex;
    console::ReceiveTexts m_texts; // receiveText, hexText and hexByteCount, under m_textMutex

    std::array<std::uint8_t, 1500> m_ackBuffer{}; // IP Set's own reply buffer

    std::atomic<std::uint64_t> m_displayedBytes{0};
    // The display text the dialog has taken but not yet written into the control (see takeDisplay).
    QString m_pendingDisplay;
    ui::PaintGate m_display;

    // Reads the connection on a thread of its own while connected.
    std::unique_ptr<console::Receiver> m_receiver;
};
