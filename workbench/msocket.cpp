#include "msocket.h"

#include "socketerrors.h"

#include <QCoreApplication>
#include <atomic>

namespace {
std::atomic<std::uint64_t> nextSerial{1};
}

SocketMessage::SocketMessage(int message_, int wParam_, int lParam_, std::uint64_t origin_)
    : QEvent(eventType()), message(message_), wParam(wParam_), lParam(lParam_), origin(origin_)
{
}

QEvent::Type SocketMessage::eventType()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void PostSocketMessage(int message, int wParam, int lParam, std::uint64_t origin)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        QCoreApplication::postEvent(app, new SocketMessage(message, wParam, lParam, origin));
}

CMSocket::CMSocket() : m_serial(nextSerial.fetch_add(1)) {}

CMSocket::~CMSocket() = default;

// Each handler posts its notice first and only then reports an error, so that the dialog's
// reaction is already queued while the report box runs its own loop. The base handlers do nothing;
// they are not called after the report because the box's loop may have destroyed this object.
void CMSocket::OnReceive(int errorCode)
{
    PostSocketMessage(WM_SOCKET_DATA, errorCode, 0, m_serial);
    ReportNotification(errorCode);
}

void CMSocket::OnOutOfBandData(int errorCode)
{
    PostSocketMessage(WM_SOCKET_DATA, errorCode, 1, m_serial);
    ReportNotification(errorCode);
}

void CMSocket::OnAccept(int errorCode)
{
    ReportNotification(errorCode);
}

void CMSocket::OnConnect(int errorCode)
{
    PostSocketMessage(WM_SOCKET_CONNECTED, errorCode, 0, m_serial);
    ReportNotification(errorCode);
}

void CMSocket::ReportNotification(int errorCode)
{
    if (errorCode != 0)
        ReportSocketError(nullptr, "CMSocket", errorCode);
}
