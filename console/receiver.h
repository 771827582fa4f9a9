#pragma once
// The console's receiver: one thread per open connection that reads the module's bytes, takes them
// into the receive texts and hands each display text to the dialog's thread.
#include "console/consoleformat.h"

#include "platform/net/socket.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace console {

// What the receiver shares with the dialog: the program-wide state it reads and writes.
struct ReceiverShared {
    net::Socket& socket;                // read by the receiver; replaced only while none runs
    std::atomic<int>& connected;        // the receiver reads only while it is 1
    std::atomic<int>& hexTextStarted;
    std::mutex& textMutex;              // guards texts
    ReceiveTexts& texts;
};

class Receiver : public QObject {
    Q_OBJECT
public:
    // display is called on this object's thread with each display text and the bytes it brought.
    using Display = std::function<void(const QString& text, std::size_t bytes)>;
    Receiver(ReceiverShared shared, Display display);
    ~Receiver() override; // stops a running receiver

    // Starts the thread; false when it cannot be started. The count of bytes towards the hexText
    // threshold starts at 0 with each receiver.
    bool start();
    // Sets connected under the receiver's lock, so that a receiver waiting for 1 wakes.
    void setConnected(int value);
    // Ends the thread: a read in progress is unblocked (the socket is shut down, not closed), a
    // display text not yet taken is given up. Never waits for the dialog's thread. Nothing when
    // no receiver runs.
    void stop();
    bool running() const { return m_thread.joinable(); }

    // Arrivals taken since this object was made.
    std::uint64_t arrivals() const { return m_arrivals.load(); }
    // Receiver threads of the program that have not returned yet.
    static int liveThreads();

private:
    struct Handoff;
    void run(std::shared_ptr<Handoff> handoff);
    bool deliver(const std::shared_ptr<Handoff>& handoff, QString text, std::size_t bytes);
    void postTakeOffers(const std::shared_ptr<Handoff>& handoff);
    void takeOffers(const std::shared_ptr<Handoff>& handoff);

    ReceiverShared m_shared;
    Display m_display;
    std::thread m_thread;
    std::shared_ptr<Handoff> m_handoff;
    std::atomic<std::uint64_t> m_arrivals{0};
};

} // namespace console
