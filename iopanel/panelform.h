#pragma once
// PanelForm: the I/O panel's one window. The settings across the top choose the module's address,
// port and transport; the three tabs ask for the module's input and output states, set its outputs
// and store its alarm message. Two socket controls, Winsock1 (TCP) and Winsock2 (UDP), carry the
// 71-byte frames; whatever either receives goes into one receive buffer and is acted on by its code.
#include "protocol/moduleframe.h"
#include "iopanel/replybuffer.h"
#include "platform/ui/form.h"
#include "iopanel/winsock.h"

#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>

namespace iopanel {

// The local UDP port that Connect binds in UDP mode; the Port box does not change it.
inline constexpr std::uint16_t kLocalUdpPort = 50000;
// How long Connect waits for the TCP connection, and how long the UDP socket stays closed.
inline constexpr int kConnectWaitMs = 3000;
inline constexpr int kRebindWaitMs = 100;
// When the module closes the connection, the panel connects again at once. A module that closes
// every new connection straight away (busy, or serving another client) would make that a loop, so
// a connection that ends before it delivered anything and within kSoundConnectionMs makes the next
// attempt wait, twice as long each time, from kFirstReconnectPauseMs up to kLastReconnectPauseMs.
inline constexpr int kFirstReconnectPauseMs = 100;
inline constexpr int kLastReconnectPauseMs = 5000;
inline constexpr int kSoundConnectionMs = 1000;

class PanelForm : public ui::Form {
    Q_OBJECT
public:
    explicit PanelForm(QWidget* parent = nullptr);
    ~PanelForm() override;

    Winsock& winsock1() { return *m_winsock1; }
    Winsock& winsock2() { return *m_winsock2; }
    const ReplyBuffer& receiveBuffer() const { return m_reply; }

    // The common send step of the three send buttons: the socket of the chosen transport must be
    // usable (connected over TCP, open over UDP); otherwise the prefix, its state number and ") !"
    // are shown, that socket is closed and nothing is sent.
    void sendFrame(const tarnex::ModuleFrame& frame, const QString& errorPrefix);

protected:
    void Form_Load() override;
    void Form_Unload() override;

private:
    // Settings.
    void selectTcp();
    void selectUdp();
    void connectToModule();
    void advanceFromText1();
    void advanceFromText2();
    void advanceFromText3();
    void checkText1();
    void checkText2();
    void checkText3();
    void checkText4();
    void advanceWhenFull(const char* box, const char* next);
    void checkNumber(const char* box);

    // The three send buttons.
    void requestStatus();
    void setOutputs();
    void setAlarmMessage();

    // Socket events.
    void tcpConnected();
    void reconnectAfterClose();
    void reconnect();
    // Closes Winsock1 for the panel's own reasons; a reconnect that waits for its turn is dropped.
    void closeTcp();
    void receiveReply(Winsock& socket);
    void showCompletion(const QString& text);

    QString remoteAddress() const;
    bool remotePort(std::uint16_t& port);
    void report(const QString& text);
    void reportRefusal(const QString& what, const net::Status& status);
    // Handles events until keepWaiting() turns false, the time is up or the form is unloaded.
    void waitWhile(const std::function<bool()>& keepWaiting, int milliseconds);

    std::unique_ptr<Winsock> m_winsock1; // TCP
    std::unique_ptr<Winsock> m_winsock2; // UDP
    ReplyBuffer m_reply;
    // The reconnect after the module closed: the pause before the next attempt (0: at once), the
    // timer that runs it, and what the current connection has shown of itself.
    int m_reconnectPauseMs = 0;
    QTimer m_reconnectTimer;
    QElapsedTimer m_connectedFor;
    bool m_deliveredData = false;
    bool m_unloaded = false;
    // Completion messages come from the network, so they could come faster than a user closes them:
    // they never pile up as nested boxes. One is shown at a time; a few more wait their turn.
    bool m_completionShown = false;
    std::vector<QString> m_completionsWaiting;
};

} // namespace iopanel
