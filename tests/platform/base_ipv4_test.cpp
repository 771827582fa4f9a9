// The one IPv4 address type: what its dotted text reading takes and refuses (as the sockets' create
// and connect, the panel's host field, the command line of the virtual module and of tarnex read
// it), and its dotted form.
#include "platform/base/ipv4.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace net {
// Failures show the address as text.
void PrintTo(const Ipv4Address& a, std::ostream* out) { *out << a.toString(); }
} // namespace net

namespace {

using net::Endpoint;
using net::Ipv4Address;

// One text for the parse test and the address it must yield; nullopt means parse must refuse it.
// PrintTo makes gtest name a failing case by its quoted text instead of dumping the struct's
// bytes.
struct ParseCase {
    const char* text;
    std::optional<Ipv4Address> address;
    friend void PrintTo(const ParseCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }
};

class Ipv4Parse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(Ipv4Parse, ReadsDottedQuadsOnly)
{
    // Both sides are optionals, so a refused text passes only when parse also gives nullopt, and
    // an accepted text must match all four octets.
    EXPECT_EQ(Ipv4Address::parse(GetParam().text), GetParam().address) << '"' << GetParam().text << '"';
}

// "1.2.3.0004" is refused for its four digits although 4 fits in an octet; the single number
// "2130706433" and the "0x7f" form are refused because only four dotted decimal parts are read.
INSTANTIATE_TEST_SUITE_P(
    Texts, Ipv4Parse,
    ::testing::Values(ParseCase{"192.168.0.125", Ipv4Address{{192, 168, 0, 125}}},
                      ParseCase{"0.0.0.0", Ipv4Address::any()},
                      ParseCase{"255.255.255.255", Ipv4Address::broadcast()},
                      ParseCase{"127.0.0.1", Ipv4Address::loopback()},
                      // A leading zero is one more decimal digit, never octal; at most three digits.
                      ParseCase{"01.2.3.4", Ipv4Address{{1, 2, 3, 4}}},
                      ParseCase{"010.001.000.099", Ipv4Address{{10, 1, 0, 99}}},
                      ParseCase{"1.2.3.0004", std::nullopt},
                      ParseCase{"", std::nullopt},
                      ParseCase{"1.2.3", std::nullopt},
                      ParseCase{"1.2.3.", std::nullopt},
                      ParseCase{".1.2.3", std::nullopt},
                      ParseCase{"1.2.3.4.5", std::nullopt},
                      ParseCase{"1.2.3.4.", std::nullopt},
                      ParseCase{"256.1.1.1", std::nullopt},
                      ParseCase{"1.1.1.256", std::nullopt},
                      ParseCase{"999.1.1.1", std::nullopt},
                      ParseCase{" 1.2.3.4", std::nullopt},
                      ParseCase{"1.2.3.4 ", std::nullopt},
                      ParseCase{"1.2.3.4\n", std::nullopt},
                      ParseCase{"1 .2.3.4", std::nullopt},
                      ParseCase{"a.b.c.d", std::nullopt},
                      ParseCase{"1..2.3", std::nullopt},
                      ParseCase{"192.168..125", std::nullopt},
                      ParseCase{"-1.2.3.4", std::nullopt},
                      ParseCase{"+1.2.3.4", std::nullopt},
                      ParseCase{"0x7f.0.0.1", std::nullopt},
                      ParseCase{"2130706433", std::nullopt},
                      ParseCase{"localhost", std::nullopt}));

// dottedNumbers splits the text into four decimal parts of one to three digits without checking
// the 0–255 range, so 300 and 999 come back as they are; "1.2.3.1000" fails because of its four
// digits, not its value.
TEST(Ipv4DottedNumbers, KeepNumbersAboveTheOctetRangeForTheCallerToJudge)
{
    EXPECT_EQ(Ipv4Address::dottedNumbers("300.0.999.1"), (std::array<unsigned, 4>{300, 0, 999, 1}));
    EXPECT_EQ(Ipv4Address::dottedNumbers("01.2.3.4"), (std::array<unsigned, 4>{1, 2, 3, 4}));
    for (const char* bad : {"1.2.3", "1.2.3.1000", " 1.2.3.4", "1.2.3.4 ", "1.2.3.4.5", "", "..."})
        EXPECT_FALSE(Ipv4Address::dottedNumbers(bad)) << '"' << bad << '"';
}

TEST(Ipv4ToString, IsDecimalWithoutLeadingZerosAndReadsBack)
{
    // Each octet is printed in plain decimal: 0 stays "0", and no part is padded to three digits.
    EXPECT_EQ((Ipv4Address{{10, 0, 0, 7}}).toString(), "10.0.0.7");
    EXPECT_EQ(Ipv4Address::any().toString(), "0.0.0.0");
    EXPECT_EQ(Ipv4Address::broadcast().toString(), "255.255.255.255");
    for (const Ipv4Address a : {Ipv4Address{{192, 168, 0, 125}}, Ipv4Address{{1, 20, 200, 0}}, Ipv4Address{{0, 9, 99, 255}}})
        EXPECT_EQ(Ipv4Address::parse(a.toString()), a) << a.toString();
    // Every octet value once, in each place.
    for (unsigned v = 0; v < 256; ++v) {
        const auto o = static_cast<std::uint8_t>(v);
        const Ipv4Address a{{o, static_cast<std::uint8_t>(255 - v), o, static_cast<std::uint8_t>(v / 2)}};
        ASSERT_EQ(Ipv4Address::parse(a.toString()), a) << a.toString();
    }
    EXPECT_EQ((Endpoint{Ipv4Address::loopback(), 5050}).toString(), "127.0.0.1:5050");
}

TEST(Ipv4Numbers, HostOrderHasTheFirstOctetOnTopAndNetworkOrderIsTheWireBytes)
{
    const Ipv4Address a{{192, 168, 0, 125}};
    // The octets 192, 168, 0 and 125 are C0, A8, 00 and 7D in hex, so the first octet lands in the
    // top byte of the host-order number.
    EXPECT_EQ(a.hostOrder(), 0xC0A8007Du);
    EXPECT_EQ(Ipv4Address::fromHostOrder(0xC0A8007Du), a);
    EXPECT_EQ(Ipv4Address::fromNetworkOrder(a.networkOrder()), a);
    const std::uint32_t wire = a.networkOrder();
    // The networkOrder value is read back through its bytes in memory, so 192 must come first and
    // 125 last whatever the host's byte order is.
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(&wire)[0], 192);
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(&wire)[3], 125);
    // Ordered as numbers, as lists of modules are sorted.
    EXPECT_LT((Ipv4Address{{10, 0, 0, 9}}), (Ipv4Address{{10, 0, 0, 10}}));
    EXPECT_LT((Ipv4Address{{9, 255, 255, 255}}), (Ipv4Address{{10, 0, 0, 0}}));
}

} // namespace
