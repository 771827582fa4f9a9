#include "console/receiver.h"

#include <QMetaObject>

#include <array>
#include <chrono>
#include <condition_variable>
#include <system_error>

namespace console {

namespace {
std::atomic<int> g_liveThreads{0};
} // namespace

// The receiver hands each display text to the dialog's thread and waits until it has been taken,
// unless stop() comes first: the wait never depends on the dialog thread serving it. The dialog
// thread is called by a posted event and then keeps taking texts for a few milliseconds, so that
// during a flood a handover costs one wake-up of each thread rather than a trip through the event loop.
struct Receiver::Handoff {
    std::mutex mutex;
    std::condition_variable taken;   // the receiver waits: its text taken, connected, or stopping
    std::condition_variable offered; // the dialog thread waits: a text offered, or stopping
    bool stopping = false;
    bool eventPosted = false;
    bool dialogTaking = false;
    bool hasOffer = false;
    QString offer;
    std::size_t offerBytes = 0;
    std::uint64_t offers = 0;
    std::uint64_t takes = 0;
};

Receiver::Receiver(ReceiverShared shared, Display display)
    : m_shared(shared)
    , m_display(std::move(display))
{
}

Receiver::~Receiver()
{
    stop();
}

int Receiver::liveThreads()
{
    return g_liveThreads.load();
}

bool Receiver::start()
{
    if (running())
        return false;
    {
        const std::lock_guard lock(m_shared.textMutex);
        m_shared.texts.hexByteCount = 0; // it belongs to the receiver and starts afresh with each one
    }
    auto handoff = std::make_shared<Handoff>();
    g_liveThreads.fetch_add(1);
    // std::thread reports a failed start only by throwing; this is the one place that catches.
    try {
        m_thread = std::thread(&Receiver::run, this, handoff);
    } catch (const std::system_error&) {
        g_liveThreads.fetch_sub(1);
        return false;
    }
    m_handoff = std::move(handoff);
    return true;
}

void Receiver::setConnected(int value)
{
    if (!m_handoff) {
        m_shared.connected.store(value);
        return;
    }
    {
        const std::lock_guard lock(m_handoff->mutex);
        m_shared.connected.store(value);
    }
    m_handoff->taken.notify_all();
}

void Receiver::stop()
{
    if (!m_handoff)
        return;
    {
        const std::lock_guard lock(m_handoff->mutex);
        m_handoff->stopping = true;
    }
    m_handoff->taken.notify_all();
    m_handoff->offered.notify_all();
    // Unblocks a read in progress; the receiver sees the stop as soon as the read returns. It never
    // waits for this thread, so joining cannot deadlock with a display update it has posted.
    (void)m_shared.socket.shutdown(net::ShutdownHow::Both);
    if (m_thread.joinable())
        m_thread.join();
    m_handoff.reset();
}

void Receiver::run(std::shared_ptr<Handoff> handoff)
{
    struct Live {
        ~Live() { g_liveThreads.fetch_sub(1); }
    } live;
    std::array<std::uint8_t, kReceiveChunkSize + 1> buffer{};
    for (;;) {
        {
            std::unique_lock lock(handoff->mutex);
            handoff->taken.wait(lock, [&] { return handoff->stopping || m_shared.connected.load() == 1; });
            if (handoff->stopping)
                return;
        }
        const auto read = m_shared.socket.recv(buffer.data(), kReceiveChunkSize);
        if (!read || read.value == 0) {
            // A failed read or the module's close is not reported; nothing more can arrive on this
            // connection, so wait for the stop without keeping the processor busy.
            std::unique_lock lock(handoff->mutex);
            handoff->taken.wait(lock, [&] { return handoff->stopping; });
            return;
        }
        QString display;
        {
            const std::lock_guard lock(m_shared.textMutex);
            display = takeArrival(m_shared.texts, m_shared.hexTextStarted, std::span(buffer.data(), read.value));
        }
        m_arrivals.fetch_add(1);
        if (!deliver(handoff, std::move(display), read.value))
            return;
    }
}

bool Receiver::deliver(const std::shared_ptr<Handoff>& handoff, QString text, std::size_t bytes)
{
    std::unique_lock lock(handoff->mutex);
    if (handoff->stopping)
        return false;
    handoff->offer = std::move(text);
    handoff->offerBytes = bytes;
    handoff->hasOffer = true;
    const std::uint64_t ticket = ++handoff->offers;
    if (handoff->dialogTaking)
        handoff->offered.notify_one();
    else
        postTakeOffers(handoff);
    handoff->taken.wait(lock, [&] { return handoff->stopping || handoff->takes >= ticket; });
    return !handoff->stopping;
}

// Called with the handoff's mutex held.
void Receiver::postTakeOffers(const std::shared_ptr<Handoff>& handoff)
{
    if (handoff->eventPosted)
        return;
    handoff->eventPosted = true;
    QMetaObject::invokeMethod(this, [this, handoff] { takeOffers(handoff); }, Qt::QueuedConnection);
}

void Receiver::takeOffers(const std::shared_ptr<Handoff>& handoff)
{
    // Bounded so that clicks and painting are served between two rounds.
    constexpr auto kRound = std::chrono::milliseconds(5);
    constexpr auto kIdle = std::chrono::milliseconds(1);
    const auto end = std::chrono::steady_clock::now() + kRound;
    std::unique_lock lock(handoff->mutex);
    handoff->eventPosted = false;
    // A receiver that was stopped has given its text up; showing it now would overwrite what the
    // dialog did since.
    if (handoff->stopping)
        return;
    handoff->dialogTaking = true;
    while (std::chrono::steady_clock::now() < end) {
        if (!handoff->hasOffer
            && !handoff->offered.wait_for(lock, kIdle, [&] { return handoff->hasOffer || handoff->stopping; }))
            break;
        if (handoff->stopping)
            break;
        const QString text = std::move(handoff->offer);
        const std::size_t bytes = handoff->offerBytes;
        handoff->offer = QString();
        handoff->hasOffer = false;
        handoff->takes = handoff->offers;
        lock.unlock();
        handoff->taken.notify_one();
        m_display(text, bytes);
        lock.lock();
    }
    handoff->dialogTaking = false;
    if (handoff->hasOffer && !handoff->stopping)
        postTakeOffers(handoff);
}

} // namespace console
