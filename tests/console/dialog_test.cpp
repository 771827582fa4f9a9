// The console's dialog as a user meets it: start state, validation, enabling, the Send field check,
// the command frames on the wire, the receive display, Close during a flood, the web launcher.
#include "tests/console/consolefixture.h"

#include "protocol/moduleframe.h"
#include "platform/sys/browser.h"

#include <QElapsedTimer>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdlib>
#include <fstream>
#include <unistd.h>

using namespace consoletest;

namespace {

// Registers the OwnNetwork environment with gtest while statics are initialised, so it is set up
// before any test in this file runs. gtest takes ownership of the object, and the pointer is kept
// only so the call happens.
[[maybe_unused]] auto* const ownNetwork = ::testing::AddGlobalTestEnvironment(new OwnNetwork);

// The default module address for discover(). It is this host, so a later Connect reaches the
// test's own TcpPeer.
const std::uint8_t kLoopback[4] = {127, 0, 0, 1};
const std::uint8_t kMac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
const std::uint8_t kBlock[4] = {255, 255, 255, 0};

// What a descriptor of this process refers to ("socket:[1234]"), empty when it is not open.
std::string linkTarget(const std::string& path)
{
    // readlink does not write a terminating zero, so the buffer holds one spare byte and the
    // string is built from the returned length. On an error it returns -1, which the n > 0 test
    // turns into an empty string.
    char buffer[256] = {};
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, std::size_t(n)) : std::string();
}

// Builds the expected wire bytes with the console's own text-to-bytes conversion, so a command
// button is compared against its own frame text.
Bytes frameBytes(const char* text)
{
    return console::frameTextToBytes(QString::fromLatin1(text));
}

} // namespace

// Adds helpers that drive the dialog through a discovery and a connection. The discovery responder
// is created lazily and then kept for the rest of the test.
class ConsoleDialog : public ConsoleFixture {
protected:
    // "IP Search" answered by a module at the given address.
    void discover(const std::uint8_t (&ip)[4] = kLoopback)
    {
        // Only the first call creates the responder. A second discover() in the same test, such as
        // after Close, reuses it instead of binding its port again.
        if (!responder)
            responder = std::make_unique<DiscoveryResponder>();
        ASSERT_TRUE(responder->ok());
        // The reply is queued before the click because the search reads its answer within the
        // click. The row is checked right after it.
        responder->queue({discoveryReply(ip, kMac, kBlock)});
        click(IDC_IP_SEARCH);
        ASSERT_EQ(text(IDC_SETUP_IP4), QString::number(ip[3]));
    }

    // Types the peer's port and presses "connect".
    void connectTo(TcpPeer& peer)
    {
        // The port comes from the peer, and the address from the preceding discover().
        // peer.accept() proves the connection arrived, and connected must then read 1.
        typeInto(IDC_PORT, QString::number(peer.port()));
        click(IDC_CONNECT);
        ASSERT_TRUE(peer.accept());
        ASSERT_EQ(dlg->connected.load(), 1);
    }

    QString display() { return text(IDC_RECEIVE); }

    // Sends bytes from the peer and waits until the display shows the expected number of pairs.
    void arrive(TcpPeer& peer, std::size_t n, qsizetype expectedPairs, std::uint8_t value = 0x5A)
    {
        // The peer sends n equal bytes, which the receiver thread delivers asynchronously, so the
        // display is polled rather than read once.
        ASSERT_TRUE(peer.send(Bytes(n, value)));
        // Each byte shows as two hex digits and a blank. For example, 1000 bytes make 1000 pairs,
        // or 3000 characters.
        ASSERT_TRUE(waitUntil([&] { return display().size() == expectedPairs * 3; }))
            << "display holds " << display().size() / 3 << " pairs, expected " << expectedPairs;
    }

    // Each flag is one column of the enabling table: Connect, Close, the four command buttons
    // together, IP Search, IP Set and Device Set.
    void expectEnabling(bool connect, bool close, bool commands, bool search, bool set, bool deviceSet)
    {
        EXPECT_EQ(enabled(IDC_CONNECT), connect);
        EXPECT_EQ(enabled(IDC_CLOSE), close);
        for (int id : {IDC_READ_STATUS, IDC_WRITE_IO1, IDC_WRITE_IO2, IDC_WRITE_IO3})
            EXPECT_EQ(enabled(id), commands) << id;
        EXPECT_EQ(enabled(IDC_IP_SEARCH), search);
        EXPECT_EQ(enabled(IDC_IP_SET), set);
        // Control 2 in the following list is the exit button, which click(2) uses later to end the
        // dialog as IDCANCEL.
        EXPECT_EQ(enabled(IDC_DEVICE_SET), deviceSet);
        // Every other control stays enabled throughout.
        for (int id : {2, IDC_IP1, IDC_IP2, IDC_IP3, IDC_IP4, IDC_PORT, IDC_SEND, IDC_HEX, IDC_TIME_GAP,
                       IDC_RECEIVE, IDC_CLEAR, IDC_LOCAL_IP, IDC_SETUP_IP1, IDC_SETUP_IP2, IDC_SETUP_IP3,
                       IDC_SETUP_IP4, IDC_MAC})
            EXPECT_TRUE(enabled(id)) << id;
    }

    std::unique_ptr<DiscoveryResponder> responder;
};

// ---------------------------------------------------------------------------------------------
// Start state, window menu, Enter and Escape

TEST_F(ConsoleDialog, StartsWithTheTablesValuesAndOnlyTheUnconnectedControlsUsable)
{
    // After construction only IP Search is usable. Every octet field reads 0 and no message box
    // has been shown.
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Tarnex DEMO"));
    expectEnabling(false, false, false, true, false, false);
    for (int id : {IDC_IP1, IDC_IP2, IDC_IP3, IDC_IP4, IDC_SETUP_IP1, IDC_SETUP_IP2, IDC_SETUP_IP3, IDC_SETUP_IP4})
        EXPECT_EQ(text(id), QStringLiteral("0")) << id;
    EXPECT_EQ(text(IDC_SEND), QString::fromLatin1(console::kReadStatusText));
    // The Send field holds only hex digits (a blank makes the field check complain). So 142
    // characters are 71 bytes, the length every command frame is read with.
    EXPECT_EQ(text(IDC_SEND).size(), 142);
    EXPECT_EQ(text(IDC_PORT), QStringLiteral("50001"));
    EXPECT_EQ(text(IDC_TIME_GAP), QStringLiteral("300"));
    EXPECT_TRUE(text(IDC_RECEIVE).isEmpty());
    EXPECT_TRUE(text(IDC_MAC).isEmpty());
    EXPECT_TRUE(text(IDC_LOCAL_IP).isEmpty());
    EXPECT_FALSE(dlg->isChecked(IDC_HEX));
    // The Send limit of 1500 is enforced again by the collect, and the receive field's limit is
    // separate from the display's own trimming.
    EXPECT_EQ(dlg->textLimit(IDC_SEND), 1500);
    EXPECT_EQ(dlg->textLimit(IDC_RECEIVE), 65536);
    EXPECT_FALSE(dlg->windowIcon().isNull());
    EXPECT_EQ(dlg->connected.load(), 0);
    // hexMode starts at 1 although the Hex box is unchecked. Clicking the box never changes it.
    EXPECT_EQ(dlg->hexMode.load(), 1);
    EXPECT_EQ(dlg->hexTextStarted.load(), 0);
    EXPECT_EQ(dlg->udpReady, 0);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ConsoleDialog, WindowMenuCarriesTheAboutEntryWhichOpensTheAboutBox)
{
    ui::SystemMenu& menu = dlg->systemMenu();
    // The About entry is appended last to the window menu. It follows a separator, whose id is 0.
    const int n = menu.count();
    ASSERT_GE(n, 2);
    EXPECT_EQ(menu.idAt(n - 2), 0u); // separator
    EXPECT_EQ(menu.idAt(n - 1), 16u);
    EXPECT_EQ(menu.textAt(n - 1), QStringLiteral("关于 demo(&A)..."));

    // Alt+Space opens the menu; its last entry opens the About box, whose OK button closes it.
    QTest::keyClick(dlg.get(), Qt::Key_Space, Qt::AltModifier);
    QMenu* popup = menu.menu();
    ASSERT_TRUE(waitUntil([&] { return popup->isVisible(); }));
    QString aboutCaption;
    QStringList aboutLabels;
    // The About box is modal, so trigger() does not return until it closes. This zero-delay timer
    // fires inside the box's own event loop, records its caption and labels, and clicks OK. A
    // failed ASSERT inside the lambda leaves only the lambda.
    QTimer::singleShot(0, dlg.get(), [&] {
        QWidget* about = QApplication::activeModalWidget();
        ASSERT_NE(about, nullptr);
        aboutCaption = about->windowTitle();
        for (auto* label : about->findChildren<QLabel*>())
            aboutLabels << label->text();
        // The OK button is found by its object name "1".
        auto* ok = about->findChild<QPushButton*>(QStringLiteral("1"));
        ASSERT_NE(ok, nullptr);
        EXPECT_EQ(ok->text(), QStringLiteral("确定"));
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    // The window menu's last action is the About entry checked above.
    popup->actions().last()->trigger();
    EXPECT_EQ(aboutCaption, QStringLiteral("Brevik Tarnex"));
    EXPECT_TRUE(aboutLabels.contains(QStringLiteral("Tarnex")));
    EXPECT_TRUE(aboutLabels.contains(QStringLiteral("Brevik")));
    EXPECT_TRUE(dlg->isVisible());
}

TEST_F(ConsoleDialog, EnterWithValidFieldsEndsTheDialogAsOk)
{
    // With every field valid, Return accepts the dialog with IDOK and shows no message.
    edit(IDC_PORT)->setFocus();
    QTest::keyClick(edit(IDC_PORT), Qt::Key_Return);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), ui::IDOK);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ConsoleDialog, EnterWithAnInvalidFieldShowsItsMessageAndGoesOn)
{
    typeInto(IDC_TIME_GAP, QStringLiteral("0"));
    // Typing "0" has already raised the time-gap message through the field-change collect.
    // Clearing the boxes lets the check count only the message raised by Return.
    boxes.clear();
    edit(IDC_PORT)->setFocus();
    QTest::keyClick(edit(IDC_PORT), Qt::Key_Return);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("“请填入一个在1和10000之间的整数。”"));
    EXPECT_TRUE(dlg->isVisible());
}

TEST_F(ConsoleDialog, EscapeAndExitEndTheDialogAtOnceEvenWithAnInvalidField)
{
    // The port is left empty, which fails validation. Escape must still end the dialog without
    // collecting.
    typeInto(IDC_PORT, QString());
    boxes.clear();
    QTest::keyClick(edit(IDC_IP1), Qt::Key_Escape);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), ui::IDCANCEL);
    EXPECT_TRUE(boxes.empty());

    // The first dialog has ended, so the fixture is torn down and set up again to get a fresh
    // dialog for the exit-button half of the test.
    ConsoleFixture::TearDown();
    ConsoleFixture::SetUp();
    click(2);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), ui::IDCANCEL);
}

// ---------------------------------------------------------------------------------------------
// Validation

struct ValidationCase {
    // The field id, the text to put into it, whether it is pasted or typed, and the message and
    // icon the collect must show.
    int id;
    const char* input;
    bool paste;
    const char* message;
    ui::MessageIcon icon;
};

// Lets gtest name a failing case by its field id and input text instead of dumping the struct's
// bytes.
void PrintTo(const ValidationCase& c, std::ostream* os)
{
    *os << c.id << " \"" << c.input << "\"";
}

class ConsoleValidation : public ConsoleFixture, public ::testing::WithParamInterface<ValidationCase> {};

TEST_P(ConsoleValidation, ShowsTheFrameworksMessageWithTheTablesBounds)
{
    const ValidationCase& c = GetParam();
    // paste chooses pasteInto, which inserts the whole text in one edit, over typeInto.
    if (c.paste)
        pasteInto(edit(c.id), QString::fromUtf8(c.input));
    else
        typeInto(c.id, QString::fromUtf8(c.input));
    // Only the first message is examined. Later ones may come from the same invalid field being
    // collected again.
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.front().text, QString::fromUtf8(c.message));
    EXPECT_EQ(boxes.front().caption, QStringLiteral("demo"));
    EXPECT_EQ(boxes.front().icon, c.icon);
    EXPECT_EQ(boxes.front().owner, dlg.get());
    // The invalid text stays in its field, which has the focus with its text selected.
    EXPECT_EQ(text(c.id), QString::fromUtf8(c.input));
    EXPECT_TRUE(edit(c.id)->hasFocus());
    EXPECT_EQ(edit(c.id)->selectedText(), QString::fromUtf8(c.input));
}

constexpr auto kNone = ui::MessageIcon::None;
constexpr auto kExcl = ui::MessageIcon::Exclamation;
const char* const kOctetRange = "“请填入一个在0和255之间的整数。”";
const char* const kNotUnsigned = "“请填入一个正整数。”";
const char* const kNotSigned = "请键入一个整数。";

// The connect and setup octets share the 0–255 range, the port 0–65535 and the time gap 1–10000.
// An empty octet gets the unsigned message without an icon, while "-1" is a range error only for
// the port, which is read as signed. A twenty-digit port cannot be read as a number at all, so it
// gets the not-signed message rather than the range one.
INSTANTIATE_TEST_SUITE_P(
    Fields, ConsoleValidation,
    ::testing::Values(ValidationCase{IDC_IP1, "256", false, kOctetRange, kExcl},
                      ValidationCase{IDC_IP2, "999", false, kOctetRange, kExcl},
                      ValidationCase{IDC_IP3, "300", false, kOctetRange, kExcl},
                      ValidationCase{IDC_IP4, "256", false, kOctetRange, kExcl},
                      ValidationCase{IDC_IP1, "", false, kNotUnsigned, kNone},
                      ValidationCase{IDC_IP3, "-1", true, kNotUnsigned, kNone},
                      ValidationCase{IDC_IP2, "1a", true, kNotUnsigned, kNone},
                      ValidationCase{IDC_PORT, "65536", false, "“请填入一个在0和65535之间的整数。”", kExcl},
                      ValidationCase{IDC_PORT, "-1", true, "“请填入一个在0和65535之间的整数。”", kExcl},
                      ValidationCase{IDC_PORT, "", false, kNotSigned, kNone},
                      ValidationCase{IDC_PORT, "99999999999999999999", true, kNotSigned, kNone},
                      ValidationCase{IDC_SETUP_IP1, "256", false, kOctetRange, kExcl},
                      ValidationCase{IDC_SETUP_IP2, "1000", false, kOctetRange, kExcl},
                      ValidationCase{IDC_SETUP_IP3, "", false, kNotUnsigned, kNone},
                      ValidationCase{IDC_SETUP_IP4, "256", false, kOctetRange, kExcl},
                      ValidationCase{IDC_TIME_GAP, "0", false, "“请填入一个在1和10000之间的整数。”", kExcl},
                      ValidationCase{IDC_TIME_GAP, "10001", false, "“请填入一个在1和10000之间的整数。”", kExcl},
                      ValidationCase{IDC_TIME_GAP, "", false, kNotSigned, kNone}));

TEST_F(ConsoleDialog, AValueOutOfRangeKeepsTheNumberTypedUntilCorrected)
{
    // connectPort takes 65536 although the range check fails. The stored number follows the text,
    // and the next valid text, 600, replaces it.
    typeInto(IDC_PORT, QStringLiteral("65536"));
    EXPECT_EQ(dlg->connectPort, 65536);
    typeInto(IDC_PORT, QStringLiteral("600"));
    EXPECT_EQ(dlg->connectPort, 600);
}

TEST_F(ConsoleDialog, EveryFieldChangeCollectsAllSoAnInvalidFieldSpeaksWhileAnotherIsTyped)
{
    // The empty port fails at once.
    typeInto(IDC_PORT, QString());
    ASSERT_EQ(boxTexts(), QStringList{QString::fromUtf8(kNotSigned)});
    boxes.clear();
    // Every field change collects all fields in order. The port comes before the setup row, so
    // typing 7 into the setup row shows the port's message again, and the collect stops before it
    // stores the 7.
    typeInto(IDC_SETUP_IP1, QStringLiteral("7"));
    EXPECT_EQ(boxTexts(), QStringList{QString::fromUtf8(kNotSigned)});
    EXPECT_EQ(dlg->setupAddress[0], 0u); // the port comes first and stops the collect
}

TEST_F(ConsoleDialog, TheSendFieldRefusesALongerTextThanItsLimit)
{
    // Typing and pasting stop at the limit that every refresh sets.
    auto* send = dlg->control<ui::TextEdit>(IDC_SEND);
    // 1600 pasted characters are cut to the 1500 limit, so the collect never sees an overlong text
    // and shows no message.
    pasteInto(send, QString(1600, QLatin1Char('A')));
    EXPECT_EQ(text(IDC_SEND).size(), 1500);
    EXPECT_TRUE(boxes.empty());
    // A longer text that reaches the field anyway is refused by the collect with the length message.
    dlg->setText(IDC_SEND, QString(1501, QLatin1Char('B')));
    // setText bypasses the field's input limit. The following collect refuses 1501 characters with
    // the length message and the exclamation icon.
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.front().text, QStringLiteral("“请填入不多于1500个的字符。”"));
    EXPECT_EQ(boxes.front().icon, ui::MessageIcon::Exclamation);
}

// ---------------------------------------------------------------------------------------------
// The Send field check

struct SendCheckCase {
    // The text typed into an emptied Send field, and whether any complaint is expected.
    const char* typed;
    bool complains;
};

class SendFieldCheck : public ConsoleFixture, public ::testing::WithParamInterface<SendCheckCase> {};

TEST_P(SendFieldCheck, ComplainsAboutTheFirstCharacterThatIsNoHexDigit)
{
    auto* send = dlg->control<ui::TextEdit>(IDC_SEND);
    // The field is emptied first by selecting all and pressing Delete. An empty text raises no
    // complaint, so any box seen later comes from the typed characters.
    send->setFocus();
    send->selectAll();
    QTest::keyClick(send, Qt::Key_Delete);
    EXPECT_TRUE(boxes.empty()); // an empty field passes
    // The characters are typed one at a time, so the field check runs on every change. A complaint
    // appears from the first bad character on.
    typeChars(send, QString::fromUtf8(GetParam().typed));
    EXPECT_EQ(!boxes.empty(), GetParam().complains) << boxTexts().join(QLatin1Char('|')).toStdString();
    for (const auto& box : boxes) {
        EXPECT_EQ(box.text, QStringLiteral("请输入有效的HEX码"));
        EXPECT_EQ(box.caption, QStringLiteral("demo"));
    }
    // The text stays as typed.
    EXPECT_EQ(text(IDC_SEND), QString::fromUtf8(GetParam().typed));
    // commandText follows the field even when the check complains.
    EXPECT_EQ(dlg->commandText, QString::fromUtf8(GetParam().typed));
}

// Upper- and lower-case hex digits pass. A blank, a letter past F, a minus and a non-ASCII letter
// each complain.
INSTANTIATE_TEST_SUITE_P(Typed, SendFieldCheck,
                         ::testing::Values(SendCheckCase{"F0F00001", false}, SendCheckCase{"f0F0aBcD09", false},
                                           SendCheckCase{"F0 F0", true}, SendCheckCase{"F0g", true},
                                           SendCheckCase{"G", true}, SendCheckCase{"F0-", true},
                                           SendCheckCase{"é", true}));

TEST_F(ConsoleDialog, AnInvalidCharacterComplainsAgainWithEveryFurtherChange)
{
    auto* send = dlg->control<ui::TextEdit>(IDC_SEND);
    send->setFocus();
    send->selectAll();
    // "x" alone complains once.
    QTest::keyClicks(send, QStringLiteral("x"));
    EXPECT_EQ(boxes.size(), 1u);
    // Each of the two further changes ("x0" and "x00") still holds the x, so each complains again,
    // making three.
    QTest::keyClicks(send, QStringLiteral("00"));
    EXPECT_EQ(boxes.size(), 3u);
    QTest::keyClick(send, Qt::Key_Home);
    // Deleting the x leaves "00", which passes, so the count stays at three and commandText
    // becomes "00".
    QTest::keyClick(send, Qt::Key_Delete);
    EXPECT_EQ(boxes.size(), 3u);
    EXPECT_EQ(dlg->commandText, QStringLiteral("00"));
}

// The time gap and the last octet of the setup address take digits only; the other fields take what
// is typed and leave it to validation.
struct DigitsCase {
    // The field, the characters typed into it, and the text it must show afterwards.
    int id;
    const char* typed;
    const char* shown;
};

class DigitsOnly : public ConsoleDialog, public ::testing::WithParamInterface<DigitsCase> {};

TEST_P(DigitsOnly, KeepsOnlyTheDigitsTyped)
{
    const DigitsCase c = GetParam();
    typeInto(c.id, QString::fromUtf8(c.typed));
    EXPECT_EQ(text(c.id), QString::fromUtf8(c.shown));
}

// In the time gap and the last setup octet only digits get through: "1a2-3 4" leaves "1234", and
// "+7" leaves "7". "x" is refused whole, so the old 300 stays. The other setup octet and the
// connect octet keep letters for validation to judge.
INSTANTIATE_TEST_SUITE_P(Fields, DigitsOnly,
                         ::testing::Values(DigitsCase{IDC_TIME_GAP, "1a2-3 4", "1234"},
                                           DigitsCase{IDC_TIME_GAP, "x", "300"}, // refused: the text stays
                                           DigitsCase{IDC_SETUP_IP4, "1.2b5", "125"},
                                           DigitsCase{IDC_SETUP_IP4, "+7", "7"},
                                           DigitsCase{IDC_SETUP_IP3, "1a", "1a"},
                                           DigitsCase{IDC_IP4, "2b", "2b"}));

// ---------------------------------------------------------------------------------------------
// Enabling, connect and close

TEST_F(ConsoleDialog, EnablingFollowsTheLastSuccessfulStepColumnByColumn)
{
    // A discovery reply enables Connect, IP Set and Device Set alongside Search.
    discover();
    expectEnabling(true, false, false, true, true, true); // after a discovery reply

    TcpPeer peer;
    connectTo(peer);
    expectEnabling(false, true, true, false, false, false); // after Connect

    // Close re-enables Connect but not IP Set or Device Set. Those need another discovery.
    click(IDC_CLOSE);
    expectEnabling(true, false, false, true, false, false); // after Close
    EXPECT_EQ(dlg->connected.load(), 0);

    discover();
    // The hook replaces the real detached start and reports success, so Device Set launches
    // nothing.
    sys::setStartDetachedHook([](const std::vector<std::string>&) { return true; });
    click(IDC_DEVICE_SET);
    sys::setStartDetachedHook({});
    // A successful Device Set disables IP Set and Device Set again and leaves Connect as it was.
    expectEnabling(true, false, false, true, false, false); // after Device Set
}

TEST_F(ConsoleDialog, ARefusedConnectionSaysConnectFailAndChangesNothing)
{
    discover();
    std::uint16_t freePort = 0;
    {
        TcpPeer closed; // a port that nobody listens on any more
        freePort = closed.port();
    }
    typeInto(IDC_PORT, QString::number(freePort));
    boxes.clear();
    click(IDC_CONNECT);
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("connect fail")});
    EXPECT_EQ(dlg->connected.load(), 0);
    // The enabling stays exactly as it was after the discovery.
    expectEnabling(true, false, false, true, true, true);
}

TEST_F(ConsoleDialog, APortBelow500IsWarnedAboutAndTheAttemptGoesOn)
{
    // The peer listens on port 80 so the warned attempt has something to reach.
    TcpPeer peer(80);
    ASSERT_EQ(peer.port(), 80);
    discover();
    typeInto(IDC_PORT, QStringLiteral("80"));
    boxes.clear();
    click(IDC_CONNECT);
    // The warning is shown, yet the connect still proceeds and the peer accepts it.
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("Port must >500")});
    ASSERT_TRUE(peer.accept());
    EXPECT_EQ(dlg->connected.load(), 1);

    // 500 itself passes without the warning.
    click(IDC_CLOSE);
    // Exactly 500 gives no warning, so the warning applies only below 500.
    TcpPeer peer500(500);
    typeInto(IDC_PORT, QStringLiteral("500"));
    boxes.clear();
    click(IDC_CONNECT);
    ASSERT_TRUE(peer500.accept());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ConsoleDialog, TheModulesCloseIsNotShownAndCloseIsStillNeeded)
{
    discover();
    TcpPeer peer;
    connectTo(peer);
    // The peer ends the connection. After 100 ms the console still reports connected, with Close
    // enabled and no message.
    peer.closeConnection();
    QTest::qWait(100);
    EXPECT_EQ(dlg->connected.load(), 1);
    EXPECT_TRUE(enabled(IDC_CLOSE));
    EXPECT_TRUE(boxes.empty());
    // The buttons still send; the refused send shows as "Send fail" (the first send may still be
    // taken by the system before the peer's reset comes back).
    EXPECT_TRUE(waitUntil([&] {
        click(IDC_READ_STATUS);
        return boxTexts().contains(QStringLiteral("Send fail"));
    }));
    click(IDC_CLOSE);
    EXPECT_EQ(dlg->connected.load(), 0);
    EXPECT_TRUE(enabled(IDC_CONNECT));
}

// ---------------------------------------------------------------------------------------------
// Command frames

struct ButtonCase {
    // The button's id and the address of the console's text constant for its frame. The constant
    // is dereferenced only when the test runs.
    int id;
    const char* const* text;
};

class CommandButtons : public ConsoleDialog, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(CommandButtons, SendTheirFrameByteForByteAndShowItsText)
{
    discover();
    TcpPeer peer;
    connectTo(peer);
    click(GetParam().id);
    // Exactly one 71-byte frame is read, and quiet() then shows that nothing further was sent.
    const Bytes wire = peer.read(71);
    EXPECT_EQ(wire, frameBytes(*GetParam().text));
    EXPECT_TRUE(peer.quiet());
    // The button also puts its own frame text into the Send field.
    EXPECT_EQ(text(IDC_SEND), QString::fromLatin1(*GetParam().text));
    EXPECT_TRUE(boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Buttons, CommandButtons,
                         ::testing::Values(ButtonCase{IDC_READ_STATUS, &console::kReadStatusText},
                                           ButtonCase{IDC_WRITE_IO1, &console::kWriteIo1Text},
                                           ButtonCase{IDC_WRITE_IO2, &console::kWriteIo2Text},
                                           ButtonCase{IDC_WRITE_IO3, &console::kWriteIo3Text}));

TEST_F(ConsoleDialog, FramesMatchTheModuleFrameOfTheirMeaning)
{
    discover();
    TcpPeer peer;
    connectTo(peer);
    click(IDC_READ_STATUS);
    const Bytes status = peer.read(71);
    // The Read Status frame must equal the protocol's status-request frame byte for byte.
    const tarnex::ModuleFrame expected = tarnex::buildFrame(tarnex::StatusRequest);
    EXPECT_TRUE(std::equal(status.begin(), status.end(), expected.begin(), expected.end()));
    click(IDC_WRITE_IO2);
    const Bytes write2 = peer.read(71);
    // The Write IO2 frame has the same 71-byte length. Only three of its bytes are checked.
    ASSERT_EQ(write2.size(), 71u);
    EXPECT_EQ(write2[3], 0x03);
    EXPECT_EQ(write2[5], 0x01);
    EXPECT_EQ(write2[70], 0x3C);
}

TEST_F(ConsoleDialog, NotConnectedButtonsSayWhoTheyAreAndSendNothing)
{
    // The buttons are enabled while not connected only when closing the socket failed; this puts the
    // dialog into that state.
    for (int id : {IDC_READ_STATUS, IDC_WRITE_IO1, IDC_WRITE_IO2, IDC_WRITE_IO3})
        dlg->enable(id);
    // Commands can be enabled while disconnected, as the test's opening comment notes, so the
    // buttons are enabled directly here. Then "ABCD" is typed into Send.
    auto* send = dlg->control<ui::TextEdit>(IDC_SEND);
    send->setFocus();
    send->selectAll();
    QTest::keyClicks(send, QStringLiteral("ABCD"));

    click(IDC_READ_STATUS);
    click(IDC_WRITE_IO1);
    click(IDC_WRITE_IO2);
    click(IDC_WRITE_IO3);
    // Read Status words its message with a lower-case d, and the three write buttons with an
    // upper-case D. Nothing reaches the wire.
    EXPECT_EQ(boxTexts(), (QStringList{QStringLiteral("device not connect"), QStringLiteral("Device not connect"),
                                       QStringLiteral("Device not connect"), QStringLiteral("Device not connect")}));
    for (const auto& box : boxes)
        EXPECT_EQ(box.caption, QStringLiteral("demo"));
    // No refresh: the field keeps its earlier text, and the next collect takes it back.
    EXPECT_EQ(text(IDC_SEND), QStringLiteral("ABCD"));
    // Any field change runs the collect, which reads the unchanged Send text "ABCD" back into
    // commandText.
    typeInto(IDC_TIME_GAP, QStringLiteral("301"));
    EXPECT_EQ(dlg->commandText, QStringLiteral("ABCD"));
}

// ---------------------------------------------------------------------------------------------
// Receive display

TEST_F(ConsoleDialog, ArrivalsShowAsPairsWithATrailingBlank)
{
    discover();
    TcpPeer peer;
    connectTo(peer);
    ASSERT_TRUE(peer.send({0xF0, 0xF0, 0x00, 0x01}));
    // Four bytes show as four upper-case pairs, each followed by a blank, including the last.
    EXPECT_TRUE(waitUntil([&] { return display() == QStringLiteral("F0 F0 00 01 "); })) << display().toStdString();
}

TEST_F(ConsoleDialog, TwoThousandBytesShowTogetherAndTheThirdArrivalStartsAfresh)
{
    discover();
    TcpPeer peer;
    connectTo(peer);
    // The first two arrivals accumulate to 2000 pairs. The third finds more than 1400 bytes
    // counted, so the text restarts and shows only its own 7 pairs.
    arrive(peer, 1000, 1000);
    arrive(peer, 1000, 2000);
    arrive(peer, 7, 7);
}

TEST_F(ConsoleDialog, FourteenHundredBytesKeepTheTextAndFourteenHundredAndOneRestartIt)
{
    discover();
    TcpPeer peer;
    connectTo(peer);
    // 1399 + 1 makes 1400, which does not exceed the threshold, so the text carries on.
    arrive(peer, 1399, 1399);
    arrive(peer, 1, 1400);
    // This byte brings the count to 1401. The check comes before the append, so the byte is still
    // shown after the other 1400. The next arrival sees the count over 1400 and restarts the text
    // with a single pair.
    arrive(peer, 1, 1401); // shown whole; the text restarts after it
    arrive(peer, 1, 1);
}

TEST_F(ConsoleDialog, ClearEmptiesTheDisplayAtOnceAndKeepsTheByteCount)
{
    discover();
    TcpPeer peer;
    connectTo(peer);
    arrive(peer, 1000, 1000);
    // Clear empties the display immediately, but hexByteCount keeps its 1000.
    click(IDC_CLEAR);
    EXPECT_TRUE(display().isEmpty());
    EXPECT_EQ(dlg->hexByteCount(), 1000u);
    // After Clear, only the new bytes show. The count reaches 1400, so the text is not yet
    // restarted.
    arrive(peer, 400, 400, 0x77);               // only the new bytes
    EXPECT_TRUE(display().startsWith(QStringLiteral("77 ")));
    // This byte makes 1401 counted since the last reset, shown as 401 pairs. The next byte then
    // restarts the text.
    arrive(peer, 1, 401);                       // 1401 counted since the last reset
    arrive(peer, 1, 1);
}

TEST_F(ConsoleDialog, HexEmptiesTheDisplayButTheNextArrivalShowsTheEarlierPairsAgain)
{
    discover();
    TcpPeer peer;
    connectTo(peer);
    ASSERT_TRUE(peer.send({0x01, 0x02, 0x03}));
    ASSERT_TRUE(waitUntil([&] { return display() == QStringLiteral("01 02 03 "); }));
    // Clicking Hex empties the display and the received-text copy. The pairs text itself survives,
    // so the next arrival shows 01 02 03 with 04 appended.
    click(IDC_HEX);
    EXPECT_TRUE(display().isEmpty());
    EXPECT_TRUE(dlg->receiveTextCopy().isEmpty());
    EXPECT_EQ(dlg->hexMode.load(), 1);
    ASSERT_TRUE(peer.send({0x04}));
    EXPECT_TRUE(waitUntil([&] { return display() == QStringLiteral("01 02 03 04 "); })) << display().toStdString();
    // Ticked or not, the box only ever selects hexadecimal mode.
    click(IDC_HEX);
    EXPECT_EQ(dlg->hexMode.load(), 1);
}

TEST_F(ConsoleDialog, ACommandsRefreshShowsTheReceivedTextUntilTheNextArrival)
{
    discover();
    TcpPeer peer;
    connectTo(peer);
    // The bytes include a zero before the 'x'.
    ASSERT_TRUE(peer.send({'o', 'k', 0x00, 'x'}));
    ASSERT_TRUE(waitUntil([&] { return display() == QStringLiteral("6F 6B 00 78 "); }));
    click(IDC_READ_STATUS);
    // After a command, the display shows the received bytes as text. It ends at the zero byte, so
    // only "ok" appears.
    EXPECT_EQ(display(), QStringLiteral("ok"));
    ASSERT_EQ(peer.read(71).size(), 71u);
    ASSERT_TRUE(peer.send({0x10}));
    // The next arrival returns to the pairs and shows all five bytes received so far.
    EXPECT_TRUE(waitUntil([&] { return display() == QStringLiteral("6F 6B 00 78 10 "); }));
}

TEST_F(ConsoleDialog, TheByteCountStartsAtZeroWithEachConnect)
{
    discover();
    TcpPeer peer;
    connectTo(peer);
    arrive(peer, 1000, 1000);
    click(IDC_CLOSE);
    connectTo(peer);
    // Connect resets the byte count but not the pairs text. The 1000 earlier pairs stay.
    EXPECT_EQ(dlg->hexByteCount(), 0u);
    // Counted from 0 again: 401 more bytes are below the threshold, so the text carries on.
    arrive(peer, 401, 1401);
    // 1000 + 401 + 1 pairs are shown, while the count is only 401 + 1 = 402, which is still below
    // the threshold.
    arrive(peer, 1, 1402);
    EXPECT_EQ(dlg->hexByteCount(), 402u);
}

TEST_F(ConsoleDialog, ANewConnectionAppendsToTheTextOfTheLastOne)
{
    discover();
    TcpPeer peer;
    connectTo(peer);
    arrive(peer, 2, 2);
    click(IDC_CLOSE);
    connectTo(peer);
    // The second connection's 3 bytes are appended to the first connection's 2, making 5 pairs.
    arrive(peer, 3, 5);
}

// ---------------------------------------------------------------------------------------------
// Floods: Close never deadlocks, clicks stay served, memory stays flat

TEST_F(ConsoleDialog, CloseDuringAFloodEndsCleanlyManyTimes)
{
    discover();
    TcpPeer peer;
    // Each of the 200 rounds connects, starts a flood, then closes. The rounds alternate between a
    // starved event loop and one serving clicks.
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        const auto before = dlg->arrivalCount();
        connectTo(peer);
        peer.startFlood();
        // On even rounds the wait sleeps instead of processing events, so an arrival the receiver
        // has taken stays pending while Close runs. Close must not block on that receiver.
        if (round % 2 == 0) {
            // The receiver has taken an arrival and waits for this thread, which does not serve it.
            waitUntil([&] { return dlg->arrivalCount() != before; }, 5000, WhileWaiting::Sleep);
            EXPECT_GT(dlg->arrivalCount(), before);
        } else {
            ASSERT_TRUE(waitUntil([&] { return !display().isEmpty(); }));
            // Odd rounds click Clear or Hex mid-flood: rounds 1, 5, 9… click Clear, and rounds 3,
            // 7, 11… click Hex.
            click(round % 4 == 1 ? IDC_CLEAR : IDC_HEX);
        }
        // Close must end the connection at once and swap the Connect/Close enabling whatever the
        // receiver was doing.
        click(IDC_CLOSE);
        EXPECT_EQ(dlg->connected.load(), 0);
        EXPECT_TRUE(enabled(IDC_CONNECT));
        EXPECT_FALSE(enabled(IDC_CLOSE));
        peer.closeConnection();
        // An update the receiver gave up is not shown afterwards.
        click(IDC_CLEAR);
        // One short event pass lets any update queued before Close arrive. The display must still
        // be empty after the Clear.
        QTest::qWait(1);
        EXPECT_TRUE(display().isEmpty());
    }
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ConsoleDialog, AFloodLeavesTheWindowServingClicksWithBoundedTexts)
{
    discover();
    TcpPeer peer;
    connectTo(peer);
    // The flood runs at full rate while the loop clicks Clear, Hex and Read Status in turn every
    // couple of milliseconds for 1.5 s.
    peer.startFlood(8192);
    QElapsedTimer t;
    t.start();
    int clicks = 0;
    while (t.elapsed() < 1500) {
        click(clicks % 3 == 0 ? IDC_CLEAR : clicks % 3 == 1 ? IDC_HEX : IDC_READ_STATUS);
        ++clicks;
        QTest::qWait(2);
        // 13200 characters are 4400 pairs. The display, the received text and the pairs text must
        // each stay within their bounds however much arrives.
        EXPECT_LE(display().size(), 13200);
        EXPECT_LE(dlg->receiveTextCopy().size(), 2048);
        EXPECT_LE(dlg->hexTextCopy().size(), 4400 * 3);
    }
    // More than 100000 bytes arrived during the clicking, so the window kept serving clicks under
    // real load.
    EXPECT_GT(peer.flooded(), 100000u);
    click(IDC_CLOSE);
    EXPECT_EQ(dlg->connected.load(), 0);
    EXPECT_TRUE(boxes.empty()) << boxTexts().join(QLatin1Char('|')).toStdString();
}

TEST_F(ConsoleDialog, EndingTheProgramWhileConnectedStopsTheReceiver)
{
    discover();
    TcpPeer peer;
    // The live-thread count goes up by exactly one per connection, for its receiver.
    const int before = console::Receiver::liveThreads();
    connectTo(peer);
    EXPECT_EQ(console::Receiver::liveThreads(), before + 1);
    peer.startFlood();
    ASSERT_TRUE(waitUntil([&] { return !display().isEmpty(); }));
    // The socket's descriptor, seen through /proc, names the socket it refers to. Comparing this
    // name later shows whether the descriptor was closed.
    const std::string fdLink = "/proc/self/fd/" + std::to_string(dlg->tcpSocket.handle());
    const std::string socketName = linkTarget(fdLink);
    ASSERT_EQ(socketName.rfind("socket:", 0), 0u) << socketName;
    // The exit button ends the dialog while the flood is still running.
    click(2);
    EXPECT_FALSE(dlg->isVisible());
    // Destroying the dialog must stop and join the receiver, bringing the thread count back to its
    // earlier value.
    dlg.reset(); // joins the receiver; a hang here fails the test by its time limit
    EXPECT_EQ(console::Receiver::liveThreads(), before);
    // The console's socket is closed, not only shut down, and the module sees the connection end.
    EXPECT_NE(linkTarget(fdLink), socketName);
    // The flood is stopped before the peer is asked whether the console's side closed the
    // connection.
    peer.stopFlood();
    EXPECT_TRUE(peer.closedByPeer());
}

// ---------------------------------------------------------------------------------------------
// Web setup launcher

class DeviceSet : public ConsoleDialog {
protected:
    // Gives the launcher a private home. HOME and the XDG config and data paths point into a
    // temporary directory, so browser lookup sees only the files this fixture writes.
    void SetUp() override
    {
        ConsoleDialog::SetUp();
        ASSERT_TRUE(home.isValid());
        for (const char* dir : {"config", "data/applications", "sysconfig", "sysdata"})
            QDir(home.path()).mkpath(QString::fromLatin1(dir));
        // Each old value is saved before it is replaced, so TearDown can put it back.
        const QByteArray root = home.path().toUtf8();
        for (const auto& [name, sub] : {std::pair{"HOME", ""}, {"XDG_CONFIG_HOME", "/config"},
                                         {"XDG_DATA_HOME", "/data"}, {"XDG_CONFIG_DIRS", "/sysconfig"},
                                         {"XDG_DATA_DIRS", "/sysdata"}}) {
            saved.emplace_back(name, qgetenv(name));
            qputenv(name, root + sub);
        }
        // Nor the machine's x-www-browser or $BROWSER: a PATH without browsers.
        for (const char* name : {"PATH", "BROWSER"})
            saved.emplace_back(name, qgetenv(name));
        // PATH points at a bin directory that is never created, and BROWSER is removed, so no
        // browser of the machine can be found.
        qputenv("PATH", root + "/bin");
        qunsetenv("BROWSER");
        // The hook records each argument vector instead of starting a process, and reports
        // success.
        sys::setStartDetachedHook([this](const std::vector<std::string>& argv) {
            started.push_back(argv);
            return true;
        });
    }
    // The hook is removed and the saved environment restored before the base fixture tears down
    // the dialog.
    void TearDown() override
    {
        sys::setStartDetachedHook({});
        for (const auto& [name, value] : saved)
            qputenv(name, value);
        ConsoleDialog::TearDown();
    }
    void registerBrowser()
    {
        // Registers testbrowser.desktop as the default text/html handler. Its Exec line becomes
        // the launched argument vector, with %u replaced by the address.
        std::ofstream(home.filePath(QStringLiteral("config/mimeapps.list")).toStdString())
            << "[Default Applications]\ntext/html=testbrowser.desktop\n";
        std::ofstream(home.filePath(QStringLiteral("data/applications/testbrowser.desktop")).toStdString())
            << "[Desktop Entry]\nType=Application\nName=Test Browser\nExec=test-browser --new-window %u\n";
    }

    QTemporaryDir home;
    // The names are string literals, so keeping them as bare pointers stays valid for the
    // fixture's lifetime.
    std::vector<std::pair<const char*, QByteArray>> saved;
    // One argument vector per detached start the launcher attempted.
    std::vector<std::vector<std::string>> started;
};

TEST_F(DeviceSet, OpensTheSetupAddressAsAnArgumentOfItsOwn)
{
    registerBrowser();
    const std::uint8_t module[4] = {192, 168, 0, 125};
    discover(module);
    typeInto(IDC_SETUP_IP4, QStringLiteral("7"));
    typeInto(IDC_SETUP_IP3, QStringLiteral("0"));
    click(IDC_DEVICE_SET);
    ASSERT_EQ(started.size(), 1u);
    // The URL is a single argument of its own, put where %u stood after the Exec line's own
    // arguments.
    EXPECT_EQ(started[0], (std::vector<std::string>{"test-browser", "--new-window", "http://192.168.0.7"}));
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(enabled(IDC_DEVICE_SET));
    EXPECT_FALSE(enabled(IDC_IP_SET));
}

TEST_F(DeviceSet, WithoutARegisteredBrowserSaysOpenIeErrorTitledImformation)
{
    // No mimeapps.list or desktop entry exists and PATH holds no browser, so the lookup finds
    // nothing to start.
    discover();
    click(IDC_DEVICE_SET);
    EXPECT_TRUE(started.empty());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Open IE error！"));
    EXPECT_EQ(boxes[0].caption, QStringLiteral("imformation"));
    // Even the failed launch disables Device Set and IP Set.
    EXPECT_FALSE(enabled(IDC_DEVICE_SET));
    EXPECT_FALSE(enabled(IDC_IP_SET));
}
