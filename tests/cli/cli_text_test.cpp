// The command line's text forms, its checks of what the user types, and the bridge's address and
// shard rules: plain functions, no sockets.
#include "cli/bridge.h"
#include "cli/commands.h"
#include "cli/textformat.h"

#include <gtest/gtest.h>

using namespace tarnex;
using namespace tarnex::cli;
using namespace std::chrono_literals;

struct DurationCase {
    const char* text;
    long long ms; // -1: refused
};

class DurationTest : public ::testing::TestWithParam<DurationCase> {};

TEST_P(DurationTest, Reads)
{
    const auto d = parseDuration(GetParam().text);
    if (GetParam().ms < 0) {
        EXPECT_FALSE(d) << GetParam().text;
    } else {
        ASSERT_TRUE(d) << GetParam().text;
        EXPECT_EQ(d->count(), GetParam().ms);
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, DurationTest,
                         ::testing::Values(DurationCase{"200ms", 200}, DurationCase{"1s", 1000}, DurationCase{"1.5s", 1500},
                                           DurationCase{"3", 3000}, DurationCase{"2m", 120000}, DurationCase{"0", 0},
                                           DurationCase{"", -1}, DurationCase{"-1s", -1}, DurationCase{"1h", -1},
                                           DurationCase{"1..2s", -1}, DurationCase{"ms", -1}, DurationCase{"99999999s", -1}));

TEST(AlarmText, SixtyThreeCharactersOfTheCodePageAreTaken)
{
    const std::string text(63, 'x');
    const AlarmCheck check = checkAlarmText(text);
    EXPECT_EQ(check.error, "");
    EXPECT_EQ(check.text.size(), 63u);
    // Characters of Windows-1252 beyond ASCII count once each, whatever their UTF-8 length.
    const AlarmCheck accents = checkAlarmText("Übertemperatur € 5 °C");
    EXPECT_EQ(accents.error, "");
    EXPECT_EQ(accents.text.size(), 21u);
}

TEST(AlarmText, ALongerTextIsRefusedWithItsLength)
{
    const AlarmCheck check = checkAlarmText(std::string(64, 'x'));
    EXPECT_TRUE(check.text.empty());
    EXPECT_NE(check.error.find("64 characters"), std::string::npos) << check.error;
    EXPECT_NE(check.error.find("at most 63"), std::string::npos) << check.error;
}

TEST(AlarmText, ACharacterOutsideTheCodePageIsNamed)
{
    const AlarmCheck check = checkAlarmText("Alarm 中");
    EXPECT_TRUE(check.text.empty());
    EXPECT_NE(check.error.find("character 7"), std::string::npos) << check.error;
    EXPECT_NE(check.error.find("中"), std::string::npos) << check.error;
    EXPECT_NE(check.error.find("U+4E2D"), std::string::npos) << check.error;
    // A question mark is a character of its own, not the stand-in for one without a code.
    EXPECT_EQ(checkAlarmText("why?").error, "");
    EXPECT_NE(checkAlarmText("\xC3").error, "");        // cut sequence
    EXPECT_NE(checkAlarmText("\xC0\xAF").error, "");    // overlong form
}

TEST(AlarmText, TheFrameCarriesTheCheckedText)
{
    // abc: 61 62 63, 60 spaces, 0x00; checksum 0x95.
    const AlarmCheck check = checkAlarmText("abc");
    const ModuleFrame frame = buildFrame(AlarmMessage, encodeAlarmMessage(check.text));
    EXPECT_EQ(frame[4], 0x61);
    EXPECT_EQ(frame[66], 0x20);
    EXPECT_EQ(frame[67], 0x00);
    EXPECT_EQ(frame[70], 0x95);
}

struct ChangeCase {
    const char* text;
    int output;      // 0: refused
    bool open;
};

class OutputChangeTest : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(OutputChangeTest, Reads)
{
    std::string message;
    const auto change = parseOutputChange(GetParam().text, &message);
    if (GetParam().output == 0) {
        EXPECT_FALSE(change);
        EXPECT_NE(message, "");
        return;
    }
    ASSERT_TRUE(change) << message;
    EXPECT_EQ(change->first, GetParam().output);
    EXPECT_EQ(change->second, GetParam().open ? ContactState::Open : ContactState::Short);
}

INSTANTIATE_TEST_SUITE_P(Texts, OutputChangeTest,
                         ::testing::Values(ChangeCase{"1=open", 1, true}, ChangeCase{"6=SHORT", 6, false},
                                           ChangeCase{"3=Short", 3, false}, ChangeCase{"0=open", 0, false},
                                           ChangeCase{"7=open", 0, false}, ChangeCase{"12=open", 0, false},
                                           ChangeCase{"1=closed", 0, false}, ChangeCase{"1", 0, false},
                                           ChangeCase{"=open", 0, false}));

TEST(StatusForms, JsonAndCsvNameEveryPoint)
{
    PointStates s;
    s.inputs = {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0};
    s.outputs = {1, 1, 1, 1, 1, 0x07};
    EXPECT_EQ(statusJson("10.1.0.10", s),
              "{\"host\":\"10.1.0.10\",\"inputs\":[\"OPEN\",\"SHORT\",\"OPEN\",\"SHORT\",\"OPEN\",\"SHORT\",\"OPEN\","
              "\"SHORT\",\"OPEN\",\"SHORT\",\"OPEN\",\"SHORT\"],\"outputs\":[\"OPEN\",\"OPEN\",\"OPEN\",\"OPEN\",\"OPEN\",\"?\"]}");
    EXPECT_EQ(statusCsvHeader(), "host,in1,in2,in3,in4,in5,in6,in7,in8,in9,in10,in11,in12,out1,out2,out3,out4,out5,out6");
    EXPECT_EQ(statusCsvRow("m", s), "m,OPEN,SHORT,OPEN,SHORT,OPEN,SHORT,OPEN,SHORT,OPEN,SHORT,OPEN,SHORT,OPEN,OPEN,OPEN,OPEN,OPEN,?");
    const std::string text = statusText(s);
    EXPECT_EQ(text.substr(0, 19), "IN1 OPEN\nIN2 SHORT\n");
    EXPECT_NE(text.find("\nOUT6 ?\n"), std::string::npos);
}

TEST(TextForms, TimeAndHardwareAddress)
{
    const auto t = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'797'392'465'123LL));
    EXPECT_EQ(isoTime(t), "2026-12-16T03:41:05.123Z");
    const HardwareAddress mac{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    EXPECT_EQ(macText(mac), "00:1A:2B:3C:4D:5E");
    EXPECT_EQ(macTopic(mac), "001a2b3c4d5e");
    EXPECT_EQ(parseMac("00-1a-2b-3c-4d-5e"), mac);
    EXPECT_EQ(parseMac("00.1A.2B.3C.4D.5E"), mac);
    EXPECT_EQ(parseMac("001a2b3c4d5e"), mac);
    EXPECT_FALSE(parseMac("00:1A:2B:3C:4D"));
    EXPECT_FALSE(parseMac("00:1A:2B:3C:4D:5G"));
    EXPECT_EQ(jsonString("a\"b\\c\n"), "\"a\\\"b\\\\c\\u000a\"");
}

struct BrokerCase {
    const char* text;
    const char* host; // nullptr: refused
    int port;
    bool tls;
};

class BrokerTest : public ::testing::TestWithParam<BrokerCase> {};

TEST_P(BrokerTest, Reads)
{
    std::string message;
    const auto broker = parseBroker(GetParam().text, &message);
    if (!GetParam().host) {
        EXPECT_FALSE(broker) << GetParam().text;
        EXPECT_NE(message, "");
        return;
    }
    ASSERT_TRUE(broker) << message;
    EXPECT_EQ(broker->host, GetParam().host);
    EXPECT_EQ(broker->port, GetParam().port);
    EXPECT_EQ(broker->tls, GetParam().tls);
}

INSTANTIATE_TEST_SUITE_P(Addresses, BrokerTest,
                         ::testing::Values(BrokerCase{"mqtt://broker", "broker", 1883, false},
                                           BrokerCase{"mqtt://10.0.0.5:1884", "10.0.0.5", 1884, false},
                                           BrokerCase{"mqtts://broker.plant", "broker.plant", 8883, true},
                                           BrokerCase{"mqtts://broker:9999/", "broker", 9999, true},
                                           BrokerCase{"broker:1883", nullptr, 0, false},
                                           BrokerCase{"mqtt://user:secret@broker", nullptr, 0, false},
                                           BrokerCase{"mqtt://broker:70000", nullptr, 0, false},
                                           BrokerCase{"mqtt://:1883", nullptr, 0, false}));

TEST(Shards, EveryModuleHasExactlyOneShardAndTheyShareEvenly)
{
    int k = 0, n = 0;
    EXPECT_TRUE(parseShard("2/4", k, n));
    EXPECT_EQ(k, 2);
    EXPECT_EQ(n, 4);
    for (const char* bad : {"0/4", "5/4", "1/0", "a/b", "2", "/4", "2/"})
        EXPECT_FALSE(parseShard(bad, k, n)) << bad;
    std::array<int, 4> counts{};
    HardwareAddress mac{0x00, 0x1A, 0x2B, 0x00, 0x00, 0x00};
    for (int i = 0; i < 400; ++i) {
        mac[4] = static_cast<std::uint8_t>(i >> 8);
        mac[5] = static_cast<std::uint8_t>(i);
        const int shard = shardOf(mac, 4);
        ASSERT_GE(shard, 0);
        ASSERT_LT(shard, 4);
        ++counts[static_cast<std::size_t>(shard)];
    }
    for (int c : counts)
        EXPECT_EQ(c, 100);
}
