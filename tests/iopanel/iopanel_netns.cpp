// The panel's network tests bind the fixed local UDP port 50000, as the console's tests do. CTest runs
// test programs side by side in one namespace, so each of these programs first moves into a network
// namespace of its own inside the run's (only loopback, brought up here), where the port is its own.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

class OwnNetwork : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_EQ(::unshare(CLONE_NEWNET), 0) << "cannot make a network namespace: " << std::strerror(errno);
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        ifreq request{};
        std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
        const bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0
            && (request.ifr_flags |= IFF_UP | IFF_RUNNING, ::ioctl(fd, SIOCSIFFLAGS, &request) == 0);
        ::close(fd);
        ASSERT_TRUE(up) << "cannot bring loopback up: " << std::strerror(errno);
    }
};

const auto* const kOwnNetwork = ::testing::AddGlobalTestEnvironment(new OwnNetwork);

} // namespace
