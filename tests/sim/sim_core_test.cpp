// The virtual module without sockets: frame reassembly, the module's answers, its web page and its
// command line.
#include "sim/commandline.h"
#include "sim/framereassembler.h"
#include "sim/httprequest.h"
#include "sim/modulecore.h"
#include "sim/simoptions.h"
#include "sim/simsocket.h"
#include "sim/webpage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

using namespace tarnex;
using namespace tarnex::sim;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies a ModuleFrame's bytes into a vector, so frames can be joined and cut as plain byte
// streams.
Bytes bytesOf(const ModuleFrame& frame)
{
    return Bytes(frame.begin(), frame.end());
}

// Appends the parts in the order given. An empty list gives an empty vector.
Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The frame is taken by value, and the lowest bit of the byte at offset is flipped. The result
// differs from the good frame at exactly that position, and offset must lie inside the frame.
Bytes damaged(ModuleFrame frame, std::size_t offset)
{
    frame[offset] ^= 0x01;
    return bytesOf(frame);
}

// --- reassembly -------------------------------------------------------------------------------

struct StreamCase {
    const char* name;
    Bytes stream;
    // Must be ascending and no larger than the stream, because each piece is subspan(from, to -
    // from).
    std::vector<std::size_t> cuts; // where the stream is cut into pieces
    // The code byte, frame[3], of each frame in the order the frames are delivered.
    std::vector<std::uint8_t> expectedCodes;
};

// gtest uses this to print a failing case by its name.
std::ostream& operator<<(std::ostream& os, const StreamCase& c) { return os << c.name; }

class Reassembly : public ::testing::TestWithParam<StreamCase> {};

// Feeds the stream in the pieces set by the cuts. Every delivered frame must be well formed, and
// its code is recorded. At the end every byte must be framed, ignored or still buffered, and the
// buffer must hold less than one frame.
TEST_P(Reassembly, FindsEveryGoodFrameAndAccountsForEveryByte)
{
    const StreamCase& c = GetParam();
    FrameReassembler reassembler;
    std::vector<std::uint8_t> codes;
    std::size_t framedBytes = 0;
    std::size_t ignoredBytes = 0;
    std::size_t from = 0;
    // The stream end is added as a final cut, so the last piece runs to the end. With no cuts the
    // stream goes in as one piece.
    std::vector<std::size_t> cuts = c.cuts;
    cuts.push_back(c.stream.size());
    for (std::size_t to : cuts) {
        reassembler.feed(
            std::span<const std::uint8_t>(c.stream).subspan(from, to - from),
            [&](std::span<const std::uint8_t> frame) {
                EXPECT_TRUE(isWellFormedFrame(frame));
                codes.push_back(frame[3]);
                framedBytes += frame.size();
            },
            [&](std::span<const std::uint8_t> bytes) { ignoredBytes += bytes.size(); });
        from = to;
    }
    EXPECT_EQ(codes, c.expectedCodes);
    // A whole frame's worth of bytes would already have been delivered or rejected, so less than
    // one frame stays buffered.
    EXPECT_LT(reassembler.buffered(), kFrameSize);
    // No byte may be counted twice or lost between the frame callback, the ignore callback and the
    // buffer.
    EXPECT_EQ(framedBytes + ignoredBytes + reassembler.buffered(), c.stream.size());
}

// Built once at static initialisation and shared by the stream cases and the ModuleAnswers tests.
const Bytes kStatus = bytesOf(buildFrame(StatusRequest));
const Bytes kAlarm = bytesOf(buildFrame(AlarmMessage, encodeAlarmMessage("abc")));
const Bytes kOutputs = bytesOf(buildFrame(OutputSetting, encodeOutputSetting({})));

INSTANTIATE_TEST_SUITE_P(
    Streams, Reassembly,
    ::testing::Values(
        StreamCase{"OneFrameWhole", kStatus, {}, {StatusRequest}},
        StreamCase{"OneFrameInThreePieces", kStatus, {1, 40}, {StatusRequest}},
        StreamCase{"OneFrameByteByByte", kStatus,
                   [] {
                       // Cuts after every byte of the frame, so the frame arrives in kFrameSize
                       // one-byte pieces.
                       std::vector<std::size_t> cuts;
                       for (std::size_t i = 1; i < kFrameSize; ++i)
                           cuts.push_back(i);
                       return cuts;
                   }(),
                   {StatusRequest}},
        StreamCase{"TwoFramesInOnePiece", concat({kStatus, kAlarm}), {}, {StatusRequest, AlarmMessage}},
        StreamCase{"ThreeFramesCutAcrossBoundaries", concat({kStatus, kAlarm, kOutputs}), {70, 72, 150},
                   {StatusRequest, AlarmMessage, OutputSetting}},
        StreamCase{"BadChecksumThenGoodFrame", concat({damaged(buildFrame(StatusRequest), 70), kAlarm}), {},
                   {AlarmMessage}},
        StreamCase{"BadEndMarkThenGoodFrame", concat({damaged(buildFrame(StatusRequest), 68), kAlarm}), {},
                   {AlarmMessage}},
        StreamCase{"JunkBeforeAndBetween", concat({Bytes{1, 2, 0xF0, 3}, kStatus, Bytes(100, 0xF0), kAlarm}), {3, 50},
                   {StatusRequest, AlarmMessage}},
        StreamCase{"HalfFrameThenWholeFrame", concat({Bytes(kStatus.begin(), kStatus.begin() + 30), kAlarm}), {30},
                   {AlarmMessage}},
        StreamCase{"OnlyJunk", Bytes(500, 0x00), {7, 300}, {}},
        StreamCase{"LoneStartMarkAtTheEndIsKept", Bytes{0x00, 0xF0}, {}, {}}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

// Feeds 100 times 4096 start marks. After every feed less than one frame may stay buffered, so
// memory stays bounded however long the flood lasts.
TEST(ReassemblyMemory, JunkFloodKeepsLessThanOneFrame)
{
    FrameReassembler reassembler;
    const Bytes junk(4096, 0xF0); // all start marks: the worst case for the search
    for (int i = 0; i < 100; ++i) {
        // FAIL() inside the callback records the failure and returns only from the lambda.
        reassembler.feed(junk, [](auto) { FAIL() << "junk made a frame"; }, [](auto) {});
        ASSERT_LT(reassembler.buffered(), kFrameSize);
    }
}

// The work of the search grows with the stream, not with how many start marks it holds: 1 MiB of
// 0xF0 (a start mark at every position) costs about what 1 MiB of random bytes costs. Once it cost
// 125 times as much, because every position summed 71 bytes again.
TEST(ReassemblyWork, StartMarkFloodCostsAboutWhatRandomBytesCost)
{
    // Feeds the stream in 4096-byte pieces, with a shorter last piece, and returns the
    // reassembler's work() counter.
    constexpr std::size_t kMiB = 1024 * 1024;
    const auto workFor = [](const Bytes& stream) {
        FrameReassembler reassembler;
        for (std::size_t offset = 0; offset < stream.size(); offset += 4096)
            reassembler.feed(std::span(stream).subspan(offset, std::min<std::size_t>(4096, stream.size() - offset)),
                             [](auto) {}, [](auto) {});
        return reassembler.work();
    };
    // The fixed seed makes the random stream the same on every run.
    std::mt19937 random(7);
    Bytes noise(kMiB);
    for (auto& b : noise)
        b = static_cast<std::uint8_t>(random());
    const std::uint64_t marks = workFor(Bytes(kMiB, 0xF0));
    const std::uint64_t plain = workFor(noise);
    // The lower bound makes sure the counter counts at least one unit per byte, so the ratio below
    // means something.
    EXPECT_GE(plain, kMiB);
    EXPECT_LE(marks, 3 * plain) << "0xF0: " << marks << ", random: " << plain;
}

// The running sums find exactly the frames that checking every start-mark position in full finds.
TEST(ReassemblyWork, FindsWhatAFullCheckAtEveryPositionFinds)
{
    // The fixed seed gives 200 repeatable random streams of at least 2000 bytes each. They mix
    // frames, some of them damaged, runs of start marks, and short runs that are partly random and
    // partly start marks.
    std::mt19937 random(11);
    for (int round = 0; round < 200; ++round) {
        Bytes stream;
        while (stream.size() < 2000) {
            switch (random() % 4) {
            case 0: {
                // Frame codes 1 to 6, all well formed before any damage.
                ModuleFrame f = buildFrame(static_cast<std::uint8_t>(1 + random() % 6));
                if (random() % 3 == 0)
                    f[random() % kFrameSize] ^= static_cast<std::uint8_t>(1 + random() % 255);
                stream.insert(stream.end(), f.begin(), f.end());
                break;
            }
            // A run of 0 to 79 start marks.
            case 1: stream.insert(stream.end(), random() % 80, 0xF0); break;
            // Handles two of the four choices. About two bytes in three are random and the rest
            // are start marks.
            default:
                for (unsigned n = random() % 40; n > 0; --n)
                    stream.push_back(static_cast<std::uint8_t>(random() % 3 ? random() : 0xF0));
            }
        }
        // The reference: at each position, a full frame check; a frame is taken whole, junk skipped.
        std::vector<std::size_t> expected;
        // The reference scan takes the leftmost well-formed frame, jumps past it whole, and
        // otherwise moves on one byte.
        for (std::size_t pos = 0; pos + kFrameSize <= stream.size();) {
            if (isWellFormedFrame(std::span(stream).subspan(pos, kFrameSize))) {
                expected.push_back(pos);
                pos += kFrameSize;
            } else {
                ++pos;
            }
        }
        FrameReassembler reassembler;
        std::vector<std::size_t> found;
        std::size_t consumed = 0;
        // One piece size from 1 to 300 is chosen for each round, so frames are cut at many
        // different places.
        const std::size_t piece = 1 + random() % 300;
        for (std::size_t offset = 0; offset < stream.size(); offset += piece) {
            const auto part = std::span(stream).subspan(offset, std::min(piece, stream.size() - offset));
            reassembler.feed(
                part,
                [&](std::span<const std::uint8_t> frame) {
                    // consumed is the stream offset of the next byte delivered. This relies on
                    // both callbacks running in stream order, so found holds each frame's start
                    // offset.
                    found.push_back(consumed);
                    consumed += frame.size();
                },
                [&](std::span<const std::uint8_t> bytes) { consumed += bytes.size(); });
        }
        // ASSERT stops at the first round that differs, and the message gives its number.
        ASSERT_EQ(found, expected) << "round " << round;
    }
}

// --- the module's answers ----------------------------------------------------------------------

TEST(ModuleAnswers, StatusReportCarriesInputsAndOutputs)
{
    // Inputs come from the string "101010101010", and outputs are set as contact states. In the
    // decoded report Open reads as 1 and Short reads as 0, so Open, Short, Open, Short, Short,
    // Open gives 1, 0, 1, 0, 0, 1.
    ModuleSettings settings;
    // parseInputs returns an optional, and dereferencing it assumes the twelve-digit string
    // parses.
    settings.inputs = *parseInputs("101010101010");
    settings.outputs = {ContactState::Open, ContactState::Short, ContactState::Open,
                        ContactState::Short, ContactState::Short, ContactState::Open};
    ModuleCore core(settings);
    const auto reply = core.handleFrame(kStatus);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(isWellFormedFrame(*reply));
    EXPECT_EQ(replyCode(*reply), StatusReport);
    const PointStates states = decodeStatusReport(*reply);
    EXPECT_EQ(states.inputs, (std::array<std::uint8_t, 12>{1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0}));
    EXPECT_EQ(states.outputs, (std::array<std::uint8_t, 6>{1, 0, 1, 0, 0, 1}));
}

// Short, Open, Short, Open, Short, Open is stored and formats as "010101", and the next status
// report gives back 0, 1, 0, 1, 0, 1.
TEST(ModuleAnswers, OutputSettingChangesOutputsAndIsAcknowledged)
{
    ModuleCore core;
    const auto reply = core.handleFrame(bytesOf(buildFrame(
        OutputSetting, encodeOutputSetting({ContactState::Short, ContactState::Open, ContactState::Short,
                                            ContactState::Open, ContactState::Short, ContactState::Open}))));
    ASSERT_TRUE(reply);
    EXPECT_EQ(replyCode(*reply), OutputAck);
    EXPECT_EQ(formatStates(core.snapshot().outputs), "010101");
    const auto status = core.handleFrame(kStatus);
    EXPECT_EQ(decodeStatusReport(*status).outputs, (std::array<std::uint8_t, 6>{0, 1, 0, 1, 0, 1}));
}

// Outputs start at "111111". Bytes 0x00 set outputs 1 and 3 to 6 to Short ('0'). The 0x07 is not a
// state, so output 2 keeps its '1', which gives "010000".
TEST(ModuleAnswers, OutputByteThatIsNoStateLeavesThatOutput)
{
    ModuleCore core;
    std::array<std::uint8_t, 6> payload = {0x00, 0x07, 0x00, 0x00, 0x00, 0x00};
    ASSERT_TRUE(core.handleFrame(bytesOf(buildFrame(OutputSetting, payload))));
    EXPECT_EQ(formatStates(core.snapshot().outputs), "010000");
}

// The UTF-8 text "Café €5" comes back unchanged as alarmText. The stored payload holds é as the
// single byte 0xE9 at index 3, after C, a and f.
TEST(ModuleAnswers, AlarmMessageIsStoredAndAcknowledged)
{
    ModuleCore core;
    const auto reply = core.handleFrame(bytesOf(buildFrame(AlarmMessage, encodeAlarmMessage("Caf\u00e9 \u20ac5"))));
    ASSERT_TRUE(reply);
    EXPECT_EQ(replyCode(*reply), AlarmAck);
    EXPECT_EQ(core.snapshot().alarmText, "Caf\u00e9 \u20ac5");
    EXPECT_EQ(core.snapshot().alarmPayload[3], 0xE9);
}

// Five frames get no answer: a damaged byte 70, a damaged start byte, a StatusReport code, the
// unknown code 0x99 and a frame one byte short. Each is counted in framesIgnored, and none in
// commandsAnswered.
TEST(ModuleAnswers, DamagedFramesAndOtherCodesGetNoAnswer)
{
    ModuleCore core;
    EXPECT_FALSE(core.handleFrame(damaged(buildFrame(StatusRequest), 70)));
    EXPECT_FALSE(core.handleFrame(damaged(buildFrame(StatusRequest), 0)));
    EXPECT_FALSE(core.handleFrame(bytesOf(buildFrame(StatusReport))));
    EXPECT_FALSE(core.handleFrame(bytesOf(buildFrame(0x99))));
    EXPECT_FALSE(core.handleFrame(Bytes(kStatus.begin(), kStatus.end() - 1)));
    EXPECT_EQ(core.snapshot().framesIgnored, 5u);
    EXPECT_EQ(core.snapshot().commandsAnswered, 0u);
}

TEST(ModuleDiscovery, ProbeGetsTheReplyWithTheModulesFields)
{
    ModuleCore core;
    const auto now = Clock::now();
    const auto reply = core.handleDiscovery(buildDiscoveryProbe(), now);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->size(), kDiscoveryReplySize);
    EXPECT_TRUE(isDiscoveryMessage(*reply, DiscoveryOp::Reply));
    EXPECT_EQ(replyIpAddress(*reply), (net::Ipv4Address{{192, 168, 0, 125}}));
    EXPECT_EQ(replyAddressBlock(*reply), (net::Ipv4Address{{255, 255, 255, 0}}));
    EXPECT_EQ(replyGateway(*reply), (net::Ipv4Address{{192, 168, 0, 1}}));
    EXPECT_EQ(replyHardwareAddress(*reply), (HardwareAddress{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}));
    EXPECT_NE((*reply)[kReplyTextOffset], 0) << "the model text is missing";
}

// An accepted address change waits in pendingIp until rebootDelay has passed. At 4999 ms the old
// address is still reported. At exactly 5000 ms the restart happens, the new address and gateway
// appear, and pendingIp is cleared.
TEST(ModuleDiscovery, AddressSetTakesEffectAtTheRestart)
{
    ModuleSettings settings;
    settings.rebootDelay = std::chrono::milliseconds(5000);
    ModuleCore core(settings);
    const auto t0 = Clock::now();
    // The set request is built from this module's own reply. That is why it is answered, while a
    // reply with another hardware address is not.
    const auto reply = *core.handleDiscovery(buildDiscoveryProbe(), t0);
    const auto ack = core.handleDiscovery(buildAddressSetRequest(reply, {10, 0, 0, 7}), t0);
    ASSERT_TRUE(ack);
    EXPECT_TRUE(isAddressSetAccepted(*ack));
    EXPECT_EQ(core.snapshot().pendingIp, (net::Ipv4Address{{10, 0, 0, 7}}));

    // Before the restart the module still reports its old address.
    const auto before = core.handleDiscovery(buildDiscoveryProbe(), t0 + std::chrono::milliseconds(4999));
    EXPECT_EQ(replyIpAddress(*before), (net::Ipv4Address{{192, 168, 0, 125}}));
    EXPECT_EQ(core.restartCount(), 0u);

    const auto after = core.handleDiscovery(buildDiscoveryProbe(), t0 + std::chrono::milliseconds(5000));
    EXPECT_EQ(replyIpAddress(*after), (net::Ipv4Address{{10, 0, 0, 7}}));
    EXPECT_EQ(replyGateway(*after), (net::Ipv4Address{{10, 0, 0, 1}}));
    EXPECT_EQ(core.restartCount(), 1u);
    EXPECT_FALSE(core.snapshot().pendingIp);
}

// The hardware address differs only in its last byte, 5E against 5F, and that alone is enough for
// no answer and no pending address.
TEST(ModuleDiscovery, AnotherHardwareAddressGetsNoAnswer)
{
    ModuleCore core;
    ModuleIdentity another;
    another.hardware = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5F};
    const DiscoveryReply other = buildDiscoveryReply(another);
    EXPECT_FALSE(core.handleDiscovery(buildAddressSetRequest(other, {10, 0, 0, 7}), Clock::now()));
    EXPECT_FALSE(core.snapshot().pendingIp);
}

TEST(ModuleDiscovery, OtherDatagramsGetNoAnswer)
{
    ModuleCore core;
    const auto now = Clock::now();
    DiscoveryProbe wrongOperation = buildDiscoveryProbe();
    // Byte 16 set to 1 changes the operation, so the datagram is no longer a probe.
    wrongOperation[16] = 1;
    DiscoveryProbe wrongSignature = buildDiscoveryProbe();
    wrongSignature[0] = 'W';
    EXPECT_FALSE(core.handleDiscovery(wrongOperation, now));
    EXPECT_FALSE(core.handleDiscovery(wrongSignature, now));
    // Truncated to 16 bytes, the datagram is too short. The empty datagram below is refused as
    // well.
    EXPECT_FALSE(core.handleDiscovery(std::span<const std::uint8_t>(buildDiscoveryProbe()).first(16), now));
    EXPECT_FALSE(core.handleDiscovery({}, now));
    // A probe longer than 20 bytes is still a probe.
    Bytes longProbe(300, 0);
    // Only the signature is copied, and the other 300 - signature bytes stay zero. That is still
    // answered as a probe.
    std::copy(kDiscoverySignature.begin(), kDiscoverySignature.end(), longProbe.begin());
    EXPECT_TRUE(core.handleDiscovery(longProbe, now));
}

// --- web page ------------------------------------------------------------------------------------

TEST(WebPage, JsonCarriesTheWholeState)
{
    ModuleSettings settings;
    settings.inputs = *parseInputs("110000000001");
    ModuleCore core(settings);
    core.handleFrame(bytesOf(buildFrame(AlarmMessage, encodeAlarmMessage("say \"hi\"\\"))));
    EXPECT_EQ(renderStateJson(core.snapshot()),
              "{\"ip\":\"192.168.0.125\",\"mask\":\"255.255.255.0\",\"gateway\":\"192.168.0.1\","
              "\"mac\":\"00:1A:2B:3C:4D:5E\",\"inputs\":\"110000000001\",\"outputs\":\"111111\","
              "\"alarm\":\"say \\\"hi\\\"\\\\\",\"pendingIp\":null}\n");
}

// Input '0' shows as SHORT and '1' as OPEN. The alarm text is HTML-escaped, so its raw <script>
// tag never reaches the page.
TEST(WebPage, PageShowsPointsAndEscapesTheAlarmText)
{
    ModuleSettings settings;
    settings.inputs = *parseInputs("011111111111");
    ModuleCore core(settings);
    core.handleFrame(bytesOf(buildFrame(AlarmMessage, encodeAlarmMessage("<script>x</script>&"))));
    const std::string page = renderStatePage(core.snapshot());
    EXPECT_NE(page.find("id=\"in1\" class=\"SHORT\">SHORT"), std::string::npos);
    EXPECT_NE(page.find("id=\"in2\" class=\"OPEN\">OPEN"), std::string::npos);
    EXPECT_NE(page.find("id=\"out6\" class=\"OPEN\">OPEN"), std::string::npos);
    EXPECT_NE(page.find("00:1A:2B:3C:4D:5E"), std::string::npos);
    EXPECT_NE(page.find("192.168.0.125"), std::string::npos);
    EXPECT_NE(page.find("<p id=\"alarm\">&lt;script&gt;x&lt;/script&gt;&amp;</p>"), std::string::npos);
    EXPECT_EQ(page.find("<script>x"), std::string::npos);
}

// --- the web page's requests ------------------------------------------------------------------

struct ParseCase {
    const char* name;
    std::string bytes;
    // Any other value is the HTTP status the parser must refuse with.
    int status; // 0: a complete request
    const char* method = "";
    const char* path = "";
    std::string body = "";
    // HTTP/1.1 keeps the connection by default, so only the close cases set this to false.
    bool keepAlive = true;
};

std::ostream& operator<<(std::ostream& os, const ParseCase& c) { return os << c.name; }

class RequestParsing : public ::testing::TestWithParam<ParseCase> {};

// Whole, or a byte at a time: the same request or the same refusal.
TEST_P(RequestParsing, WholeOrByteByByte)
{
    const ParseCase& c = GetParam();
    for (const bool byteByByte : {false, true}) {
        HttpRequestParser parser;
        HttpRequestParser::State state = HttpRequestParser::State::NeedMore;
        if (byteByByte) {
            // Feeding stops at the first state other than NeedMore, so no bytes are fed after
            // Complete or Failed.
            for (std::size_t i = 0; i < c.bytes.size() && state == HttpRequestParser::State::NeedMore; ++i)
                state = parser.feed(std::string_view(c.bytes).substr(i, 1));
        } else {
            state = parser.feed(c.bytes);
        }
        if (c.status != 0) {
            ASSERT_EQ(state, HttpRequestParser::State::Failed) << (byteByByte ? "byte by byte" : "whole");
            EXPECT_EQ(parser.status(), c.status);
            EXPECT_EQ(parser.buffered(), 0u) << "nothing of a refused request is kept";
            continue;
        }
        ASSERT_EQ(state, HttpRequestParser::State::Complete) << (byteByByte ? "byte by byte" : "whole");
        EXPECT_EQ(parser.request().method, c.method);
        EXPECT_EQ(parser.request().path, c.path);
        EXPECT_EQ(parser.request().body, c.body);
        EXPECT_EQ(parser.request().keepAlive, c.keepAlive);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Requests, RequestParsing,
    ::testing::Values(
        ParseCase{"PlainGet", "GET / HTTP/1.1\r\nHost: m\r\n\r\n", 0, "GET", "/"},
        ParseCase{"Http10ClosesByDefault", "GET /state.json HTTP/1.0\r\n\r\n", 0, "GET", "/state.json", "", false},
        ParseCase{"Http10KeepAlive", "GET / HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", 0, "GET", "/", "", true},
        ParseCase{"Http11Close", "GET / HTTP/1.1\r\nConnection: close\r\n\r\n", 0, "GET", "/", "", false},
        ParseCase{"BareLineEnds", "GET /?a=1 HTTP/1.1\nHost: m\n\n", 0, "GET", "/"},
        ParseCase{"FormBody", "POST /toggle HTTP/1.1\r\ncontent-length: 7\r\n\r\ninput=3", 0, "POST", "/toggle", "input=3"},
        ParseCase{"IdentityEncodingIsPlain", "POST /toggle HTTP/1.1\r\nContent-Encoding: identity\r\nContent-Length: 7\r\n\r\ninput=3",
                  0, "POST", "/toggle", "input=3"},
        ParseCase{"BodyAtTheLimit", "POST /inputs HTTP/1.1\r\nContent-Length: 4096\r\n\r\n" + std::string(4096, 'x'), 0,
                  "POST", "/inputs", std::string(4096, 'x')},
        ParseCase{"BodyOverTheLimit", "POST /inputs HTTP/1.1\r\nContent-Length: 4097\r\n\r\n", 413},
        ParseCase{"Gzip", "POST /inputs HTTP/1.1\r\nContent-Encoding: gzip\r\nContent-Length: 10\r\n\r\n", 415},
        ParseCase{"Deflate", "POST /inputs HTTP/1.1\r\nContent-Encoding: deflate\r\nContent-Length: 10\r\n\r\n", 415},
        ParseCase{"Chunked", "POST /inputs HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 501},
        ParseCase{"HeadersOverTheLimit", "GET / HTTP/1.1\r\nX: " + std::string(9000, 'a'), 431},
        ParseCase{"RequestLineOverTheLimit", "GET /" + std::string(3000, 'a'), 414},
        ParseCase{"LengthWithSign", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400},
        ParseCase{"LengthWithBlankInside", "POST / HTTP/1.1\r\nContent-Length: 1 0\r\n\r\n", 400},
        ParseCase{"FoldedHeader", "GET / HTTP/1.1\r\nX: a\r\n b\r\n\r\n", 400},
        ParseCase{"NoColon", "GET / HTTP/1.1\r\nnonsense\r\n\r\n", 400},
        ParseCase{"TargetWithoutSlash", "GET http://x/ HTTP/1.1\r\n\r\n", 400},
        ParseCase{"ControlCharacterInTarget", std::string("GET /\x01 HTTP/1.1\r\n\r\n"), 400},
        ParseCase{"UnknownExpectation", "POST / HTTP/1.1\r\nExpect: magic\r\nContent-Length: 1\r\n\r\n", 417},
        ParseCase{"Version2", "GET / HTTP/2.0\r\n\r\n", 505}),
    [](const auto& info) { return std::string(info.param.name); });

// The first feed holds two whole requests and the start of a third. feed returns the first
// request, and next() moves to the request already buffered after it. After the second request,
// started() shows a partial request is held, and the rest of it completes it.
TEST(RequestParsing, RequestsOneAfterAnotherOnOneConnection)
{
    HttpRequestParser parser;
    ASSERT_EQ(parser.feed("GET /a HTTP/1.1\r\n\r\nPOST /b HTTP/1.1\r\nContent-Length: 2\r\n\r\nhiGET /c"),
              HttpRequestParser::State::Complete);
    EXPECT_EQ(parser.request().path, "/a");
    ASSERT_EQ(parser.next(), HttpRequestParser::State::Complete);
    EXPECT_EQ(parser.request().path, "/b");
    EXPECT_EQ(parser.request().body, "hi");
    ASSERT_EQ(parser.next(), HttpRequestParser::State::NeedMore);
    EXPECT_TRUE(parser.started());
    ASSERT_EQ(parser.feed(" HTTP/1.1\r\n\r\n"), HttpRequestParser::State::Complete);
    EXPECT_EQ(parser.request().path, "/c");
}

// parseDecimal accepts only plain digits within the inclusive range 1..12, leading zeros included.
// It refuses any sign, space, exponent, hex prefix, empty text or overlong number. formField
// decodes '+' and %XX in names and values, and gives nothing for a bad escape or a missing field.
TEST(RequestParsing, NumbersAndFormFields)
{
    EXPECT_EQ(parseDecimal("12", 1, 12), 12);
    EXPECT_EQ(parseDecimal("007", 1, 12), 7);
    for (const char* bad : {"", "13", "0", "-1", "+1", " 1", "1 ", "1e1", "0x1", "99999999999999999999"})
        EXPECT_FALSE(parseDecimal(bad, 1, 12)) << bad;
    EXPECT_EQ(formField("a=1&input=3", "input"), "3");
    EXPECT_EQ(formField("input=a+b%21", "input"), "a b!");
    // %70 decodes to 'p', so the name matches input.
    EXPECT_EQ(formField("in%70ut=5", "input"), "5");
    EXPECT_FALSE(formField("input=%2", "input"));
    EXPECT_FALSE(formField("input=%zz", "input"));
    EXPECT_FALSE(formField("other=1", "input"));
}

struct PageCase {
    const char* name;
    const char* method;
    const char* target;
    const char* body;
    int status;
    // Empty means the response must carry no Allow header.
    const char* allow; // the Allow header of a 405
    // The inputs formatted after the request, starting from the default "111111111111".
    const char* inputsAfter;
};

std::ostream& operator<<(std::ostream& os, const PageCase& c) { return os << c.name; }

class PageRequests : public ::testing::TestWithParam<PageCase> {};

// Builds a request whose Content-Length is the body size, serves it and checks the status and the
// Allow header. It also checks that an error body stays within 64 bytes and what the inputs are
// afterwards.
TEST_P(PageRequests, AnswerAndEffect)
{
    const PageCase& c = GetParam();
    ModuleCore core;
    HttpRequestParser parser;
    const std::string body = c.body;
    ASSERT_EQ(parser.feed(std::string(c.method) + " " + c.target + " HTTP/1.1\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body),
              HttpRequestParser::State::Complete);
    const HttpResponse response = serveWebPage(core, parser.request());
    EXPECT_EQ(response.status, c.status);
    std::string allow;
    // allow stays empty when the response has no Allow header, which matches a case's "".
    for (const auto& [name, value] : response.headers)
        if (name == "Allow")
            allow = value;
    EXPECT_EQ(allow, c.allow);
    if (c.status >= 400) {
        EXPECT_LE(response.body.size(), 64u) << response.body;
    }
    EXPECT_EQ(formatStates(core.snapshot().inputs), c.inputsAfter);
}

// A good toggle or inputs POST answers 303. Toggle input N flips digit N, 1 being the first, and
// it is read from the body or the query. 4294967297 is 2^32 + 1 and must be refused, not wrapped
// to 1. /inputs needs exactly twelve digits.
INSTANTIATE_TEST_SUITE_P(
    Paths, PageRequests,
    ::testing::Values(PageCase{"Page", "GET", "/", "", 200, "", "111111111111"},
                      PageCase{"PageHead", "HEAD", "/", "", 200, "", "111111111111"},
                      PageCase{"Json", "GET", "/state.json", "", 200, "", "111111111111"},
                      PageCase{"PostToPage", "POST", "/", "input=1", 405, "GET, HEAD", "111111111111"},
                      PageCase{"DeleteJson", "DELETE", "/state.json", "", 405, "GET, HEAD", "111111111111"},
                      PageCase{"GetToggle", "GET", "/toggle?input=1", "", 405, "POST", "111111111111"},
                      PageCase{"PutInputs", "PUT", "/inputs", "inputs=000000000000", 405, "POST", "111111111111"},
                      PageCase{"Missing", "GET", "/index.html", "", 404, "", "111111111111"},
                      PageCase{"Toggle1", "POST", "/toggle", "input=1", 303, "", "011111111111"},
                      PageCase{"Toggle12InQuery", "POST", "/toggle?input=12", "", 303, "", "111111111110"},
                      PageCase{"Toggle13", "POST", "/toggle", "input=13", 400, "", "111111111111"},
                      PageCase{"ToggleHuge", "POST", "/toggle", "input=4294967297", 400, "", "111111111111"},
                      PageCase{"ToggleTrailing", "POST", "/toggle", "input=1x", 400, "", "111111111111"},
                      PageCase{"Inputs", "POST", "/inputs", "inputs=000000000001", 303, "", "000000000001"},
                      PageCase{"InputsShort", "POST", "/inputs", "inputs=00000", 400, "", "111111111111"}),
    [](const auto& info) { return std::string(info.param.name); });

// The page has a phone viewport, polls /state.json with setInterval, and refreshes itself through
// a noscript meta tag when scripts are off.
TEST(WebPage, PageFollowsTheModuleByItselfAndFitsAPhone)
{
    ModuleCore core;
    const std::string page = renderStatePage(core.snapshot());
    EXPECT_NE(page.find("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"), std::string::npos);
    // It asks for the state again and again, and without scripts it reloads itself.
    EXPECT_NE(page.find("setInterval("), std::string::npos);
    EXPECT_NE(page.find("fetch('/state.json'"), std::string::npos);
    EXPECT_NE(page.find("<noscript><meta http-equiv=\"refresh\""), std::string::npos);
    // Every element the script fills exists on the page.
    for (const std::string id : {"ip", "mask", "gateway", "mac", "pendingRow", "pending", "alarm", "in1", "in12", "out1", "out6"})
        EXPECT_NE(page.find("id=\"" + id + "\""), std::string::npos) << id;
}

// --- command line --------------------------------------------------------------------------------

std::optional<int> parse(std::vector<const char*> args, SimOptions& options)
{
    // parseCommandLine reads argc and argv, so a program name is put in front as argv[0].
    args.insert(args.begin(), "tarnex-sim");
    // Gives an empty optional when the program should go on running, or else the exit code: 0 for
    // --help and --version, non-zero for a mistake.
    return parseCommandLine(static_cast<int>(args.size()), args.data(), options);
}

// With no arguments, parsing succeeds and every field holds the module's factory value.
TEST(CommandLine, DefaultsAreTheModulesFactorySettings)
{
    SimOptions options;
    ASSERT_FALSE(parse({}, options));
    EXPECT_EQ(options.ip, (net::Ipv4Address{{192, 168, 0, 125}}));
    EXPECT_EQ(options.mac, (HardwareAddress{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}));
    EXPECT_EQ(options.mask, (net::Ipv4Address{{255, 255, 255, 0}}));
    EXPECT_EQ(options.listen, net::Ipv4Address::any());
    EXPECT_EQ(options.discoveryPort, 5050);
    EXPECT_EQ(options.consolePort, 50001);
    EXPECT_EQ(options.panelPort, 50000);
    EXPECT_EQ(options.httpPort, 80);
    EXPECT_EQ(options.rebootMs, 5000);
    EXPECT_FALSE(options.silent);
    EXPECT_FALSE(options.log);
}

// The MAC is accepted with hyphens. "any" for --http-port gives kAnyPort, and a separate parse
// below shows "0" gives kHttpOff there, while "0" for --discovery-port stays 0.
TEST(CommandLine, EveryOptionIsRead)
{
    SimOptions options;
    ASSERT_FALSE(parse({"--ip", "10.1.2.3", "--mac", "AA-BB-CC-DD-EE-FF", "--mask", "255.0.0.0", "--listen",
                        "127.0.0.1", "--discovery-port", "0", "--console-port", "0", "--panel-port", "0",
                        "--http-port", "any", "--inputs", "000000000001", "--split", "7", "--delay-ms", "30",
                        "--close-after", "2", "--silent", "--log", "--reboot-ms", "100"},
                       options));
    EXPECT_EQ(options.ip, (net::Ipv4Address{{10, 1, 2, 3}}));
    EXPECT_EQ(options.mac, (HardwareAddress{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}));
    EXPECT_EQ(options.mask, (net::Ipv4Address{{255, 0, 0, 0}}));
    EXPECT_EQ(options.listen, net::Ipv4Address::loopback());
    EXPECT_EQ(options.discoveryPort, 0);
    EXPECT_EQ(options.httpPort, SimOptions::kAnyPort);
    EXPECT_EQ(formatStates(options.inputs), "000000000001");
    EXPECT_EQ(options.split, 7u);
    EXPECT_EQ(options.delayMs, 30);
    EXPECT_EQ(options.closeAfter, 2u);
    EXPECT_TRUE(options.silent);
    EXPECT_TRUE(options.log);
    EXPECT_EQ(options.rebootMs, 100);

    SimOptions off;
    ASSERT_FALSE(parse({"--http-port", "0"}, off));
    EXPECT_EQ(off.httpPort, SimOptions::kHttpOff);
}

// Each mistake must end with a non-zero exit code: a three-part or out-of-range IP, a five-byte
// MAC, inputs that are short or not binary, a port over 65535, a negative port or delay, or an
// unknown option.
TEST(CommandLine, MistakesEndWithAnError)
{
    const std::vector<std::vector<const char*>> mistakes = {
        {"--ip", "192.168.0"},     {"--ip", "192.168.0.256"},  {"--mac", "00:1A:2B:3C:4D"},
        {"--inputs", "10101"},     {"--inputs", "10101010101x"}, {"--http-port", "70000"},
        {"--console-port", "-1"},  {"--delay-ms", "-5"},        {"--no-such-option"},
    };
    for (const auto& args : mistakes) {
        SimOptions options;
        const auto code = parse(args, options);
        // args[0], the option at fault, names the failing case.
        ASSERT_TRUE(code.has_value()) << args[0];
        EXPECT_NE(*code, 0) << args[0];
    }
}

TEST(CommandLine, HelpEndsSuccessfully)
{
    SimOptions options;
    const auto code = parse({"--help"}, options);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0);
}

// --version must print exactly this one line to stdout and end with exit code 0.
TEST(CommandLine, VersionPrintsTheReleaseAndEnds)
{
    SimOptions options;
    // Uses gtest's internal capture, which collects everything written to stdout until
    // GetCapturedStdout.
    testing::internal::CaptureStdout();
    const auto code = parse({"--version"}, options);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(out, "tarnex-sim (Tarnex tools) 1.0\n");
}

} // namespace

// What the module has to send leaves in order across a full socket: a send with no room keeps the
// rest for later and the connection stays; a peer that is gone ends it.
TEST(PendingOutput, GoesOutInOrderAcrossAFullSocketAndFailsOnceThePeerIsGone)
{
    // Uses a non-blocking stream socket pair, so a send into a full buffer returns at once instead
    // of waiting.
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
    tarnex::sim::SimSocket module(fds[0]);
    // 4 << 20 is 4 MiB, more than the pair buffers at once.
    std::string out(4 << 20, '\0');
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char>(i * 7 + i / 251);

    std::size_t pos = 0;
    // sendPending moves pos forward past what was written and returns true while the connection
    // lasts, even when only part was sent.
    ASSERT_TRUE(module.sendPending(out.data(), out.size(), pos));
    ASSERT_GT(pos, 0u);
    ASSERT_LT(pos, out.size()); // no room for four megabytes: the rest waits

    std::string arrived;
    char buffer[65536];
    // Each round reads up to 64 KiB from the peer and sends more. The 10000-round bound ends a
    // transfer that stalls.
    for (int round = 0; round < 10000 && arrived.size() < out.size(); ++round) {
        const ssize_t n = ::read(fds[1], buffer, sizeof buffer);
        if (n > 0)
            arrived.append(buffer, static_cast<std::size_t>(n));
        // Calling sendPending when pos already equals the size must still return true.
        ASSERT_TRUE(module.sendPending(out.data(), out.size(), pos));
    }
    EXPECT_EQ(pos, out.size());
    // EXPECT_TRUE on == avoids printing 4 MiB of bytes when the check fails.
    EXPECT_TRUE(arrived == out);

    ::close(fds[1]);
    // A fresh position of 0 leaves data to send, so the closed peer is really written to.
    std::size_t again = 0;
    EXPECT_FALSE(module.sendPending(out.data(), out.size(), again));
}
