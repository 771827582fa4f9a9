// Dialogs from templates: geometry through the base units, ids, routing, keys, window menu, message boxes.
#include "platform/ui/ipaddress.h"
#include "tests/platform/ui_fixture.h"
#include "tests/support/messageboxes.h"
#include "tests/support/wait.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QTextBlock>
#include <QTextDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace uitest;

namespace {

TEST(Fonts, TemplateFacesMapToInstalledFamilies)
{
    // Template faces are swapped for installed families, so that text measures the same on each
    // run.
    EXPECT_EQ(ui::substituteFamily(QStringLiteral("宋体")), QStringLiteral("WenQuanYi Zen Hei Sharp"));
    EXPECT_EQ(ui::substituteFamily(QStringLiteral("MS Sans Serif")), QStringLiteral("Liberation Sans"));
    EXPECT_EQ(ui::substituteFamily(QStringLiteral("Courier New")), QStringLiteral("Liberation Mono"));
    // The sizes agree with points × 96 / 72 rounded: 8 points gives 10.67, or 11, and 9 points
    // gives 12.
    EXPECT_EQ(ui::templateFont(QStringLiteral("MS Sans Serif"), 8).pixelSize(), 11);
    EXPECT_EQ(ui::templateFont(QStringLiteral("宋体"), 9).pixelSize(), 12);
}

TEST(Dialog, ControlsSitAtTheirDialogUnitRectanglesAndCarryTheirIds)
{
    TestDlg dlg;
    const ui::BaseUnits base = dlg.baseUnits();
    EXPECT_EQ(base, (ui::BaseUnits{6, 13})); // MS Sans Serif 8 on the original platform
    // Rounds units × base / per half up. For x = 10 at base 6 per 4: (120 + 4) / 8 = 15. For y =
    // 50 at base 13 per 8: 1308 / 16 = 81.
    const auto px = [](int units, int base, int per) { return (units * base * 2 + per) / (per * 2); };
    // 210 × 6 / 4 = 315 pixels wide, and 120 × 13 / 8 = 195 pixels high.
    EXPECT_EQ(dlg.size(), QSize(315, 195)); // 210 x 120 units
    for (const ui::ControlTemplate& c : kControls) {
        // Entries with the ui::kStatic id are skipped, since this loop looks each control up by
        // its id.
        if (c.id == ui::kStatic)
            continue;
        QWidget* w = dlg.item(c.id);
        EXPECT_EQ(w->geometry(), QRect(px(c.x, base.x, 4), px(c.y, base.y, 8), px(c.cx, base.x, 4), px(c.cy, base.y, 8))) << c.id;
        // The id appears as the object name and the accessible description, so findChild by number
        // finds the same widget that item returns.
        EXPECT_EQ(w->objectName(), QString::number(c.id));
        EXPECT_EQ(w->accessibleDescription(), QString::number(c.id));
        EXPECT_EQ(dlg.findChild<QWidget*>(QString::number(c.id)), w);
    }
    // The accessible name stays the visible text.
    EXPECT_EQ(dlg.control<QPushButton>(1004)->text(), QStringLiteral("Press"));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Test dialog"));
}

TEST(Dialog, ClicksAreRoutedThroughTheEventTable)
{
    TestDlg dlg;
    dlg.Create();
    QTest::mouseClick(dlg.control<QPushButton>(1004), Qt::LeftButton);
    QTest::keyClicks(dlg.control<QLineEdit>(1000), QStringLiteral("1"));
    // The push button's click and the edit's change reach their handlers in the order they happen.
    EXPECT_EQ(dlg.log, (std::vector<QString>{QStringLiteral("press"), QStringLiteral("change")}));
}

TEST(Dialog, EnterPressesTheDefaultButtonOnlyWhileEnabled)
{
    TestDlg dlg;
    dlg.Create();
    // Return in an ordinary edit presses the default button 1005, whose handler logs "default".
    QTest::keyClick(dlg.control<QLineEdit>(1001), Qt::Key_Return);
    EXPECT_EQ(dlg.log, std::vector<QString>{QStringLiteral("default")});
    dlg.enable(1005, false);
    QTest::keyClick(dlg.control<QLineEdit>(1001), Qt::Key_Return);
    // A disabled default button ignores Return: nothing new is logged and the dialog stays open.
    EXPECT_EQ(dlg.log.size(), 1u);
    EXPECT_TRUE(dlg.isVisible());
}

TEST(Dialog, EnterWithoutDefaultButtonIsOkAndNeedsValidFields)
{
    static constexpr ui::ControlTemplate controls[] = {
        {1000, ui::Kind::Edit, "", 10, 10, 40, 14},
        {1001, ui::Kind::Edit, "", 60, 10, 40, 14},
        {1002, ui::Kind::Edit, "", 10, 30, 120, 40, ui::Multiline},
        {1003, ui::Kind::AutoCheckBox, "Check", 140, 10, 50, 10},
        {1004, ui::Kind::PushButton, "Press", 140, 30, 50, 14},
        {1005, ui::Kind::PushButton, "Other", 140, 50, 50, 14},
        {2, ui::Kind::PushButton, "Exit", 140, 80, 50, 14},
    };
    static constexpr ui::DialogTemplate tmpl{901, "No default", 210, 120, "MS Sans Serif", 8, ui::DsSysMenu, controls};
    // Message boxes are recorded instead of shown, so the test can count them without a modal
    // loop.
    testsupport::MessageBoxRecorder boxes;
    TestDlg dlg(tmpl);
    dlg.Create();
    dlg.setText(1001, QStringLiteral("x"));
    // With no default button, Return acts as OK. Since 1001 holds "x", validation puts up one box
    // and the dialog stays open.
    QTest::keyClick(dlg.control<QLineEdit>(1000), Qt::Key_Return);
    EXPECT_TRUE(dlg.isVisible());
    ASSERT_EQ(boxes.size(), 1u);
    // A value the validation accepts, so the next OK can close the dialog.
    dlg.setText(1001, QStringLiteral("80"));
    // Enter inside a multi-line box without "want return" goes to the dialog as well.
    QTest::keyClick(dlg.control<ui::TextEdit>(1002), Qt::Key_Return);
    EXPECT_FALSE(dlg.isVisible());
    // The dialog closed through OK, and its result says so.
    EXPECT_EQ(dlg.result(), ui::IDOK);
}

TEST(Dialog, EscapeExitAndCloseBoxAreCancel)
{
    // way 0 presses Escape, way 1 clicks the Exit button with id 2, and way 2 closes the window.
    // Each must end as IDCANCEL.
    for (int way = 0; way < 3; ++way) {
        TestDlg dlg;
        dlg.Create();
        if (way == 0)
            QTest::keyClick(&dlg, Qt::Key_Escape);
        else if (way == 1)
            QTest::mouseClick(dlg.control<QPushButton>(2), Qt::LeftButton);
        else
            dlg.close();
        EXPECT_FALSE(dlg.isVisible()) << way;
        EXPECT_EQ(dlg.result(), ui::IDCANCEL) << way;
    }
}

TEST(Dialog, ModalRunEndsWithTheButtonsResult)
{
    TestDlg dlg;
    // A zero-delay shot runs only once DoModal's event loop is going. It clicks Exit, which ends
    // that loop.
    QTimer::singleShot(0, &dlg, [&dlg] { QTest::mouseClick(dlg.control<QPushButton>(2), Qt::LeftButton); });
    EXPECT_EQ(dlg.DoModal(), ui::IDCANCEL);
}

TEST(Dialog, WindowMenuOpensOnAltSpaceAndRightClickAndRoutesItems)
{
    TestDlg dlg;
    // Items added before the menu is first shown.
    dlg.systemMenu().appendSeparator();
    dlg.systemMenu().appendItem(16, QStringLiteral("&About..."));
    ASSERT_TRUE(showActive(dlg));
    ui::SystemMenu& menu = dlg.systemMenu();
    // Nine items: the standard ones, then the added separator and About.
    ASSERT_EQ(menu.count(), 9);
    EXPECT_EQ(menu.idAt(2), unsigned(ui::ScSize));
    // Size and the item at index 4 are greyed for this dialog, while index 1 is not.
    EXPECT_TRUE(menu.isGreyed(2));
    EXPECT_TRUE(menu.isGreyed(4));
    EXPECT_FALSE(menu.isGreyed(1));
    EXPECT_EQ(menu.idAt(8), 16u);

    QTest::keyClick(&dlg, Qt::Key_Space, Qt::AltModifier);
    ASSERT_TRUE(menu.menu()->isVisible());
    const QList<QAction*> actions = menu.menu()->actions();
    ASSERT_EQ(actions.size(), 9);
    EXPECT_FALSE(actions[2]->isEnabled());
    EXPECT_TRUE(actions[7]->isSeparator());
    // A program-added item reaches the dialog as a command with its own id, 16.
    actions[8]->trigger();
    menu.menu()->hide();
    EXPECT_EQ(dlg.sysCommands, std::vector<unsigned>{16});

    // A right click on a label is a click on the dialog's own area.
    QLabel* label = nullptr;
    for (QLabel* l : dlg.findChildren<QLabel*>())
        if (l->text() == QStringLiteral("A label"))
            label = l;
    ASSERT_NE(label, nullptr);
    // The event is sent to the dialog at the label's centre. The label lets it through, and the
    // dialog opens its menu.
    QContextMenuEvent event(QContextMenuEvent::Mouse, label->geometry().center(), dlg.mapToGlobal(label->geometry().center()));
    QApplication::sendEvent(&dlg, &event);
    EXPECT_TRUE(menu.menu()->isVisible());
    menu.menu()->hide();
}

// Alt+Space opens the window menu whatever control has the focus, and the control takes no part in it:
// an edit types no blank, a button or check box is not pressed.
class AltSpace : public ::testing::TestWithParam<int> {};

TEST_P(AltSpace, OpensTheWindowMenuAndLeavesTheFocusedControlAlone)
{
    TestDlg dlg;
    ASSERT_TRUE(showActive(dlg));
    const int id = GetParam();
    QWidget* target = dlg.item(id);
    // An IP address control takes keys in its fields, so a field stands in as the focused widget.
    if (auto* ip = qobject_cast<ui::IpAddressEdit*>(target))
        target = ip->field(1);
    target->setFocus();
    ASSERT_TRUE(testsupport::waitUntil([&] { return QApplication::focusWidget() == target; }, 2000));
    // Text and check state before the keystroke, to show that Alt+Space changed neither.
    const QString before = dlg.text(id);
    const bool checkedBefore = dlg.isChecked(1003);

    QTest::keyClick(target, Qt::Key_Space, Qt::AltModifier);

    QMenu* menu = dlg.systemMenu().menu();
    EXPECT_TRUE(menu->isVisible());
    menu->hide();
    EXPECT_EQ(dlg.text(id), before);
    EXPECT_EQ(dlg.isChecked(1003), checkedBefore);
    // gtest evaluates the streamed text only when the expectation fails, so front() is read only
    // from a non-empty log.
    EXPECT_TRUE(dlg.log.empty()) << dlg.log.front().toStdString();
}

INSTANTIATE_TEST_SUITE_P(FocusedControl, AltSpace,
                         ::testing::Values(1000,  // edit with a change handler
                                           1002,  // multi-line edit
                                           1003,  // check box
                                           1004,  // push button with a click handler
                                           1005,  // the default button
                                           1006)); // a field of the IP address control

TEST(Dialog, AltSpaceInADialogWithoutWindowMenuDoesNothing)
{
    static constexpr ui::ControlTemplate controls[] = {{1000, ui::Kind::Edit, "", 10, 10, 40, 14}};
    static constexpr ui::DialogTemplate tmpl{903, "No menu", 100, 40, "MS Sans Serif", 8, ui::DsModalFrame | ui::DsCaption, controls};
    ui::Dialog dlg(tmpl);
    ASSERT_TRUE(showActive(dlg));
    auto* edit = dlg.control<QLineEdit>(1000);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Space, Qt::AltModifier);
    EXPECT_EQ(edit->text(), QString());
    // Without DsSysMenu the dialog has no window menu, and the Alt+Space typed nothing into the
    // edit.
    EXPECT_EQ(dlg.systemMenu().menu(), nullptr);
}

TEST(Dialog, IpAddressControlReadsEmptyFieldsAsZero)
{
    TestDlg dlg;
    ASSERT_TRUE(showActive(dlg));
    auto* ip = dlg.control<ui::IpAddressEdit>(1006);
    // A blank control reads as all zeros rather than failing.
    EXPECT_TRUE(ip->isBlank());
    EXPECT_EQ(ip->address().toString(), "0.0.0.0");
    ip->field(0)->setFocus();
    // Typed as a user types: each key goes to whichever field has the focus now.
    for (const QChar ch : QStringLiteral("127.0.0.1"))
        QTest::keyClick(QApplication::focusWidget(), ch.toLatin1());
    EXPECT_EQ(ip->address().toString(), "127.0.0.1");
    ip->setAddress(net::Ipv4Address{{192, 168, 0, 125}});
    EXPECT_EQ(ip->field(0)->text(), QStringLiteral("192"));
    EXPECT_EQ(ip->field(3)->text(), QStringLiteral("125"));
    EXPECT_EQ(ip->address(), (net::Ipv4Address{{192, 168, 0, 125}}));
    ip->clear();
    QTest::keyClicks(ip->field(0), QStringLiteral("10"));
    // After clear, typing into field 0 alone leaves three empty fields, each read as 0.
    EXPECT_EQ(ip->address().toString(), "10.0.0.0");
}

TEST(Dialog, MultiLineTextKeepsTheProgramsLineBreaksAndLimitsTyping)
{
    TestDlg dlg;
    dlg.Create();
    dlg.setText(1002, QStringLiteral("a\n\rb\r\nc"));
    // setText stores lone LF and CR exactly as given.
    EXPECT_EQ(dlg.text(1002), QStringLiteral("a\n\rb\r\nc"));
    dlg.setText(1002, QString());
    dlg.limitText(1002, 5);
    auto* edit = dlg.control<ui::TextEdit>(1002);
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("hi"));
    // Ctrl+Return inserts a line break. The break counts as two characters, CR and LF.
    QTest::keyClick(edit, Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClicks(edit, QStringLiteral("there"));
    // "hi" takes 2 characters and the break 2 more, so the limit of 5 leaves room for only the "t"
    // of "there".
    EXPECT_EQ(dlg.text(1002), QStringLiteral("hi\r\nt"));
}

TEST(MessageBox, RealBoxIsModalWithOneOkButton)
{
    TestDlg dlg;
    dlg.Create();
    QString seenText, seenTitle;
    int buttons = 0;
    // Runs once messageBox's own modal loop is active. It reads the box and clicks OK to end it.
    QTimer::singleShot(0, &dlg, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        seenText = box->text();
        seenTitle = box->windowTitle();
        buttons = box->buttons().size();
        box->button(QMessageBox::Ok)->click();
    });
    ui::messageBox(&dlg, QStringLiteral("Bind fail"), QStringLiteral("demo"), ui::MessageIcon::Exclamation);
    EXPECT_EQ(seenText, QStringLiteral("Bind fail"));
    EXPECT_EQ(seenTitle, QStringLiteral("demo"));
    EXPECT_EQ(buttons, 1);
}

} // namespace

namespace {

TEST(Dialog, FirstTabStopTakesTheFocusAlsoWhenItIsAnIpAddressControl)
{
    static constexpr ui::ControlTemplate controls[] = {
        {ui::kStatic, ui::Kind::Label, "Local IP:", 10, 10, 40, 8},
        {1004, ui::Kind::IpAddress, "", 57, 10, 100, 13},
        {1001, ui::Kind::Edit, "", 57, 30, 32, 12},
    };
    static constexpr ui::DialogTemplate tmpl{902, "Focus", 200, 60, "MS Sans Serif", 8, ui::DsSysMenu, controls};
    ui::Dialog dlg(tmpl);
    ASSERT_TRUE(showActive(dlg));
    // The label is skipped, and the focus lands in the IP control's first field rather than on the
    // control itself.
    EXPECT_EQ(QApplication::focusWidget(), dlg.control<ui::IpAddressEdit>(1004)->field(0));
}

} // namespace

namespace {

// An edit, an IP address control and another edit, as on the workbench's "Local IP:" line.
constexpr ui::ControlTemplate kAddressControls[] = {
    {1001, ui::Kind::Edit, "", 10, 10, 100, 13, ui::Border},
    {1004, ui::Kind::IpAddress, "", 10, 30, 100, 13},
    {1005, ui::Kind::Edit, "", 10, 50, 100, 13, ui::Border},
    {1006, ui::Kind::Edit, "", 10, 70, 100, 40, ui::Multiline | ui::Border},
};
constexpr ui::DialogTemplate kAddressTemplate{903, "Address", 130, 120, "MS Sans Serif", 8, ui::DsSysMenu,
                                              kAddressControls};

class AddressDialog : public ::testing::Test {
protected:
    // The dialog must be shown and active for focus and key events to take effect.
    void SetUp() override { ASSERT_TRUE(showActive(dlg)); }
    ui::IpAddressEdit* ip() { return dlg.control<ui::IpAddressEdit>(1004); }
    QWidget* focus() const { return QApplication::focusWidget(); }
    // Keys go to whatever widget has the focus now, since the IP control moves it between fields.
    void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(focus(), Qt::Key(key), mods); }
    void typeKeys(const QString& keys)
    {
        for (const QChar ch : keys)
            QTest::keyClick(focus(), ch.toLatin1());
    }
    // Built before SetUp, from the shared address template.
    ui::Dialog dlg{kAddressTemplate};
};

TEST_F(AddressDialog, IpAddressControlIsOneTabStop)
{
    QWidget* before = dlg.item(1001);
    QWidget* after = dlg.item(1005);
    before->setFocus();
    press(Qt::Key_Tab);
    // Tab enters the IP control at field 0.
    EXPECT_EQ(focus(), ip()->field(0));
    // Tab leaves the control from every field.
    for (int i = 0; i < 4; ++i) {
        ip()->field(i)->setFocus();
        press(Qt::Key_Tab);
        // From any of the four fields, one Tab leaves the control, so it is one stop in the tab
        // order.
        EXPECT_EQ(focus(), after) << "from field " << i;
    }
    // Shift+Tab enters it at its first field, and leaves it from every field.
    after->setFocus();
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focus(), ip()->field(0));
    for (int i = 0; i < 4; ++i) {
        ip()->field(i)->setFocus();
        press(Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(focus(), before) << "from field " << i;
    }
}

TEST_F(AddressDialog, DotOrAFourthDigitGoesOnToTheNextField)
{
    ip()->field(0)->setFocus();
    // Each dot moves on to the next field.
    typeKeys(QStringLiteral("10.1.2.3"));
    EXPECT_EQ(ip()->address().toString(), "10.1.2.3");
    ip()->clear();
    ip()->field(0)->setFocus();
    typeKeys(QStringLiteral("19216801"));
    // "192" fills field 0, and the fourth digit "1" starts field 1. That field becomes "168", and
    // the next digit "0" starts field 2, which then takes "1" to give "01". Field 3 stays empty
    // and reads as 0.
    EXPECT_EQ(ip()->address().toString(), "192.168.1.0");
    EXPECT_EQ(ip()->field(2)->text(), QStringLiteral("01"));
    // Back into a full field with the cursor at its end: the next digit goes to the next field.
    ip()->setAddress(net::Ipv4Address{{123, 0, 0, 0}});
    ip()->field(1)->clear();
    ip()->field(0)->setFocus();
    // The cursor sits at the end of the full field, with no selection.
    ip()->field(0)->end(false);
    typeKeys(QStringLiteral("4"));
    EXPECT_EQ(ip()->field(0)->text(), QStringLiteral("123"));
    EXPECT_EQ(ip()->field(1)->text(), QStringLiteral("4"));
    // The overflowing digit also takes the focus with it into field 1.
    EXPECT_EQ(focus(), ip()->field(1));
}

TEST_F(AddressDialog, PastingADottedAddressFillsAllFourFields)
{
    ip()->setAddress(net::Ipv4Address{{1, 77, 3, 4}});
    ip()->field(1)->setFocus();
    // The selection is in one field, yet a dotted address replaces all four.
    ip()->field(1)->selectAll();
    QApplication::clipboard()->setText(QStringLiteral("10.1.2.3"));
    press(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(ip()->address().toString(), "10.1.2.3");
    // Into an empty control, with blanks around it.
    ip()->clear();
    ip()->field(0)->setFocus();
    // Surrounding blanks and the newline are dropped before the address is read.
    QApplication::clipboard()->setText(QStringLiteral(" 192.168.0.125\n"));
    press(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(ip()->address().toString(), "192.168.0.125");
    // Digits alone go into the one field; other text changes nothing.
    ip()->clear();
    ip()->field(2)->setFocus();
    QApplication::clipboard()->setText(QStringLiteral("42"));
    press(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(ip()->address().toString(), "0.0.42.0");
    QApplication::clipboard()->setText(QStringLiteral("a.b.c.d"));
    press(Qt::Key_V, Qt::ControlModifier);
    // Text that is neither a number nor an address leaves every field as it was.
    EXPECT_EQ(ip()->address().toString(), "0.0.42.0");
}

// A pasted address is read as the control reads a typed one: numbers of one to three digits (a
// leading zero is a digit), a number above 255 as 255, blanks around it dropped.
TEST_F(AddressDialog, PastedNumbersAreReadAsTypedOnes)
{
    struct Case {
        const char* clip;
        const char* address;
    };
    for (const Case c : {Case{"01.2.3.4", "1.2.3.4"}, Case{"\t300.1.2.999 ", "255.1.2.255"},
                         Case{"1.2.3", "0.0.42.0"}, Case{"1.2.3.4.5", "0.0.42.0"}, Case{"1.2.3.0004", "0.0.42.0"},
                         Case{"1. 2.3.4", "0.0.42.0"}}) {
        // The address is reset before each case, so one case cannot leak into the next.
        ip()->setAddress(net::Ipv4Address{{0, 0, 42, 0}});
        ip()->field(0)->setFocus();
        ip()->field(0)->selectAll();
        QApplication::clipboard()->setText(QString::fromLatin1(c.clip));
        press(Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(ip()->address().toString(), c.address) << c.clip;
    }
    // A field above 255 that has not been left yet (pasted into it alone) reads as 255.
    ip()->clear();
    ip()->field(1)->setFocus();
    QApplication::clipboard()->setText(QStringLiteral("300"));
    press(Qt::Key_V, Qt::ControlModifier);
    // The field keeps the pasted text "300" as it is, while the address reads it as 255.
    ASSERT_EQ(ip()->field(1)->text(), QStringLiteral("300"));
    EXPECT_EQ(ip()->address().toString(), "0.255.0.0");
}

TEST_F(AddressDialog, IpAddressControlHasTheBorderOfTheEditsBesideIt)
{
    // With the focus elsewhere, both frames draw in their unfocused state.
    dlg.item(1005)->setFocus(); // neither control shows focus
    // Lets pending repaints finish before the widgets are grabbed.
    QApplication::processEvents();
    const QImage edit = dlg.item(1001)->grab().toImage();
    const QImage address = ip()->grab().toImage();
    // Both are 100 × 13 units, so their images must match in size before comparing pixel by pixel.
    ASSERT_EQ(edit.size(), address.size());
    // The outer two rings of pixels are the frame; inside them each control draws its own content.
    int differing = 0;
    for (int ring = 0; ring < 2; ++ring) {
        for (int x = ring; x < edit.width() - ring; ++x)
            differing += (edit.pixel(x, ring) != address.pixel(x, ring))
                         + (edit.pixel(x, edit.height() - 1 - ring) != address.pixel(x, edit.height() - 1 - ring));
        for (int y = ring; y < edit.height() - ring; ++y)
            differing += (edit.pixel(ring, y) != address.pixel(ring, y))
                         + (edit.pixel(edit.width() - 1 - ring, y) != address.pixel(edit.width() - 1 - ring, y));
    }
    EXPECT_EQ(differing, 0);
    // And there is a border: the frame is not the field colour.
    EXPECT_NE(address.pixel(0, address.height() / 2), address.pixel(address.width() / 2, address.height() / 2));
}

TEST_F(AddressDialog, MultiLineTextBreaksLinesAtCarriageReturnLineFeedOnly)
{
    auto* box = dlg.control<ui::TextEdit>(1006);
    const QString text = QStringLiteral("a\rb\nc\r\nd\n\re");
    dlg.setText(1006, text);
    EXPECT_EQ(dlg.text(1006), text); // stored exactly
    // Only the CR LF before "d" breaks a line. The lone CR and LF stay inside the lines as
    // characters.
    EXPECT_EQ(box->document()->blockCount(), 2);
    EXPECT_EQ(box->document()->firstBlock().text().size(), 5); // a, CR, b, LF, c on one line
    EXPECT_EQ(box->document()->lastBlock().text().size(), 4);  // d, LF, CR, e
    dlg.setText(1006, QStringLiteral("one\r\ntwo\r\nthree"));
    // Two CR LF pairs give three lines.
    EXPECT_EQ(box->document()->blockCount(), 3);
    // A user's edit keeps the lone breaks too.
    dlg.setText(1006, text);
    box->setFocus();
    box->moveCursor(QTextCursor::End);
    QTest::keyClicks(box, QStringLiteral("!"));
    // Typing at the end leaves the earlier lone CR and LF in the stored text.
    EXPECT_EQ(dlg.text(1006), text + QStringLiteral("!"));
}

} // namespace
