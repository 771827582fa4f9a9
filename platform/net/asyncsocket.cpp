#include "platform/net/asyncsocket.h"

#include "platform/net/hostlookup.h"

#include <QAbstractEventDispatcher>
#include <QObject>
#include <QSocketNotifier>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <sys/socket.h>
#include <utility>

namespace net {

// The event-loop side of an AsyncSocket. It owns the socket and three level-triggered notifiers,
// and turns their activations into the six handler calls.
//
// Each notifier is disarmed while its event is being handled and stays so until the program has
// done what the platform takes as the answer to the event (a receive after OnReceive, a receive of
// urgent data after OnOutOfBandData, a send that would block before OnSend). So a handler that does
// not read cannot make the loop spin, and one that reads only part of the data is called again.
class AsyncSocket::Notifier : public QObject {
public:
    enum class State { Unconnected, Connecting, Connected, PeerClosed };

    explicit Notifier(AsyncSocket& owner) : m_owner(owner)
    {
        if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
            connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &Notifier::onLoopWaits);
    }

    ~Notifier() override
    {
        *m_alive = false;
        dropNotifiers();
    }

    Socket socket;
    State state = State::Unconnected;
    // A datagram socket's error that the readiness check took from the socket, for the next receive.
    WsaError pendingReadError = WsaError::None;

    // Sets up the notifiers for a socket that create() has just opened and bound.
    void attach()
    {
        ++m_generation;
        state = State::Unconnected;
        const int fd = socket.handle();
        m_read = makeNotifier(fd, QSocketNotifier::Read, &Notifier::onReadable);
        m_write = makeNotifier(fd, QSocketNotifier::Write, &Notifier::onWritable);
        if (socket.type() == SocketType::Stream) {
            m_exception = makeNotifier(fd, QSocketNotifier::Exception, &Notifier::onException);
            // A stream has nothing to tell until it is connected.
        } else {
            // A datagram socket can receive at once, and tells once that it can send.
            m_read->setEnabled(true);
            m_write->setEnabled(true);
        }
    }

    void detach()
    {
        ++m_generation;
        pendingReadError = WsaError::None;
        dropNotifiers();
        state = State::Unconnected;
    }

    // A stream connect that succeeded or is under way: its outcome comes with write readiness.
    void connectStarted()
    {
        state = State::Connecting;
        arm(m_read, false);
        arm(m_exception, false);
        arm(m_write, true);
    }

    // A non-blocking connect that the system refused before returning: the platform reports the
    // outcome of every non-blocking connect later, through OnConnect, so this one does too.
    void connectFailedAtOnce(WsaError code)
    {
        connectStarted();
        arm(m_write, false);
        const unsigned generation = m_generation;
        QTimer::singleShot(0, this, [this, generation, code] {
            if (generation != m_generation || state != State::Connecting)
                return;
            state = State::Unconnected;
            deliver(&AsyncSocket::OnConnect, code);
        });
    }

    void afterReceive(int flags)
    {
        if (!readable())
            return;
        if (flags & MsgOutOfBand) {
            arm(m_exception, true);
        } else if (m_readLoop && QThread::currentThread()->loopLevel() == m_readLoopLevel) {
            m_readAgain = true; // the loop in onReadable goes on, or arms the notifier when it ends
        } else {
            // Also from a message box's own loop inside the handler: reading goes on there.
            m_readLoop = false;
            arm(m_read, true);
        }
    }

    void afterSend(WsaError error)
    {
        if (error != WsaError::WouldBlock)
            return;
        if (socket.type() == SocketType::Datagram || state == State::Connected || state == State::PeerClosed)
            arm(m_write, true);
    }

private:
    using Handler = void (Notifier::*)();

    QSocketNotifier* makeNotifier(int fd, QSocketNotifier::Type type, Handler handler)
    {
        auto* n = new QSocketNotifier(static_cast<qintptr>(fd), type, this);
        n->setEnabled(false);
        connect(n, &QSocketNotifier::activated, this, handler);
        return n;
    }

    void dropNotifiers()
    {
        for (QSocketNotifier** slot : {&m_read, &m_write, &m_exception}) {
            QSocketNotifier* n = std::exchange(*slot, nullptr);
            if (!n)
                continue;
            n->setEnabled(false);
            n->disconnect(this);
            // A notifier whose signal is being delivered right now (the handler closed or deleted
            // the socket) is deleted once that delivery is over.
            if (m_dispatching > 0) {
                n->setParent(nullptr);
                n->deleteLater();
            } else {
                delete n;
            }
        }
    }

    bool readable() const
    {
        return socket.type() == SocketType::Datagram || state == State::Connected;
    }

    static void arm(QSocketNotifier* n, bool on)
    {
        if (n && n->isEnabled() != on)
            n->setEnabled(on);
    }

    // A notifier that fired with nothing to report is armed again. Should the system keep saying
    // "ready" with nothing there, later tries wait a little so that the loop does not spin.
    void rearmAfterNothing(QSocketNotifier* n, int& misses)
    {
        if (++misses <= 3) {
            arm(n, true);
            return;
        }
        QTimer::singleShot(20, n, [alive = std::weak_ptr<bool>(m_alive), this, n] {
            const auto stillAlive = alive.lock();
            if (!stillAlive || !*stillAlive)
                return;
            if (n == m_read || n == m_write || n == m_exception)
                arm(n, true);
        });
    }

    // Calls one handler; false when the handler closed or deleted the socket, after which nothing
    // of this object may be touched.
    bool deliver(void (AsyncSocket::*handler)(WsaError), WsaError code)
    {
        const auto alive = m_alive;
        const unsigned generation = m_generation;
        ++m_dispatching;
        (m_owner.*handler)(code);
        if (!*alive)
            return false;
        --m_dispatching;
        return generation == m_generation;
    }

    void onReadable()
    {
        arm(m_read, false);
        if (state == State::Connecting) {
            finishConnect();
            return;
        }
        if (!readable())
            return;
        // While each OnReceive reads and more is waiting, the next one is raised at once instead of
        // after another turn of the event loop: a flood then costs a read and a look per packet.
        // A few milliseconds at a time, so that the loop still runs often enough for the window.
        QElapsedTimer clock;
        clock.start();
        for (int round = 0;; ++round) {
            const Outcome outcome = readableOnce();
            if (outcome == Outcome::Gone)
                return;
            if (outcome == Outcome::Stop)
                return;
            if (!m_readAgain) // the handler did not read: the next receive() arms the notifier
                return;
            m_readAgain = false;
            if (round + 1 >= kReadRounds || clock.nsecsElapsed() > kReadLoopNs) {
                arm(m_read, true);
                return;
            }
        }
    }

    enum class Outcome { Delivered, Stop, Gone };

    // A handler that has read and then opens a loop of its own (a message box) waits there: reading
    // goes on inside that loop, as it does when the handler reads from within it.
    void onLoopWaits()
    {
        if (!m_readLoop || !m_readAgain || QThread::currentThread()->loopLevel() <= m_readLoopLevel)
            return;
        m_readLoop = false;
        m_readAgain = false;
        arm(m_read, true);
    }

    // One look at the socket and, when something waits, one OnReceive (or OnClose at the end of a
    // stream). With the look it says whether the loop may go on.
    Outcome readableOnce()
    {
        char probe;
        ssize_t n;
        do
            n = ::recv(socket.handle(), &probe, 1, MSG_PEEK | MSG_DONTWAIT);
        while (n < 0 && errno == EINTR);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            rearmAfterNothing(m_read, m_readMisses);
            return Outcome::Stop;
        }
        m_readMisses = 0;
        const WsaError code = n < 0 ? fromErrno(errno) : WsaError::None;
        if (socket.type() == SocketType::Datagram || n > 0) {
            // A waiting datagram, also an empty one, or an error. Looking took a datagram socket's
            // error from the socket, so it is kept for the next receive, which gives it as the
            // platform's would.
            if (n < 0)
                pendingReadError = errno == ECONNREFUSED ? WsaError::ConnectionReset : code;
            m_readAgain = false;
            m_readLoop = true;
            m_readLoopLevel = QThread::currentThread()->loopLevel();
            const auto alive = m_alive;
            const bool same = deliver(&AsyncSocket::OnReceive, WsaError::None);
            if (!*alive)
                return Outcome::Gone;
            m_readLoop = false;
            return same ? Outcome::Delivered : Outcome::Gone;
        }
        // The stream has ended: an orderly close (0 bytes) or a reset. Nothing more will arrive.
        state = State::PeerClosed;
        arm(m_exception, false);
        deliver(&AsyncSocket::OnClose, code);
        return Outcome::Stop;
    }

    void onWritable()
    {
        arm(m_write, false);
        if (state == State::Connecting) {
            finishConnect();
            return;
        }
        deliver(&AsyncSocket::OnSend, WsaError::None);
    }

    void onException()
    {
        arm(m_exception, false);
        if (state != State::Connected)
            return;
        // Some event loops report a socket error here too; only a waiting urgent byte counts.
        char probe;
        ssize_t n;
        do
            n = ::recv(socket.handle(), &probe, 1, MSG_OOB | MSG_PEEK | MSG_DONTWAIT);
        while (n < 0 && errno == EINTR);
        if (n <= 0) {
            rearmAfterNothing(m_exception, m_exceptionMisses);
            return;
        }
        m_exceptionMisses = 0;
        deliver(&AsyncSocket::OnOutOfBandData, WsaError::None);
    }

    void finishConnect()
    {
        const auto pending = socket.takePendingError();
        const WsaError err = pending ? pending.value : pending.error;
        if (err == WsaError::None) {
            if (!socket.peerName()) {
                // Ready with no outcome yet: keep waiting for it.
                rearmAfterNothing(m_write, m_writeMisses);
                return;
            }
            state = State::Connected;
            arm(m_read, true);
            arm(m_exception, true);
            if (deliver(&AsyncSocket::OnConnect, WsaError::None))
                deliver(&AsyncSocket::OnSend, WsaError::None);
            return;
        }
        // The connection failed; the socket stays open and unconnected and may connect again.
        state = State::Unconnected;
        deliver(&AsyncSocket::OnConnect, err);
    }

    AsyncSocket& m_owner;
    QSocketNotifier* m_read = nullptr;
    QSocketNotifier* m_write = nullptr;
    QSocketNotifier* m_exception = nullptr;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    unsigned m_generation = 0;
    int m_dispatching = 0;
    int m_readMisses = 0;
    int m_writeMisses = 0;
    bool m_readLoop = false;  // OnReceive is running from onReadable's loop
    bool m_readAgain = false; // and the handler has read
    int m_readLoopLevel = 0;
    static constexpr int kReadRounds = 256;
    static constexpr qint64 kReadLoopNs = 2'000'000;
    int m_exceptionMisses = 0;
};

namespace {

Status failWith(WsaError code)
{
    setLastError(code);
    return {code};
}

template <class T>
Result<T> failWith(WsaError code)
{
    setLastError(code);
    return {T{}, code};
}

} // namespace

AsyncSocket::AsyncSocket() : m_notifier(std::make_unique<Notifier>(*this)) {}

AsyncSocket::~AsyncSocket() = default;

Status AsyncSocket::create(unsigned port, SocketType type, const std::string& address)
{
    // As inet_addr does, the all-ones address counts as text that does not parse.
    const auto parsed = Ipv4Address::parse(address);
    if (!parsed || *parsed == Ipv4Address::broadcast())
        return failWith(WsaError::Invalid);
    if (m_notifier->socket.isOpen())
        return failWith(WsaError::Invalid);

    auto created = Socket::create(type);
    if (!created)
        return {created.error};
    Socket socket = std::move(created.value);
    if (auto st = socket.setBlocking(false); !st)
        return st;
    if (auto st = socket.bind({*parsed, static_cast<std::uint16_t>(port & 0xFFFFu)}); !st) {
        // The socket goes, the bind's code stays for the caller to read.
        (void)socket.close();
        setLastError(st.error);
        return st;
    }
    m_notifier->socket = std::move(socket);
    m_notifier->attach();
    return {};
}

Status AsyncSocket::create(unsigned port, SocketType type)
{
    return create(port, type, "0.0.0.0");
}

Status AsyncSocket::connect(const std::string& host, unsigned port)
{
    if (!m_notifier->socket.isOpen())
        return failWith(WsaError::NotSocket);
    const auto address = resolveIpv4(host);
    if (!address)
        return failWith(WsaError::Invalid);
    return connect(Endpoint{address.value, static_cast<std::uint16_t>(port & 0xFFFFu)});
}

Status AsyncSocket::connect(const Endpoint& peer)
{
    Socket& socket = m_notifier->socket;
    const Status st = socket.connect(peer);
    if (socket.type() != SocketType::Stream)
        return st;
    if (st || st.error == WsaError::WouldBlock) {
        m_notifier->connectStarted();
        return st;
    }
    const bool outcomeOfTheAttempt = st.error == WsaError::ConnectionRefused || st.error == WsaError::TimedOut
                                  || st.error == WsaError::NetworkUnreachable
                                  || st.error == WsaError::HostUnreachable;
    const auto blocking = socket.isBlocking();
    if (outcomeOfTheAttempt && blocking && !blocking.value) {
        m_notifier->connectFailedAtOnce(st.error);
        setLastError(WsaError::WouldBlock);
        return {WsaError::WouldBlock};
    }
    return st;
}

Result<std::size_t> AsyncSocket::receive(void* buffer, std::size_t size, int flags)
{
    return receiveFrom(buffer, size, nullptr, flags);
}

Result<std::size_t> AsyncSocket::receiveFrom(void* buffer, std::size_t size, Endpoint* from, int flags)
{
    Result<std::size_t> result;
    if (m_notifier->pendingReadError != WsaError::None && !(flags & MsgOutOfBand)) {
        result.error = std::exchange(m_notifier->pendingReadError, WsaError::None);
        setLastError(result.error);
    } else {
        result = m_notifier->socket.recvFrom(buffer, size, from, flags);
    }
    m_notifier->afterReceive(flags);
    return result;
}

Result<std::size_t> AsyncSocket::send(const void* data, std::size_t size, int flags)
{
    auto result = m_notifier->socket.send(data, size, flags);
    m_notifier->afterSend(result.error);
    return result;
}

Result<std::size_t> AsyncSocket::sendTo(const void* data, std::size_t size, const std::string& host, unsigned port,
                                        int flags)
{
    if (!m_notifier->socket.isOpen())
        return failWith<std::size_t>(WsaError::NotSocket);
    const auto address = resolveIpv4(host);
    if (!address)
        return failWith<std::size_t>(WsaError::Invalid);
    return sendTo(data, size, Endpoint{address.value, static_cast<std::uint16_t>(port & 0xFFFFu)}, flags);
}

Result<std::size_t> AsyncSocket::sendTo(const void* data, std::size_t size, const Endpoint& to, int flags)
{
    auto result = m_notifier->socket.sendTo(data, size, to, flags);
    m_notifier->afterSend(result.error);
    return result;
}

Result<Endpoint> AsyncSocket::getSockName() const { return m_notifier->socket.boundName(); }

Result<Endpoint> AsyncSocket::getPeerName() const { return m_notifier->socket.peerName(); }

Status AsyncSocket::ioctlBlocking(bool blocking) { return m_notifier->socket.setBlocking(blocking); }

Status AsyncSocket::setOption(SocketOption option, int value) { return m_notifier->socket.setOption(option, value); }

Status AsyncSocket::setRawOption(int level, int name, const void* value, unsigned length)
{
    return m_notifier->socket.setRawOption(level, name, value, length);
}

Status AsyncSocket::shutdown(ShutdownHow how) { return m_notifier->socket.shutdown(how); }

Status AsyncSocket::close()
{
    if (!m_notifier->socket.isOpen())
        return failWith(WsaError::NotSocket);
    // Notifications stop before the descriptor goes, so none can reach a reused number.
    m_notifier->detach();
    return m_notifier->socket.close();
}

bool AsyncSocket::isOpen() const noexcept { return m_notifier->socket.isOpen(); }

int AsyncSocket::handle() const noexcept { return m_notifier->socket.handle(); }

SocketType AsyncSocket::type() const noexcept { return m_notifier->socket.type(); }

void AsyncSocket::OnReceive(WsaError) {}
void AsyncSocket::OnSend(WsaError) {}
void AsyncSocket::OnOutOfBandData(WsaError) {}
void AsyncSocket::OnAccept(WsaError) {}
void AsyncSocket::OnConnect(WsaError) {}
void AsyncSocket::OnClose(WsaError) {}

} // namespace net
