// The frame unit and the discovery messages, checked byte for byte against frames written out by hand.
#include "protocol/discovery.h"
#include "protocol/moduleframe.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace tarnex;

namespace {

std::string repeat(const char* pair, int count)
{
    std::string s;
    for (int i = 0; i < count; ++i)
        s += pair;
    return s;
}

// Two uppercase hex digits per byte, high nibble first, as in the frame text form.
std::string hex(std::span<const std::uint8_t> bytes)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string s;
    for (std::uint8_t b : bytes) {
        s += kDigits[b >> 4];
        s += kDigits[b & 0x0F];
    }
    return s;
}

// Encodes six contact states as a payload and wraps it in an output-setting frame.
ModuleFrame outputFrame(std::array<ContactState, 6> outputs)
{
    const auto payload = encodeOutputSetting(outputs);
    return buildFrame(OutputSetting, payload);
}

ModuleFrame alarmFrame(std::string_view text)
{
    const auto payload = encodeAlarmMessage(text);
    return buildFrame(AlarmMessage, payload);
}

constexpr auto S = ContactState::Short;
constexpr auto O = ContactState::Open;

// expectedText spells the whole 71-byte frame in hex: two 0xF0 marks, a zero byte, the code at
// offset 3, a 64-byte payload from offset 4, two more 0xF0 marks at 68 and 69, and the checksum at
// 70.
struct FrameCase {
    const char* name;
    std::function<ModuleFrame()> build;
    std::string expectedText; // all 142 digits
    std::uint8_t checksum;
};

// Lets gtest print a failing case by its name.
std::ostream& operator<<(std::ostream& os, const FrameCase& c) { return os << c.name; }

class FrameBuild : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameBuild, MatchesTheFrameByteForByte)
{
    const FrameCase& c = GetParam();
    ASSERT_EQ(c.expectedText.size(), kFrameTextLength) << "the expected text itself is malformed";
    const ModuleFrame frame = c.build();
    EXPECT_EQ(frameToText(frame), c.expectedText);
    EXPECT_EQ(frame[70], c.checksum);
    // The checksum makes bytes 0 to 70 sum to zero modulo 256. StatusRequest sums to 4*0xF0 + 0x01
    // = 0x3C1, low byte 0xC1, and 0x100 - 0xC1 = 0x3F. Passing all 71 bytes must still give 0x3F.
    EXPECT_EQ(frameChecksum(frame), c.checksum) << "bytes beyond offset 69 must not count";
    EXPECT_TRUE(isWellFormedFrame(frame));
    const auto parsed = frameFromText(c.expectedText);
    ASSERT_TRUE(parsed.has_value());
    // The text form parses back to the same bytes.
    EXPECT_EQ(*parsed, frame);
}

// An output frame sets payload byte n to 01 for Open and 00 for Short. An alarm holds at most 63
// characters, one Windows-1252 byte each, padded with 0x20 and followed by a 00 byte at payload
// offset 63. Anything with no one-byte form, including a malformed UTF-8 byte, becomes '?'. For
// AlarmAbc, 0x3C5 + 0x126 + 60*0x20 = 0xC6B, so the checksum is 0x100 - 0x6B = 0x95.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, FrameBuild,
    ::testing::Values(
        FrameCase{"StatusRequest", [] { return buildFrame(StatusRequest); },
                  "F0F00001" + repeat("00", 64) + "F0F03F", 0x3F},
        FrameCase{"Output1Open", [] { return outputFrame({O, S, S, S, S, S}); },
                  "F0F0000301" + repeat("00", 63) + "F0F03C", 0x3C},
        FrameCase{"Output2Open", [] { return outputFrame({S, O, S, S, S, S}); },
                  "F0F000030001" + repeat("00", 62) + "F0F03C", 0x3C},
        FrameCase{"Output3Open", [] { return outputFrame({S, S, O, S, S, S}); },
                  "F0F00003000001" + repeat("00", 61) + "F0F03C", 0x3C},
        FrameCase{"AllOutputsShort", [] { return outputFrame({S, S, S, S, S, S}); },
                  "F0F00003" + repeat("00", 64) + "F0F03D", 0x3D},
        FrameCase{"AllOutputsOpen", [] { return outputFrame({O, O, O, O, O, O}); },
                  "F0F00003" + repeat("01", 6) + repeat("00", 58) + "F0F037", 0x37},
        FrameCase{"AlarmEmpty", [] { return alarmFrame(""); },
                  "F0F00005" + repeat("20", 63) + "00" + "F0F05B", 0x5B},
        FrameCase{"AlarmAbc", [] { return alarmFrame("abc"); },
                  "F0F00005616263" + repeat("20", 60) + "00" + "F0F095", 0x95},
        FrameCase{"Alarm64CharsKeepsFirst63", [] { return alarmFrame(std::string(63, 'A') + "B"); },
                  "F0F00005" + repeat("41", 63) + "00" + "F0F03C", 0x3C},
        FrameCase{"AlarmLatinSmallEAcute", [] { return alarmFrame("\u00e9"); },
                  "F0F00005E9" + repeat("20", 62) + "00" + "F0F092", 0x92},
        FrameCase{"AlarmEuroSign", [] { return alarmFrame("\u20ac"); },
                  "F0F0000580" + repeat("20", 62) + "00" + "F0F0FB", 0xFB},
        FrameCase{"AlarmCjkBecomesQuestionMark", [] { return alarmFrame("\u4e2d"); },
                  "F0F000053F" + repeat("20", 62) + "00" + "F0F03C", 0x3C},
        FrameCase{"AlarmMixedKeepsOneBytePerCharacter", [] { return alarmFrame("a\u4e2db"); },
                  "F0F00005613F62" + repeat("20", 60) + "00" + "F0F0B9", 0xB9},
        FrameCase{"AlarmMalformedUtf8ByteBecomesQuestionMark", [] { return alarmFrame("\xff"); },
                  "F0F000053F" + repeat("20", 62) + "00" + "F0F03C", 0x3C},
        FrameCase{"Alarm64TwoByteCharactersCountAsCharacters",
                  [] { return alarmFrame(repeat("\u00e9", 64)); },
                  "F0F00005" + repeat("E9", 63) + "00" + "F0F0E4", 0xE4},
        FrameCase{"PayloadLongerThan64IsCut",
                  [] {
                      // 80 bytes go in and only the first 64 reach the frame: 0x3C7 + 64*0x11 =
                      // 0x807, so the checksum is 0x100 - 0x07 = 0xF9.
                      std::vector<std::uint8_t> payload(80, 0x11);
                      return buildFrame(0x07, payload);
                  },
                  "F0F00007" + repeat("11", 64) + "F0F0F9", 0xF9}),
    [](const ::testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

// 0x80 + 0x80 = 0x100 has low byte 0, and the negation of 0 is 0, not 0x100.
TEST(FrameChecksum, ASumWithZeroLowByteGivesZero)
{
    std::array<std::uint8_t, 70> bytes{};
    bytes[0] = 0x80;
    bytes[1] = 0x80;
    EXPECT_EQ(frameChecksum(bytes), 0x00);
}

TEST(FrameText, StatusRequestTextBeginsAndEnds)
{
    const std::string text = frameToText(buildFrame(StatusRequest));
    EXPECT_EQ(text.size(), 142u);
    EXPECT_EQ(text.substr(0, 8), "F0F00001");
    EXPECT_EQ(text.substr(136), "F0F03F");
}

TEST(FrameText, LowerCaseDigitsAreRead)
{
    const std::string lower = "f0f00001" + repeat("00", 64) + "f0f03f";
    ASSERT_TRUE(frameFromText(lower).has_value());
    EXPECT_EQ(*frameFromText(lower), buildFrame(StatusRequest));
}

TEST(FrameText, MalformedTextIsRefused)
{
    const std::string good = "F0F00001" + repeat("00", 64) + "F0F03F";
    // Refused in turn: one digit short, one digit too many, empty, a blank inside, and a non-hex
    // letter.
    EXPECT_FALSE(frameFromText(good.substr(1)).has_value());
    EXPECT_FALSE(frameFromText(good + "0").has_value());
    EXPECT_FALSE(frameFromText("").has_value());
    std::string blank = good;
    blank[10] = ' ';
    EXPECT_FALSE(frameFromText(blank).has_value());
    std::string letter = good;
    letter[10] = 'g';
    EXPECT_FALSE(frameFromText(letter).has_value());
}

// Status reports: offsets fixed, nothing verified.
TEST(StatusReportDecode, ReadsInputsAndOutputsAtTheirOffsets)
{
    // Only the code is set in a zeroed frame, so decoding needs no marks or checksum.
    ModuleFrame frame{};
    frame[3] = StatusReport;
    const std::uint8_t inputs[12] = {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0};
    // Inputs 1 to 12 sit at offsets 4 to 15 and outputs 1 to 6 at 36 to 41; 0x01 reads as Open and
    // 0x00 as Short.
    std::copy(std::begin(inputs), std::end(inputs), frame.begin() + 4);
    for (int n = 0; n < 6; ++n)
        frame[36 + n] = 0x01;
    frame[41] = 0x00;
    frame[36] = 0x07;
    EXPECT_EQ(replyCode(frame), StatusReport);
    const PointStates states = decodeStatusReport(frame);
    EXPECT_EQ(contactStateFromByte(states.inputs[0]), ContactState::Open);
    EXPECT_EQ(contactStateFromByte(states.inputs[1]), ContactState::Short);
    EXPECT_EQ(contactStateFromByte(states.inputs[10]), ContactState::Open);
    EXPECT_EQ(contactStateFromByte(states.inputs[11]), ContactState::Short);
    EXPECT_EQ(states.outputs[0], 0x07);
    // Any other value is kept raw in outputs and maps to no ContactState.
    EXPECT_FALSE(contactStateFromByte(states.outputs[0]).has_value()) << "0x07 is no state";
    EXPECT_EQ(contactStateFromByte(states.outputs[1]), ContactState::Open);
    EXPECT_EQ(contactStateFromByte(states.outputs[5]), ContactState::Short);
}

TEST(StatusReportDecode, WrongChecksumAndMarksAreReadLikeAGoodFrame)
{
    std::array<std::uint8_t, 64> payload{};
    payload[0] = 0x01;      // input 1 Open
    // Payload index 37 is frame offset 41, the sixth output.
    payload[41 - 4] = 0x00; // output 6 Short
    ModuleFrame good = buildFrame(StatusReport, payload);
    ModuleFrame bad = good;
    // Damages the mark at 0, the mark at 69 and the checksum.
    bad[0] = 0x00;
    bad[69] = 0x12;
    bad[70] ^= 0x5A;
    EXPECT_FALSE(isWellFormedFrame(bad));
    EXPECT_EQ(replyCode(bad), replyCode(good));
    EXPECT_EQ(decodeStatusReport(bad).inputs, decodeStatusReport(good).inputs);
    EXPECT_EQ(decodeStatusReport(bad).outputs, decodeStatusReport(good).outputs);
}

TEST(StatusReportDecode, ShortBufferGivesNoStateBeyondItsEnd)
{
    // Six bytes: code 0x02 at offset 3, then only two input bytes.
    const std::vector<std::uint8_t> part = {0xF0, 0xF0, 0x00, 0x02, 0x01, 0x00};
    EXPECT_EQ(replyCode(part), 0x02);
    const PointStates states = decodeStatusReport(part);
    EXPECT_EQ(states.inputs[0], 0x01);
    EXPECT_EQ(states.inputs[1], 0x00);
    // Input and output bytes past the buffer's end read as 0xFF, which is neither state.
    EXPECT_EQ(states.inputs[2], 0xFF);
    EXPECT_EQ(states.outputs[5], 0xFF);
    // Fewer than four bytes hold no code, and 0x00 comes back.
    EXPECT_EQ(replyCode(std::span<const std::uint8_t>(part).first(3)), 0x00);
}

TEST(WellFormedFrame, RefusesEachKindOfDamage)
{
    const ModuleFrame good = buildFrame(StatusRequest);
    EXPECT_TRUE(isWellFormedFrame(good));
    // Each mark byte, the checksum and the code byte; flipping the code changes the sum, so the
    // checksum no longer matches.
    for (std::size_t offset : {0u, 1u, 68u, 69u, 70u, 3u}) {
        ModuleFrame bad = good;
        bad[offset] ^= 0x01;
        EXPECT_FALSE(isWellFormedFrame(bad)) << "offset " << offset;
    }
    // 70 bytes, one short of a frame, are refused for their length.
    EXPECT_FALSE(isWellFormedFrame(std::span<const std::uint8_t>(good).first(70)));
}

// The alarm text's code page.
struct CodePageCase {
    char32_t character;
    std::uint8_t byte;
};

class Windows1252 : public ::testing::TestWithParam<CodePageCase> {};

TEST_P(Windows1252, MapsTheCharacter)
{
    EXPECT_EQ(toWindows1252(GetParam().character), GetParam().byte);
}

// In Windows-1252, bytes 0x80 to 0x9F hold characters such as the euro sign and U+0178, so U+0080
// has no byte. U+0081 keeps 0x81, one of the table's undefined positions, and that is what lets
// every byte round-trip below. Anything above U+00FF that is not in the table, including
// characters beyond the BMP, becomes '?'.
INSTANTIATE_TEST_SUITE_P(Characters, Windows1252,
                         ::testing::Values(CodePageCase{U'a', 0x61}, CodePageCase{U'\0', 0x00},
                                           CodePageCase{U'\u00e9', 0xE9}, CodePageCase{U'\u20ac', 0x80},
                                           CodePageCase{U'\u201a', 0x82}, CodePageCase{U'\u0178', 0x9F},
                                           CodePageCase{U'\u00a0', 0xA0}, CodePageCase{U'\u00ff', 0xFF},
                                           CodePageCase{U'\u0081', 0x81}, CodePageCase{U'\u0080', '?'},
                                           CodePageCase{U'\u0100', '?'}, CodePageCase{U'\u4e2d', '?'},
                                           CodePageCase{U'\U0001F600', '?'}));

TEST(Windows1252Table, EveryByteRoundTrips)
{
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(toWindows1252(fromWindows1252(static_cast<std::uint8_t>(b))), b) << "byte " << b;
    const std::uint8_t bytes[] = {'a', 0xE9, 0x80};
    EXPECT_EQ(windows1252ToUtf8(bytes), "a\u00e9\u20ac");
}

TEST(AlarmText, Utf32FormMatchesUtf8Form)
{
    // Both overloads must give the same payload, including the '?' for the CJK character.
    EXPECT_EQ(encodeAlarmMessage(std::u32string_view(U"a\u00e9\u20ac\u4e2d")),
              encodeAlarmMessage(std::string_view("a\u00e9\u20ac\u4e2d")));
}

// Discovery messages.
DiscoveryReply sampleReply()
{
    // The address fields land at reply offsets 84 to 101 and the text at 20.
    ModuleIdentity module;
    module.ip = {192, 168, 0, 125};
    module.addressBlock = {255, 255, 255, 0};
    module.gateway = {192, 168, 0, 1};
    module.hardware = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    module.text = "model";
    return buildDiscoveryReply(module);
}

TEST(Discovery, ProbeIsSignatureAndFiveZeros)
{
    // The probe is the 15-byte signature followed by five zero bytes, 20 in all. Byte 16 carries
    // the operation: 0 here, 2 in an address-set request and 3 in an acknowledgement.
    const DiscoveryProbe probe = buildDiscoveryProbe();
    EXPECT_EQ(hex(probe), hex(std::span<const std::uint8_t>(
                              reinterpret_cast<const std::uint8_t*>("VORKA TECH INC."), 15)) +
                              "0000000000");
    EXPECT_TRUE(isDiscoveryMessage(probe, DiscoveryOp::Probe));
}

TEST(Discovery, ReplyFieldsAreAtTheirOffsets)
{
    const DiscoveryReply reply = sampleReply();
    EXPECT_EQ(reply.size(), 128u);
    EXPECT_TRUE(isDiscoveryMessage(reply, DiscoveryOp::Reply));
    // A zero byte follows the signature at offset 15.
    EXPECT_EQ(reply[15], 0);
    // 18 bytes from 84: address at 84 to 87, block at 88 to 91, gateway at 92 to 95, hardware
    // address at 96 to 101.
    EXPECT_EQ(hex(std::span(reply).subspan(84, 18)), "C0A8007DFFFFFF00C0A80001001A2B3C4D5E");
    EXPECT_EQ(replyIpAddress(reply), (net::Ipv4Address{{192, 168, 0, 125}}));
    EXPECT_EQ(replyAddressBlock(reply), (net::Ipv4Address{{255, 255, 255, 0}}));
    EXPECT_EQ(replyGateway(reply), (net::Ipv4Address{{192, 168, 0, 1}}));
    EXPECT_EQ(replyHardwareAddress(reply), (HardwareAddress{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}));
    EXPECT_EQ(reply[20], 'm');
}

TEST(Discovery, AddressSetRequestCopiesHardwareAndBlockFromTheReply)
{
    const AddressSetRequest request = buildAddressSetRequest(sampleReply(), {10, 1, 2, 3});
    // The request is 34 bytes: the probe's first 16 bytes, operation 2 at byte 16 followed by
    // three zero bytes, the reply's hardware address at 20, the new address at 26, and the reply's
    // address block at 30.
    EXPECT_EQ(hex(request), hex(buildDiscoveryProbe()).substr(0, 32) + "02000000" + "001A2B3C4D5E" + "0A010203" +
                                "FFFFFF00");
    const auto fields = parseAddressSetRequest(request);
    ASSERT_TRUE(fields.has_value());
    EXPECT_EQ(fields->hardware, (HardwareAddress{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}));
    EXPECT_EQ(fields->newAddress, (net::Ipv4Address{{10, 1, 2, 3}}));
    EXPECT_EQ(fields->addressBlock, (net::Ipv4Address{{255, 255, 255, 0}}));
}

TEST(Discovery, ShortReplyReadsMissingBytesAsZero)
{
    const DiscoveryReply reply = sampleReply();
    const auto shortReply = std::span<const std::uint8_t>(reply).first(90);
    EXPECT_EQ(replyIpAddress(shortReply), (net::Ipv4Address{{192, 168, 0, 125}}));
    EXPECT_EQ(replyAddressBlock(shortReply), (net::Ipv4Address{{255, 255, 0, 0}}));
    EXPECT_EQ(replyHardwareAddress(shortReply), HardwareAddress{});
    // 33 bytes, one short of the request, are refused.
    EXPECT_FALSE(parseAddressSetRequest(std::span<const std::uint8_t>(buildAddressSetRequest(reply, {})).first(33)));
}

TEST(Discovery, AcknowledgementIsByte16EqualToThree)
{
    const auto ack = buildAddressSetAck();
    EXPECT_TRUE(isAddressSetAccepted(ack));
    EXPECT_EQ(ack[16], 3);
    std::array<std::uint8_t, 17> other{};
    other[16] = 1;
    EXPECT_FALSE(isAddressSetAccepted(other));
    // 16 bytes lack byte 16 altogether and are refused.
    EXPECT_FALSE(isAddressSetAccepted(std::span<const std::uint8_t>(ack).first(16)));
    // Only byte 16 counts: an answer without the signature is still an acceptance.
    other[16] = 3;
    EXPECT_TRUE(isAddressSetAccepted(other));
}

TEST(Discovery, MessagesWithoutTheSignatureAreNotDiscovery)
{
    DiscoveryProbe probe = buildDiscoveryProbe();
    // A changed signature byte, a probe cut to 16 bytes, or a check against another operation each
    // fails.
    probe[3] = 'x';
    EXPECT_FALSE(isDiscoveryMessage(probe, DiscoveryOp::Probe));
    EXPECT_FALSE(isDiscoveryMessage(std::span<const std::uint8_t>(buildDiscoveryProbe()).first(16), DiscoveryOp::Probe));
    EXPECT_FALSE(isDiscoveryMessage(buildDiscoveryProbe(), DiscoveryOp::AddressSet));
}

} // namespace
