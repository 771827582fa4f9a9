// The console's logic without widgets: the hexadecimal check, frame texts, the receive texts and
// their thresholds, address texts.
#include "console/consoleformat.h"
#include "console/demo.h"
#include "console/demoDlg.h"
#include "resources/demo_icon.h"
#include "resources/demo_templates.h"

#include "protocol/moduleframe.h"
#include "tests/support/messageboxes.h"

#include <gtest/gtest.h>

#include <set>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace console;

namespace {

// Returns n bytes that all hold value; 0xAB is the default when the value does not matter.
std::vector<std::uint8_t> bytesOf(std::size_t n, std::uint8_t value = 0xAB)
{
    return std::vector<std::uint8_t>(n, value);
}

} // namespace

TEST(HexCheck, FindsTheFirstCharacterThatIsNoDigit)
{
    // The result is the index of the first character that is not a hexadecimal digit, or -1 when
    // there is none, as for the empty string. Blanks, CR/LF and non-Latin characters all count as
    // invalid; for example, in "F0 F0" the blank at index 2 is reported.
    EXPECT_EQ(firstInvalidHexChar(QString()), -1);
    EXPECT_EQ(firstInvalidHexChar(QStringLiteral("F0f0aB09")), -1);
    EXPECT_EQ(firstInvalidHexChar(QStringLiteral("F0 F0")), 2);
    EXPECT_EQ(firstInvalidHexChar(QStringLiteral("F0g0")), 2);
    EXPECT_EQ(firstInvalidHexChar(QStringLiteral("F0\r\nF0")), 2);
    EXPECT_EQ(firstInvalidHexChar(QStringLiteral("名F0")), 0);
}

// One button's fixed frame: text holds the address of the frame text constant and is read with *
// inside the test. code is the frame code, and openOutput is the 1-based output set Open.
struct FrameCase {
    const char* const* text;
    std::uint8_t code;
    int openOutput; // 0 for none
};

class FixedFrames : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FixedFrames, DecodeToTheModuleFrameOfTheirButton)
{
    const QString text = QString::fromLatin1(*GetParam().text);
    // 142 hexadecimal digits pair up into the 71 bytes of a module frame.
    ASSERT_EQ(text.size(), 142);
    EXPECT_EQ(firstInvalidHexChar(text), -1);
    std::vector<std::uint8_t> payload;
    // Only output-setting cases build a payload, and these carry openOutput 1 to 3. The status
    // request keeps an empty payload.
    if (GetParam().code == tarnex::OutputSetting) {
        std::array<tarnex::ContactState, 6> outputs;
        outputs.fill(tarnex::ContactState::Short);
        // All six outputs are Short except one. For example, openOutput 2 sets index 1 to Open.
        outputs[size_t(GetParam().openOutput - 1)] = tarnex::ContactState::Open;
        const auto encoded = tarnex::encodeOutputSetting(outputs);
        payload.assign(encoded.begin(), encoded.end());
    }
    const tarnex::ModuleFrame expected = tarnex::buildFrame(GetParam().code, payload);
    const std::vector<std::uint8_t> bytes = frameTextToBytes(text);
    ASSERT_EQ(bytes.size(), 71u);
    // Checks both directions: the text decodes to the built frame's bytes, and the frame encodes
    // back to the same text.
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), expected.begin()));
    EXPECT_EQ(text.toStdString(), tarnex::frameToText(expected));
}

INSTANTIATE_TEST_SUITE_P(Buttons, FixedFrames,
                         ::testing::Values(FrameCase{&kReadStatusText, tarnex::StatusRequest, 0},
                                           FrameCase{&kWriteIo1Text, tarnex::OutputSetting, 1},
                                           FrameCase{&kWriteIo2Text, tarnex::OutputSetting, 2},
                                           FrameCase{&kWriteIo3Text, tarnex::OutputSetting, 3}));

TEST(FixedFrames, ChecksumsAreThoseOfTheTable)
{
    // The checksum is the frame's last byte. It is 0x3F for the status request and 0x3C for each
    // of the three write frames.
    EXPECT_EQ(frameTextToBytes(QString::fromLatin1(kReadStatusText)).back(), 0x3F);
    for (const char* text : {kWriteIo1Text, kWriteIo2Text, kWriteIo3Text})
        EXPECT_EQ(frameTextToBytes(QString::fromLatin1(text)).back(), 0x3C);
}

TEST(FrameTextToBytes, PairsHighDigitFirstAndDropsALastUnpairedDigit)
{
    EXPECT_EQ(frameTextToBytes(QStringLiteral("")), std::vector<std::uint8_t>{});
    EXPECT_EQ(frameTextToBytes(QStringLiteral("A")), std::vector<std::uint8_t>{});
    // Digits pair high digit first and in either case: "0a" gives 0x0A and "Ff" gives 0xFF. The
    // lone trailing "1" is dropped.
    EXPECT_EQ(frameTextToBytes(QStringLiteral("0aFf1")), (std::vector<std::uint8_t>{0x0A, 0xFF}));
    EXPECT_EQ(frameTextToBytes(QStringLiteral("7e80")), (std::vector<std::uint8_t>{0x7E, 0x80}));
}

TEST(HexPairs, EachByteIsTwoUpperCaseDigitsAndABlank)
{
    QString text;
    const std::uint8_t bytes[] = {0xF0, 0xF0, 0x00, 0x01, 0xab};
    // Each byte becomes two upper-case digits followed by a blank, including the last byte, so
    // 0xab prints as "AB ".
    appendHexPairs(text, bytes);
    EXPECT_EQ(text, QStringLiteral("F0 F0 00 01 AB "));
}

// Keeps the ReceiveTexts and the started flag between takeArrival calls, so successive arrivals
// accumulate as they would in the dialog.
class ArrivalTest : public ::testing::Test {
protected:
    QString arrive(std::size_t n, std::uint8_t value = 0x11)
    {
        const auto bytes = bytesOf(n, value);
        return takeArrival(texts, started, bytes);
    }
    ReceiveTexts texts;
    std::atomic<int> started{0};
};

TEST_F(ArrivalTest, FourBytesShowAsPairsWithATrailingBlank)
{
    const std::uint8_t bytes[] = {0xF0, 0xF0, 0x00, 0x01};
    // The first arrival sets started to 1 and counts its 4 bytes. Each byte takes three characters
    // in the returned text.
    EXPECT_EQ(takeArrival(texts, started, bytes), QStringLiteral("F0 F0 00 01 "));
    EXPECT_EQ(started.load(), 1);
    EXPECT_EQ(texts.hexByteCount, 4u);
}

TEST_F(ArrivalTest, TwoArrivalsOfAThousandShowTogetherAndTheThirdStartsAfresh)
{
    // 1000 bytes give 3000 characters. The second arrival brings the count to 2000, which is above
    // 1400, so the combined 6000-character text is returned and then both the count and the hex
    // text reset.
    EXPECT_EQ(arrive(1000).size(), 3000);
    EXPECT_EQ(arrive(1000, 0x22).size(), 6000);
    EXPECT_EQ(texts.hexByteCount, 0u);
    EXPECT_TRUE(texts.hexText.isEmpty());
    EXPECT_EQ(arrive(5, 0x33), QStringLiteral("33 33 33 33 33 "));
}

TEST_F(ArrivalTest, ExactlyFourteenHundredKeepsTheText)
{
    // 1399 + 1 = 1400 is not above the threshold, so the text is kept. The next byte makes 1401,
    // which is shown as 4203 characters and then cleared.
    EXPECT_EQ(arrive(1399).size(), 1399 * 3);
    EXPECT_EQ(arrive(1).size(), 1400 * 3);
    EXPECT_EQ(texts.hexByteCount, 1400u);
    EXPECT_EQ(arrive(1).size(), 1401 * 3);
    EXPECT_EQ(texts.hexByteCount, 0u);
    EXPECT_EQ(arrive(1).size(), 3);
}

TEST_F(ArrivalTest, TheLargestDisplayDescribesFortyFourHundredBytes)
{
    arrive(1400);
    // 1400 kept bytes plus 3000 new ones make 4400 bytes, or 13200 characters.
    EXPECT_EQ(arrive(3000).size(), 13200);
}

TEST_F(ArrivalTest, ClearingStartsANewTextButKeepsTheCount)
{
    arrive(1000);
    // With started set to 0, the next arrival begins a new text of 300 bytes (900 characters), but
    // hexByteCount goes on from 1000 to 1300.
    started.store(0); // what "Clear buffer" does
    EXPECT_EQ(arrive(300, 0x44).size(), 900);
    EXPECT_EQ(texts.hexByteCount, 1300u);
    EXPECT_EQ(arrive(101).size(), 401 * 3); // 1401 counted: the text restarts after this one
    EXPECT_EQ(arrive(1).size(), 3);
}

// Each chunk is appended up to its first zero byte, so {'a','b',0,'c'} adds "ab". 2 + 2046 = 2048
// characters are kept, and one more byte passes 2048 and empties the text.
TEST_F(ArrivalTest, ReceiveTextTakesChunksUpToTheirFirstZeroAndEmptiesAbove2048)
{
    const std::uint8_t withZero[] = {'a', 'b', 0, 'c'};
    takeArrival(texts, started, withZero);
    EXPECT_EQ(texts.receiveText, QStringLiteral("ab"));
    arrive(2046, 'x');
    EXPECT_EQ(texts.receiveText.size(), 2048);
    arrive(1, 'y');
    EXPECT_TRUE(texts.receiveText.isEmpty());
}

TEST(ChunkAsText, ReadsTheDesktopCodePage)
{
    const std::uint8_t bytes[] = {0xF0, 0x80, 'A'};
    // The expected characters are the Windows-1252 readings of 0xF0 and 0x80.
    EXPECT_EQ(chunkAsText(bytes), QStringLiteral("ð€A"));
}

TEST(AddressTexts, WebAddressHasNoLeadingBlankNoPortNoPath)
{
    EXPECT_EQ(webAddressText({192, 168, 0, 125}), QStringLiteral("http://192.168.0.125"));
    EXPECT_EQ(webAddressText({0, 0, 0, 0}), QStringLiteral("http://0.0.0.0"));
}

TEST(AddressTexts, FieldsTheRangeCheckRefusedStayAsTyped)
{
    // The launcher writes each exchanged number with "%d"; it is not the address of their low bytes.
    EXPECT_EQ(webAddressText({300, 1, 2, 3}), QStringLiteral("http://300.1.2.3"));
    // 4294967295 is all ones in 32 bits, and writing it with "%d" gives -1.
    EXPECT_EQ(webAddressText({4294967295u, 0, 0, 1}), QStringLiteral("http://-1.0.0.1"));
}

TEST(AddressTexts, TheSentAddressIsTheLowByteOfEachField)
{
    EXPECT_EQ(addressOf({192, 168, 0, 125}), (net::Ipv4Address{{192, 168, 0, 125}}));
    // Only the low byte of each field is sent: 266 becomes 10 and 511 becomes 255.
    EXPECT_EQ(addressOf({256 + 10, 1, 2, 511}), (net::Ipv4Address{{10, 1, 2, 255}}));
}

TEST(AddressTexts, HardwareAddressIsUpperCasePairsJoinedByDots)
{
    const std::array<std::uint8_t, 6> mac{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    EXPECT_EQ(hardwareAddressText(mac), QStringLiteral("00.1A.2B.3C.4D.5E"));
    const std::array<std::uint8_t, 6> ff{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xa};
    EXPECT_EQ(hardwareAddressText(ff), QStringLiteral("FF.FF.FF.FF.FF.0A"));
}

TEST(Resources, StringTableAndIcon)
{
    EXPECT_STREQ(demo_res::loadString(101), "关于 demo(&A)...");
    EXPECT_STREQ(demo_res::loadString(103), "Windows 通信端口初始化失败。");
    // An id missing from the table gives an empty text, not a null pointer, because EXPECT_STREQ
    // tells the two apart.
    EXPECT_STREQ(demo_res::loadString(999), "");
    const QIcon icon = demo_res::demoIcon();
    EXPECT_FALSE(icon.isNull());
    EXPECT_FALSE(icon.pixmap(32).isNull());
}

TEST(Resources, TemplatesHoldEveryControlOnceInsideTheDialog)
{
    for (const ui::DialogTemplate* t : {&demo_res::kMainDialog, &demo_res::kAboutDialog}) {
        std::set<int> ids;
        for (const ui::ControlTemplate& c : t->controls) {
            // Fields marked ui::kStatic are exempt from the uniqueness check, while every other id
            // may appear only once per dialog.
            if (c.id != ui::kStatic) {
                EXPECT_TRUE(ids.insert(c.id).second) << "dialog " << t->id << " control " << c.id;
            }
            // Each control's right and bottom edges, in dialog units, must lie within the dialog's
            // width and height.
            EXPECT_LE(c.x + c.cx, t->cx) << c.id;
            EXPECT_LE(c.y + c.cy, t->cy) << c.id;
        }
    }
    EXPECT_EQ(demo_res::kMainDialog.controls.size(), 35u);
    EXPECT_STREQ(demo_res::kMainDialog.caption, "Tarnex DEMO");
    EXPECT_STREQ(demo_res::kAboutDialog.caption, "Brevik Tarnex");
}

TEST(Resources, ControlsSitAtTheirDialogUnitRectanglesAndCarryTheirIds)
{
    // Making the dialog opens no socket; it only builds the window from template 102.
    CConsoleDlg dlg;
    struct Case {
        int id;
        int x, y, cx, cy;
    };
    // Each case gives an id and its rectangle in dialog units. The rectangle is converted to
    // pixels with the dialog's own base units.
    for (const Case& c : {Case{2, 317, 51, 49, 32}, Case{1007, 14, 161, 337, 85}, Case{1031, 284, 27, 26, 18},
                          Case{1036, 202, 9, 108, 17}, Case{1034, 319, 7, 47, 37}}) {
        QWidget* w = dlg.item(c.id);
        EXPECT_EQ(w->geometry(), ui::dluToPixels(dlg.baseUnits(), c.x, c.y, c.cx, c.cy)) << c.id;
        EXPECT_EQ(w->objectName(), QString::number(c.id));
        EXPECT_EQ(w->accessibleDescription(), QString::number(c.id));
    }
    EXPECT_EQ(dlg.size(), ui::dluToPixels(dlg.baseUnits(), 376, 284));
}

TEST(ConsoleApp, WithoutSocketsTheProgramSaysSoAndEnds)
{
    // No descriptor left for a socket: the lowest free one becomes the limit.
    const int lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit tight = saved;
    tight.rlim_cur = rlim_t(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);

    ui::setProgramName(QStringLiteral("demo"));
    // Collects every message box shown while it lives, so the test can read each box's text,
    // caption and owner.
    const testsupport::MessageBoxRecorder boxes;
    // The limit is restored directly after this call, before any ASSERT that could return early
    // and leave the process without descriptors.
    const int status = CConsoleApp().InitInstance();
    ::setrlimit(RLIMIT_NOFILE, &saved);

    EXPECT_NE(status, 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Windows 通信端口初始化失败。"));
    EXPECT_EQ(boxes[0].caption, QStringLiteral("demo"));
    // The box has no owner window, because it appears before any dialog exists.
    EXPECT_EQ(boxes[0].owner, nullptr);
}
