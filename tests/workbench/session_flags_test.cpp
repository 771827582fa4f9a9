// The flags of Send reach the socket call itself. Loopback cannot show "don't route" at the peer,
// so this program puts its own send() in front of the C library's and records the flags of each
// call before passing it on unchanged.
#include "tests/workbench/session_fixture.h"

#include <dlfcn.h>
#include <mutex>

using namespace tessivo;
using namespace wbtest;

namespace {

struct SendCall {
    int fd;
    int flags;
    std::size_t size;
};

std::mutex callsLock;
std::vector<SendCall> calls;

} // namespace

extern "C" ssize_t send(int fd, const void* data, size_t size, int flags)
{
    using Real = ssize_t (*)(int, const void*, size_t, int);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "send"));
    {
        const std::lock_guard<std::mutex> lock(callsLock);
        calls.push_back({fd, flags, size});
    }
    return real(fd, data, size, flags);
}

namespace {

// The flags of the dialog socket's sends, without the one the socket layer always adds.
std::vector<int> flagsSentBy(int fd)
{
    const std::lock_guard<std::mutex> lock(callsLock);
    std::vector<int> flags;
    for (const SendCall& c : calls)
        if (c.fd == fd)
            flags.push_back(c.flags & ~MSG_NOSIGNAL);
    return flags;
}

struct FlagCase {
    bool dontRoute;
    bool outOfBand;
    int flags;
};

class SendFlags : public WorkbenchTest, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(SendFlags, ReachTheSocket)
{
    Fd peer = connectTcpPeer();
    ASSERT_TRUE(bool(peer));
    {
        const std::lock_guard<std::mutex> lock(callsLock);
        calls.clear(); // descriptor numbers come again in later tests
    }
    QTest::keyClicks(w(IdSendData), "f");
    if (GetParam().dontRoute)
        click(IdDontRoute);
    if (GetParam().outOfBand)
        click(IdOutOfBand);
    click(IdSend);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(flagsSentBy(dlg->socket()->handle()), std::vector<int>{GetParam().flags});
    // The byte arrived, as urgent data when asked.
    ASSERT_TRUE(readable(peer.get(), 5000, GetParam().outOfBand ? POLLPRI : POLLIN));
}

INSTANTIATE_TEST_SUITE_P(Boxes, SendFlags,
                         ::testing::Values(FlagCase{false, false, 0}, FlagCase{true, false, MSG_DONTROUTE},
                                           FlagCase{false, true, MSG_OOB},
                                           FlagCase{true, true, MSG_DONTROUTE | MSG_OOB}));

} // namespace
