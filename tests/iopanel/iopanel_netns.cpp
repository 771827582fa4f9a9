// The panel's network tests bind the fixed local UDP port 50000, as the console's tests do. CTest runs
// test programs side by side in one namespace, so each of these programs first moves into a network
// namespace of its own inside the run's (only loopback), where the port is its own.
#include "tests/support/netns.h"

#include <gtest/gtest.h>

namespace {

class OwnNetwork : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(testsupport::enterNewNetwork(), ""); }
};

const auto* const kOwnNetwork = ::testing::AddGlobalTestEnvironment(new OwnNetwork);

} // namespace
