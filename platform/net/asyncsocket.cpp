#include "platform/net/asyncsocket.h"

#include "platform/net/hostlookup.h"

#include <QAbstractEventDispatcher>
#include <QObject>
#include <QSocketNotifier>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <utility>
#include <vector>

namespace net {

// The event-loop side of an AsyncSocket. It owns the socket and three level-triggered notifiers,
// and turns their activations into the six handler calls.
//
// Each notifier is disarmed while its event is being handled and stays so until the program has
// done what the platform takes as the answer to the event (a receive after OnReceive, a receive of
// urgent data after OnOutOfBandData, a send that would block before OnSend). So a handler that does
// not read cannot make the loop spin, and one that reads only part of the data is called again.
//
// What waits is taken from the system ahead of the program's receives: one system call fetches up
// to 64 KiB of a stream or a batch of datagrams, and each receive() then hands out its part of them.
// A flood costs the system calls of its batches rather than two of them (a look and a read) for
// every packet, which on a busy machine is most of the difference between keeping up and not.
// The program sees the same bytes, datagrams, senders, truncations, errors and order as it would
// reading the socket directly.
class AsyncSocket::Notifier : public QObject {
public:
    enum class State { Unconnected, Connecting, Connected, PeerClosed };

    explicit Notifier(AsyncSocket& owner) : m_owner(owner)
    {
        if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
            connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &Notifier::onLoopWaits);
        // Bytes already fetched raise no notifier: the next OnReceive for them comes from this timer.
        m_readSoon.setSingleShot(true);
        m_readSoon.setInterval(0);
        connect(&m_readSoon, &QTimer::timeout, this, &Notifier::onReadable);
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
        m_readSoon.stop();
        m_ahead.release();
        dropNotifiers();
        state = State::Unconnected;
    }

    // Hands out fetched data for a receive() without urgent data; false when nothing was fetched,
    // and the receive goes to the socket itself.
    bool takeFetched(Result<std::size_t>& result, void* buffer, std::size_t size, Endpoint* from, int flags)
    {
        if (m_ahead.empty())
            return false;
        const bool peek = (flags & MsgPeek) != 0;
        if (socket.type() == SocketType::Stream) {
            const std::size_t n = std::min(size, m_ahead.end - m_ahead.begin);
            std::memcpy(buffer, m_ahead.data.get() + m_ahead.begin, n);
            if (!peek)
                m_ahead.begin += n;
            result = {n, WsaError::None};
        } else {
            const ReadAhead::Datagram& d = m_ahead.datagrams[m_ahead.next];
            const std::size_t n = std::min({size, d.length, kDatagramSlot});
            std::memcpy(buffer, m_ahead.slot(m_ahead.next), n);
            if (from)
                *from = d.from;
            if (!peek)
                ++m_ahead.next;
            // As the socket gives it: the part that fits, and 10040.
            result = {n, d.length > size ? WsaError::MessageSize : WsaError::None};
            if (!result)
                setLastError(result.error);
        }
        if (m_ahead.empty())
            m_ahead.reset();
        return true;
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
            readOn();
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
        m_readSoon.stop();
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
            // The clock is read every few rounds only: on some machines reading it is a system call.
            if (round + 1 >= kReadRounds || (round % 8 == 7 && clock.nsecsElapsed() > kReadLoopNs)) {
                readOn();
                return;
            }
        }
    }

    // The program has read: the next OnReceive comes at the next turn of the loop, for bytes already
    // fetched by the timer, else when the system has more.
    void readOn()
    {
        if (!m_ahead.empty())
            m_readSoon.start();
        else
            arm(m_read, true);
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
        readOn();
    }

    // Data at hand, fetched now if none was left over from before, and one OnReceive for it (or
    // OnClose at the end of a stream). With the look it says whether the loop may go on.
    Outcome readableOnce()
    {
        if (m_ahead.empty() && pendingReadError == WsaError::None) {
            const Fetch fetched = socket.type() == SocketType::Stream ? fetchStream() : fetchDatagrams();
            if (fetched == Fetch::Nothing) {
                rearmAfterNothing(m_read, m_readMisses);
                return Outcome::Stop;
            }
            if (fetched == Fetch::Ended) {
                // The stream has ended: an orderly close or a reset. Nothing more will arrive.
                m_readMisses = 0;
                state = State::PeerClosed;
                arm(m_exception, false);
                deliver(&AsyncSocket::OnClose, m_endCode);
                return Outcome::Stop;
            }
        }
        m_readMisses = 0;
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

    enum class Fetch { Nothing, Data, Ended };

    Fetch fetchStream()
    {
        m_ahead.allocate(kStreamAhead);
        ssize_t n;
        do
            n = ::recv(socket.handle(), m_ahead.data.get(), kStreamAhead, MSG_DONTWAIT);
        while (n < 0 && errno == EINTR);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return Fetch::Nothing;
        if (n <= 0) {
            m_endCode = n < 0 ? fromErrno(errno) : WsaError::None;
            return Fetch::Ended;
        }
        m_ahead.begin = 0;
        m_ahead.end = std::size_t(n);
        return Fetch::Data;
    }

    Fetch fetchDatagrams()
    {
        m_ahead.allocate(kDatagramBatch * kDatagramSlot);
        mmsghdr messages[kDatagramBatch];
        iovec parts[kDatagramBatch];
        sockaddr_in senders[kDatagramBatch];
        for (std::size_t i = 0; i < kDatagramBatch; ++i) {
            parts[i] = {m_ahead.slot(i), kDatagramSlot};
            messages[i] = {};
            messages[i].msg_hdr.msg_name = &senders[i];
            messages[i].msg_hdr.msg_namelen = sizeof senders[i];
            messages[i].msg_hdr.msg_iov = &parts[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        // MSG_TRUNC gives each datagram's real length, so a receive smaller than it learns that it
        // did not fit. A slot holds the largest IPv4 datagram, so nothing is ever cut here.
        int n;
        do
            n = ::recvmmsg(socket.handle(), messages, kDatagramBatch, MSG_DONTWAIT | MSG_TRUNC, nullptr);
        while (n < 0 && errno == EINTR);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return Fetch::Nothing;
        if (n < 0) {
            // The socket's error (10054 when the peer's port was not open): the next receive gives
            // it as the platform's would. An error met after some datagrams stays with the socket
            // for the next fetch, so it comes after them.
            pendingReadError = errno == ECONNREFUSED ? WsaError::ConnectionReset : fromErrno(errno);
            return Fetch::Data;
        }
        m_ahead.datagrams.clear();
        for (int i = 0; i < n; ++i) {
            Endpoint from;
            if (messages[i].msg_hdr.msg_namelen >= sizeof(sockaddr_in) && senders[i].sin_family == AF_INET)
                from = {Ipv4Address::fromNetworkOrder(senders[i].sin_addr.s_addr), ntohs(senders[i].sin_port)};
            m_ahead.datagrams.push_back({std::size_t(messages[i].msg_len), from});
        }
        m_ahead.next = 0;
        return Fetch::Data;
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
    static constexpr int kReadRounds = 1024;
    static constexpr qint64 kReadLoopNs = 2'000'000;
    int m_exceptionMisses = 0;

    static constexpr std::size_t kStreamAhead = 64 * 1024;
    static constexpr std::size_t kDatagramBatch = 32;
    static constexpr std::size_t kDatagramSlot = 64 * 1024; // the largest IPv4 datagram fits

    // What was fetched and not yet handed out: stream bytes [begin, end), or datagrams from next on.
    struct ReadAhead {
        struct Datagram {
            std::size_t length; // the datagram's real length; the slot holds all of it
            Endpoint from;
        };
        std::unique_ptr<char[]> data; // left uninitialised: only what arrives is ever touched
        std::size_t capacity = 0;
        std::size_t begin = 0, end = 0;
        std::vector<Datagram> datagrams;
        std::size_t next = 0;

        bool empty() const { return begin == end && next == datagrams.size(); }
        char* slot(std::size_t i) { return data.get() + i * kDatagramSlot; }
        void allocate(std::size_t size)
        {
            if (capacity < size) {
                data.reset(new char[size]);
                capacity = size;
            }
        }
        void reset()
        {
            begin = end = 0;
            datagrams.clear();
            next = 0;
        }
        void release()
        {
            reset();
            data.reset();
            capacity = 0;
            datagrams.shrink_to_fit();
        }
    };
    ReadAhead m_ahead;
    WsaError m_endCode = WsaError::None; // how the stream ended: 0 closed, else reset or failed
    QTimer m_readSoon;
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
    } else if ((flags & MsgOutOfBand) || !m_notifier->takeFetched(result, buffer, size, from, flags)) {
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
