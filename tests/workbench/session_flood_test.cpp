// Floods from loopback while the user keeps clicking: a gigabyte TCP stream and a million datagrams.
// The dialog must show every packet, stay usable and keep its memory flat once the box is full.
#include "tests/workbench/session_fixture.h"

#include <QTimer>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

using namespace tessivo;
using namespace wbtest;

#if defined(__SANITIZE_ADDRESS__)
// The memory figures below are judged with the address sanitizer's freed-memory quarantine off:
// with it, every freed block stays resident for a while and a flat program looks like a growing one.
// Overflows and the like are still caught; only use after free loses its long look-back, in this
// program only.
extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=0";
}
#endif

namespace {

// Under a sanitizer every byte costs many times its plain price: the stream is a quarter of a
// gigabyte and the datagrams a quarter of a million there, still far past the point where the
// boxes are full and memory must stay flat.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::uint64_t kStreamMiB = 256;
constexpr int kDatagrams = 250000;
#else
constexpr std::uint64_t kStreamMiB = 1024;
constexpr int kDatagrams = 1000000;
#endif

std::size_t residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * std::size_t(sysconf(_SC_PAGESIZE));
}

constexpr std::size_t kMiB = 1024 * 1024;

class FloodTest : public WorkbenchTest {
protected:
    // A user who keeps working while data pours in: clears the boxes, toggles the raw view, types.
    void startUser()
    {
        user = new QTimer(dlg.get());
        QObject::connect(user, &QTimer::timeout, dlg.get(), [this] {
            switch (actions++ % 5) {
            case 0:
                counted += dlg->m_nTotalBytes;
                countedPackets += dlg->m_nPackets;
                click(IdClearReceived);
                break;
            case 1:
                click(IdRawView);
                break;
            case 2:
                QTest::keyClicks(w(IdSendData), "typing");
                break;
            case 3:
                click(IdClearSend);
                break;
            default:
                click(IdDontRoute);
                break;
            }
        });
        user->start(40);
    }

    std::uint64_t totalBytes() const { return counted + dlg->m_nTotalBytes; }
    std::uint64_t totalPackets() const { return countedPackets + dlg->m_nPackets; }

    QTimer* user = nullptr;
    int actions = 0;
    std::uint64_t counted = 0;
    std::uint64_t countedPackets = 0;
};

TEST_F(FloodTest, GigabyteStreamIsShownWholeWithFlatMemory)
{
    Fd peer = connectTcpPeer();
    ASSERT_TRUE(bool(peer));
    constexpr std::uint64_t kTotal = kStreamMiB * kMiB;
    std::atomic<bool> senderFailed{false};
    std::thread sender([fd = peer.get(), &senderFailed] {
        std::string chunk(65536, '\0');
        for (std::size_t i = 0; i < chunk.size(); ++i)
            chunk[i] = char('a' + i % 26);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(12);
        for (std::uint64_t sent = 0; sent < kTotal;) {
            if (std::chrono::steady_clock::now() > deadline) {
                senderFailed = true;
                return;
            }
            const ssize_t n = ::send(fd, chunk.data(), std::min<std::uint64_t>(chunk.size(), kTotal - sent), MSG_NOSIGNAL);
            if (n <= 0) {
                senderFailed = true;
                return;
            }
            sent += std::uint64_t(n);
        }
    });
    startUser();

    // Once the box is full its text, the widget's text and the raw view are at their largest.
    ASSERT_TRUE(waitUntil([&] { return totalBytes() >= 64 * kMiB; }, 300000, WhileWaiting::RunEventLoop));
    const std::size_t base = residentBytes();
    std::size_t peak = base;
    const bool drained = waitUntil(
        [&] {
            peak = std::max(peak, residentBytes());
            EXPECT_LE(dlg->m_strReceived.size(), 30000);
            return totalBytes() >= kTotal || senderFailed;
        },
        780000, WhileWaiting::RunEventLoop);
    user->stop();
    sender.join();
    ASSERT_FALSE(senderFailed);
    ASSERT_TRUE(drained);
    EXPECT_EQ(totalBytes(), kTotal);
    EXPECT_GE(totalPackets(), kTotal / 1024); // no read is larger than 1024 bytes
    EXPECT_GT(actions, 10);                   // the user's clicks kept being handled
    EXPECT_TRUE(boxes.empty());
    EXPECT_LT(peak - base, 32 * kMiB) << "resident memory grew from " << base / kMiB << " MiB";
    // The screen ends up showing what the fields hold.
    EXPECT_EQ(shown(IdReceived), dlg->m_strReceived);
    EXPECT_EQ(text(IdBytes), QString::number(dlg->m_nTotalBytes));
}

TEST_F(FloodTest, MillionDatagramsLeaveTheDialogUsable)
{
    const std::uint16_t port = createSocket(true);
    std::uint16_t peerPort = 0;
    Fd peer = boundSocket(SOCK_DGRAM, peerPort);
    std::atomic<bool> done{false};
    std::thread sender([fd = peer.get(), port, &done] {
        const sockaddr_in to = loopback(port);
        char datagram[32];
        for (int i = 0; i < kDatagrams; ++i) {
            std::snprintf(datagram, sizeof datagram, "%031d", i);
            ::sendto(fd, datagram, 32, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        }
        done = true;
    });
    startUser();
    ASSERT_TRUE(waitUntil([&] { return totalPackets() >= 2000 || done; }, 120000, WhileWaiting::RunEventLoop));
    const std::size_t base = residentBytes();
    std::size_t peak = base;
    ASSERT_TRUE(waitUntil(
        [&] {
            peak = std::max(peak, residentBytes());
            return done.load();
        },
        600000, WhileWaiting::RunEventLoop));
    sender.join();
    // Let the last datagrams in the socket be read.
    std::uint64_t last = 0;
    do {
        last = totalPackets();
        waitUntil([] { return false; }, 200, WhileWaiting::RunEventLoop);
    } while (totalPackets() != last);
    user->stop();

    EXPECT_GT(totalPackets(), 0u);
    EXPECT_LE(totalPackets(), static_cast<std::uint64_t>(kDatagrams));
    EXPECT_EQ(totalBytes(), totalPackets() * 32);
    EXPECT_GT(actions, 5);
    EXPECT_TRUE(boxes.empty());
    EXPECT_LT(peak - base, 32 * kMiB);
    EXPECT_LE(dlg->m_strReceived.size(), 30000);
    // Still usable afterwards: a clear works at once.
    click(IdClearReceived);
    EXPECT_EQ(text(IdPackets), "0");
}

} // namespace
