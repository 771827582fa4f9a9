#pragma once
// CMSocket: the workbench's one socket. Its notifications become two messages posted to the
// user-interface thread's own queue; the application object hands them to the main dialog.
#include "platform/net/asyncsocket.h"

#include <QEvent>
#include <cstdint>

inline constexpr int WM_USER = 0x0400;
inline constexpr int WM_SOCKET_CONNECTED = WM_USER + 1; // wParam: error code of the connect
inline constexpr int WM_SOCKET_DATA = WM_USER + 2;      // wParam: error code; lParam: 1 = out-of-band

// A queued socket message. It waits in the user-interface thread's queue and is then sent to the
// application object, so it reaches the dialog on that thread in posting order.
class SocketMessage : public QEvent {
public:
    SocketMessage(int message, int wParam, int lParam, std::uint64_t origin);
    static QEvent::Type eventType();

    int message;
    int wParam;
    int lParam;
    std::uint64_t origin; // serial of the socket object that posted it
};

// Posts a socket message into the user-interface thread's queue, addressed to no window.
void PostSocketMessage(int message, int wParam, int lParam, std::uint64_t origin);
// Delivers the messages waiting in the queue now, in posting order (the event loop does it by itself).
void DeliverSocketMessages();

class CMSocket : public net::AsyncSocket {
public:
    CMSocket();
    ~CMSocket() override;

    // Every socket object of a run has its own serial, so that messages still queued from a socket
    // object that has since been destroyed can be recognised.
    std::uint64_t serial() const noexcept { return m_serial; }

protected:
    void OnReceive(net::WsaError errorCode) override;
    void OnOutOfBandData(net::WsaError errorCode) override;
    void OnAccept(net::WsaError errorCode) override;
    void OnConnect(net::WsaError errorCode) override;

private:
    void ReportNotification(net::WsaError errorCode);
    std::uint64_t m_serial;
};
