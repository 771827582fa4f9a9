#include "workbench/msocket.h"

#include "workbench/socketerrors.h"

#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <deque>

namespace {

std::atomic<std::uint64_t> nextSerial{1};

// The user-interface thread's queue of socket messages. Posting a Qt event for every message would
// wake the event loop through the system for each packet of a flood; this queue is drained by a
// zero-interval timer of the same thread instead, which runs at the next turn of the loop (also in
// the nested loops of message boxes). Each message is then sent to the application object, where
// the application's filter sees it as the platform's pre-translation would.
class MessageQueue : public QObject {
public:
    MessageQueue()
    {
        m_timer.setInterval(0);
        connect(&m_timer, &QTimer::timeout, this, &MessageQueue::drain);
    }

    void post(int message, int wParam, int lParam, std::uint64_t origin)
    {
        // Nothing waits before it and no message is being handled: it is handed on at once, as the
        // next turn of the loop would, without that turn. A notice with an error code waits, so
        // that the socket's report comes first, as posting and then reporting gives it.
        if (m_queue.empty() && m_delivering == 0 && wParam == 0) {
            deliver({message, wParam, lParam, origin});
            return;
        }
        m_queue.push_back({message, wParam, lParam, origin});
        if (!m_timer.isActive())
            m_timer.start();
    }

    void drain()
    {
        // A turn with nothing to deliver ends the timer; during a flood it keeps running.
        if (m_queue.empty()) {
            m_timer.stop();
            return;
        }
        // Taken one at a time: a handler that opens a message box lets this run again inside its
        // loop, which goes on with the next message, so the order stays the posting order.
        while (!m_queue.empty()) {
            const Entry e = m_queue.front();
            m_queue.pop_front();
            deliver(e);
        }
    }

private:
    struct Entry {
        int message, wParam, lParam;
        std::uint64_t origin;
    };

    void deliver(const Entry& e)
    {
        ++m_delivering;
        SocketMessage message(e.message, e.wParam, e.lParam, e.origin);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &message);
        --m_delivering;
    }

    int m_delivering = 0;

    std::deque<Entry> m_queue;
    QTimer m_timer;
};

} // namespace

SocketMessage::SocketMessage(int message_, int wParam_, int lParam_, std::uint64_t origin_)
    : QEvent(eventType()), message(message_), wParam(wParam_), lParam(lParam_), origin(origin_)
{
}

QEvent::Type SocketMessage::eventType()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

namespace {

// One queue for the run, made on first use and owned by the application object.
MessageQueue* messageQueue()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return nullptr;
    static MessageQueue* queue = [app] {
        auto* q = new MessageQueue;
        q->setParent(app);
        return q;
    }();
    return queue;
}

} // namespace

void PostSocketMessage(int message, int wParam, int lParam, std::uint64_t origin)
{
    if (MessageQueue* queue = messageQueue())
        queue->post(message, wParam, lParam, origin);
}

void DeliverSocketMessages()
{
    if (MessageQueue* queue = messageQueue())
        queue->drain();
}

CMSocket::CMSocket() : m_serial(nextSerial.fetch_add(1)) {}

CMSocket::~CMSocket() = default;

// Each handler posts its notice first and only then reports an error, so that the dialog's
// reaction is already queued while the report box runs its own loop. The base handlers do nothing;
// they are not called after the report because the box's loop may have destroyed this object.
void CMSocket::OnReceive(net::WsaError errorCode)
{
    PostSocketMessage(WM_SOCKET_DATA, net::toInt(errorCode), 0, m_serial);
    ReportNotification(errorCode);
}

void CMSocket::OnOutOfBandData(net::WsaError errorCode)
{
    PostSocketMessage(WM_SOCKET_DATA, net::toInt(errorCode), 1, m_serial);
    ReportNotification(errorCode);
}

void CMSocket::OnAccept(net::WsaError errorCode)
{
    ReportNotification(errorCode);
}

void CMSocket::OnConnect(net::WsaError errorCode)
{
    PostSocketMessage(WM_SOCKET_CONNECTED, net::toInt(errorCode), 0, m_serial);
    ReportNotification(errorCode);
}

void CMSocket::ReportNotification(net::WsaError errorCode)
{
    if (errorCode != net::WsaError::None)
        ReportSocketError(nullptr, "CMSocket", errorCode);
}
