// The panel's rules that need no window: the receive buffer, the number test, the port, the display
// mapping of a state byte.
#include "iopanel/panelinput.h"
#include "iopanel/replybuffer.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

using iopanel::ReplyBuffer;

std::vector<std::uint8_t> run(std::size_t count, std::uint8_t first)
{
    std::vector<std::uint8_t> bytes(count);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

TEST(ReplyBuffer, StartsAllZerosWithoutAPositionAndDropsWhatArrivesThen)
{
    ReplyBuffer buffer;
    EXPECT_FALSE(buffer.position().has_value());
    EXPECT_EQ(buffer.store(run(10, 1)), 0u);
    for (std::uint8_t b : buffer.bytes())
        EXPECT_EQ(b, 0);
}

TEST(ReplyBuffer, StoresFromSlotOneAndKeepsOlderBytesBehindANewReply)
{
    ReplyBuffer buffer;
    buffer.restart();
    EXPECT_EQ(buffer.position(), std::optional<std::size_t>(1));
    EXPECT_EQ(buffer.store(run(71, 100)), 71u);
    EXPECT_EQ(buffer.position(), std::optional<std::size_t>(72));

    buffer.restart();
    EXPECT_EQ(buffer.store(run(3, 1)), 3u);
    EXPECT_EQ(buffer.position(), std::optional<std::size_t>(4));
    EXPECT_EQ(buffer.bytes()[0], 1);
    EXPECT_EQ(buffer.bytes()[2], 3);
    // Slot 4 on still hold the earlier reply.
    EXPECT_EQ(buffer.bytes()[3], 103);
    EXPECT_EQ(buffer.bytes()[70], 170);
}

TEST(ReplyBuffer, NeverOverrunsAndDropsWhatDoesNotFit)
{
    ReplyBuffer buffer;
    buffer.restart();
    EXPECT_EQ(buffer.store(run(60, 0)), 60u);
    EXPECT_EQ(buffer.store(run(30, 200)), 11u);
    EXPECT_EQ(buffer.position(), std::optional<std::size_t>(72));
    EXPECT_EQ(buffer.bytes()[70], 210);
    EXPECT_EQ(buffer.store(run(5, 1)), 0u);
    EXPECT_EQ(buffer.store({}), 0u);
    const std::vector<std::uint8_t> huge(1 << 20, 0xAA);
    buffer.restart();
    EXPECT_EQ(buffer.store(huge), 71u);
}

struct NumberCase {
    const char* text;
    bool number;
};

class NumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberTest, AcceptsWhatTheCLocaleCallsANumber)
{
    EXPECT_EQ(iopanel::isNumber(QString::fromUtf8(GetParam().text)), GetParam().number) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, NumberTest,
    ::testing::Values(NumberCase{"0", true}, NumberCase{"192", true}, NumberCase{"999", true}, NumberCase{"-1", true},
                      NumberCase{"+7", true}, NumberCase{"1.5", true}, NumberCase{".5", true}, NumberCase{"5.", true},
                      NumberCase{"1e2", true}, NumberCase{"1E+2", true}, NumberCase{"2e-3", true},
                      NumberCase{" 12", true}, NumberCase{"12 ", true}, NumberCase{"007", true},
                      NumberCase{"", false}, NumberCase{" ", false}, NumberCase{"ab", false}, NumberCase{"1,0", false},
                      NumberCase{"1,000", false}, NumberCase{"1 2", false}, NumberCase{"0x1", false},
                      NumberCase{"inf", false}, NumberCase{"nan", false}, NumberCase{"e5", false},
                      NumberCase{"1e", false}, NumberCase{"-", false}, NumberCase{".", false}, NumberCase{"+-1", false},
                      NumberCase{"1.2.3", false}, NumberCase{"١٢", false}, NumberCase{"½", false},
                      NumberCase{"１２", false}));

struct PortCase {
    const char* text;
    int port; // 0: not a port
};

class PortTest : public ::testing::TestWithParam<PortCase> {};

TEST_P(PortTest, IsAWholeNumberFromOneTo65535)
{
    const std::optional<std::uint16_t> port = iopanel::parsePort(QString::fromUtf8(GetParam().text));
    EXPECT_EQ(port.value_or(0), GetParam().port) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Texts, PortTest,
                         ::testing::Values(PortCase{"50000", 50000}, PortCase{"1", 1}, PortCase{"65535", 65535},
                                           PortCase{" 80 ", 80}, PortCase{"0050000", 50000}, PortCase{"0", 0},
                                           PortCase{"65536", 0}, PortCase{"", 0}, PortCase{"-1", 0},
                                           PortCase{"+80", 0}, PortCase{"8.0", 0}, PortCase{"5 0", 0},
                                           PortCase{"99999999999999999999", 0}, PortCase{"port", 0},
                                           PortCase{"１２", 0}));

TEST(ContactText, OpenShortOrUnchanged)
{
    EXPECT_EQ(iopanel::contactText(0x01), std::optional<QString>(QStringLiteral("OPEN")));
    EXPECT_EQ(iopanel::contactText(0x00), std::optional<QString>(QStringLiteral("SHORT")));
    for (int b = 2; b < 256; ++b)
        EXPECT_FALSE(iopanel::contactText(static_cast<std::uint8_t>(b)).has_value()) << b;
}

} // namespace
