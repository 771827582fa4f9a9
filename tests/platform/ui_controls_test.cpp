// The one control runtime of dialogs and forms: the event table's dispatch rule, the verbs, the factory's
// tab stops and labels, the window menu's Restore, and the stop on a wrong control.
#include "platform/ui/dialog.h"
#include "platform/ui/form.h"
#include "tests/platform/ui_fixture.h"
#include "tests/support/wait.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace uitest;

namespace {

// A table that routes one control and event twice: the first route runs, the second never does.
class TwiceRoutedDlg : public ui::Dialog {
public:
    TwiceRoutedDlg()
        : ui::Dialog(kTemplate)
    {
        // The two routes for each control and event are spread through the table with other routes
        // between them, so the test shows that the earlier entry wins wherever the later one
        // stands, not only when they are adjacent.
        on(1004, ui::Event::Clicked, &TwiceRoutedDlg::firstClick);
        on(1000, ui::Event::TextChanged, &TwiceRoutedDlg::firstChange);
        on(1004, ui::Event::Clicked, &TwiceRoutedDlg::secondClick);
        on(1001, ui::Event::LostFocus, &TwiceRoutedDlg::firstLeave);
        on(1000, ui::Event::TextChanged, &TwiceRoutedDlg::secondChange);
        on(1001, ui::Event::LostFocus, &TwiceRoutedDlg::secondLeave);
    }
    // Filled by the handlers in the order they run. Each test clears it after showing and
    // focusing, so only the events raised on purpose are compared.
    std::vector<QString> log;

private:
    void firstClick() { log.push_back(QStringLiteral("click 1")); }
    void secondClick() { log.push_back(QStringLiteral("click 2")); }
    void firstChange() { log.push_back(QStringLiteral("change 1")); }
    void secondChange() { log.push_back(QStringLiteral("change 2")); }
    void firstLeave() { log.push_back(QStringLiteral("leave 1")); }
    void secondLeave() { log.push_back(QStringLiteral("leave 2")); }
};

// Text1 alone carries a limit of 3, which the verbs test reads back through textLimit. It also
// starts with text, so emptying it later is a real change.
constexpr ui::FormControl kFormControls[] = {
    {"Text1", ui::FormKind::TextBox, "", -1, "192", 120, 120, 600, 375, ui::Centre, 3},
    {"Text2", ui::FormKind::TextBox, "", -1, "", 900, 120, 600, 375},
    {"Command1", ui::FormKind::CommandButton, "", -1, "Connect", 120, 900, 1200, 375},
    {"UDP", ui::FormKind::OptionButton, "", -1, "UDP", 1500, 900, 900, 300},
};
// The form's name, TwiceForm, is the one the wrong-control test expects in its stop message.
constexpr ui::FormTemplate kTwiceForm{"TwiceForm", "Twice", 3000, 2000, ui::kNoColor, {}, kFormControls};

// The same interleaved double routes as TwiceRoutedDlg, with controls named instead of numbered,
// to show that forms keep the dialog's rule.
class TwiceRoutedForm : public ui::Form {
public:
    TwiceRoutedForm()
        : ui::Form(kTwiceForm)
    {
        on(QStringLiteral("Command1"), ui::Event::Clicked, &TwiceRoutedForm::firstClick);
        on(QStringLiteral("Text1"), ui::Event::TextChanged, &TwiceRoutedForm::firstChange);
        on(QStringLiteral("Command1"), ui::Event::Clicked, &TwiceRoutedForm::secondClick);
        on(QStringLiteral("Text2"), ui::Event::LostFocus, &TwiceRoutedForm::firstLeave);
        on(QStringLiteral("Text1"), ui::Event::TextChanged, &TwiceRoutedForm::secondChange);
        on(QStringLiteral("Text2"), ui::Event::LostFocus, &TwiceRoutedForm::secondLeave);
    }
    std::vector<QString> log;

private:
    void firstClick() { log.push_back(QStringLiteral("click 1")); }
    void secondClick() { log.push_back(QStringLiteral("click 2")); }
    void firstChange() { log.push_back(QStringLiteral("change 1")); }
    void secondChange() { log.push_back(QStringLiteral("change 2")); }
    void firstLeave() { log.push_back(QStringLiteral("leave 1")); }
    void secondLeave() { log.push_back(QStringLiteral("leave 2")); }
};

// One entry per control and event, each from the first handler, in the order the tests raise them:
// click, change, then leave.
const std::vector<QString> kFirstRoutesOnly{QStringLiteral("click 1"), QStringLiteral("change 1"), QStringLiteral("leave 1")};

TEST(EventTable, ADialogRunsTheFirstRouteOfAControlAndEventOnly)
{
    TwiceRoutedDlg dlg;
    ASSERT_TRUE(showActive(dlg));
    dlg.focus(1000);
    // Showing and focusing may already have raised events, so they are dropped before the ones
    // under test.
    dlg.log.clear();
    QTest::mouseClick(dlg.control<QPushButton>(1004), Qt::LeftButton);
    // One typed character raises a single TextChanged on edit 1000.
    QTest::keyClicks(dlg.control<QLineEdit>(1000), QStringLiteral("7"));
    dlg.focus(1001);
    // Focus moves asynchronously. Without this wait, focusing 1000 again might not take the focus
    // away from 1001, and no LostFocus would be logged.
    ASSERT_TRUE(testsupport::waitUntil([&] { return QApplication::focusWidget() == dlg.item(1001); }, 2000));
    // Taking the focus back from 1001 raises its LostFocus, which the log shows as "leave 1".
    dlg.focus(1000);
    EXPECT_EQ(dlg.log, kFirstRoutesOnly);
    // The table keeps every entry in routing order.
    EXPECT_EQ(dlg.routedEvents(), (std::vector<std::pair<int, ui::Event>>{{1004, ui::Event::Clicked},
                                                                          {1000, ui::Event::TextChanged},
                                                                          {1004, ui::Event::Clicked},
                                                                          {1001, ui::Event::LostFocus},
                                                                          {1000, ui::Event::TextChanged},
                                                                          {1001, ui::Event::LostFocus}}));
}

TEST(EventTable, AFormRunsTheFirstRouteOfAControlAndEventOnly)
{
    TwiceRoutedForm form;
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.focus(QStringLiteral("Text1"));
    form.log.clear();
    QTest::mouseClick(form.control<QPushButton>(QStringLiteral("Command1")), Qt::LeftButton);
    // Text1 starts with "192", so writing an empty string is a change. The program's own write
    // raises TextChanged just as typing does.
    form.setText(QStringLiteral("Text1"), QString());
    form.focus(QStringLiteral("Text2"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return QApplication::focusWidget() == form.item(QStringLiteral("Text2")); }, 2000));
    form.focus(QStringLiteral("Text1"));
    EXPECT_EQ(form.log, kFirstRoutesOnly);
    // The table still holds all six entries, so duplicates are kept and only skipped at dispatch.
    EXPECT_EQ(form.routedEvents().size(), 6u);
}

// The verbs are the dialog's for a form too: a program's write is not cut to the typed limit, and the
// limit still holds for typing.
TEST(ControlVerbs, AFormsTextLimitHoldsForTypingNotForTheProgramsWrites)
{
    TwiceRoutedForm form;
    // The limit comes straight from the form template.
    EXPECT_EQ(form.textLimit(QStringLiteral("Text1")), 3);
    form.setText(QStringLiteral("Text1"), QString());
    // Of the five typed digits, only the first three fit under the limit of 3.
    QTest::keyClicks(form.control<QLineEdit>(QStringLiteral("Text1")), QStringLiteral("98765"));
    EXPECT_EQ(form.text(QStringLiteral("Text1")), QStringLiteral("987"));
    // The program's write keeps all five characters, past the limit.
    form.setText(QStringLiteral("Text1"), QStringLiteral("12345"));
    EXPECT_EQ(form.text(QStringLiteral("Text1")), QStringLiteral("12345"));
    EXPECT_EQ(form.textLimit(QStringLiteral("Text1")), 3);
    EXPECT_FALSE(form.isChecked(QStringLiteral("UDP")));
    form.setCheck(QStringLiteral("UDP"), true);
    EXPECT_TRUE(form.control<QRadioButton>(QStringLiteral("UDP"))->isChecked());
    form.enable(QStringLiteral("Command1"), false);
    EXPECT_FALSE(form.isEnabled(QStringLiteral("Command1")));
    // With no name, isEnabled reports the window itself, which disabling a button leaves
    // untouched.
    EXPECT_TRUE(form.isEnabled()); // the window's own
}

// Tab stops: a control marked NoTabStop takes the focus from a click only; labels and group boxes never.
TEST(ControlFactory, NoTabStopLeavesTheControlOutOfTheTabOrder)
{
    static constexpr ui::ControlTemplate controls[] = {
        {1000, ui::Kind::Edit, "", 10, 10, 40, 14},
        {1001, ui::Kind::PushButton, "Skipped", 60, 10, 50, 14, ui::NoTabStop},
        {1002, ui::Kind::Label, "Label", 10, 30, 40, 8},
        {1003, ui::Kind::PushButton, "Next", 60, 30, 50, 14},
        {1004, ui::Kind::GroupBox, "Group", 5, 2, 120, 50},
    };
    static constexpr ui::DialogTemplate tmpl{904, "Tabs", 130, 60, "MS Sans Serif", 8, ui::DsModalFrame | ui::DsCaption, controls};
    ui::Dialog dlg(tmpl);
    ASSERT_TRUE(showActive(dlg));
    // On showing, the focus goes to the first control that is a tab stop.
    ASSERT_EQ(QApplication::focusWidget(), dlg.item(1000));
    QTest::keyClick(dlg.item(1000), Qt::Key_Tab);
    // One Tab goes past the NoTabStop button 1001 and the label 1002 to 1003.
    EXPECT_EQ(QApplication::focusWidget(), dlg.item(1003));
    // NoTabStop keeps click focus, so the button can still take focus from the mouse.
    EXPECT_EQ(dlg.item(1001)->focusPolicy(), Qt::ClickFocus);
    EXPECT_EQ(dlg.item(1002)->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(dlg.item(1004)->focusPolicy(), Qt::NoFocus);
}

// A label less than two lines high is one line and keeps its text whole; a taller one wraps at its
// rectangle. Widening follows the label's alignment.
TEST(ControlFactory, AOneLineLabelKeepsItsTextWhole)
{
    static constexpr ui::ControlTemplate controls[] = {
        {1000, ui::Kind::Label, "A caption far longer than its box", 10, 10, 20, 8},
        {1001, ui::Kind::Label, "A caption far longer than its box", 100, 30, 20, 8, ui::Right},
        {1002, ui::Kind::Label, "A caption far longer than its box", 10, 50, 40, 16},
    };
    static constexpr ui::DialogTemplate tmpl{905, "Labels", 160, 80, "MS Sans Serif", 8, ui::DsModalFrame | ui::DsCaption, controls};
    ui::Dialog dlg(tmpl);
    auto* left = dlg.control<QLabel>(1000);
    // Eight units high is under two lines, so the label stays on one line even though its text is
    // far wider than 20 units.
    EXPECT_FALSE(left->wordWrap());
    EXPECT_EQ(left->x(), 15); // 10 units at 6 pixels per 4
    // Its width is at least its size hint, so the whole text shows instead of being cut at 30
    // pixels.
    EXPECT_GE(left->width(), left->sizeHint().width());
    auto* right = dlg.control<QLabel>(1001);
    // 100 + 20 units at 6 pixels per 4 is 180 pixels, so geometry().right() is 179. Widening grows
    // the right-aligned label to the left.
    EXPECT_EQ(right->geometry().right(), 150 + 30 - 1); // (100 + 20) units, the right edge stays
    EXPECT_GE(right->width(), right->sizeHint().width());
    auto* wrapped = dlg.control<QLabel>(1002);
    EXPECT_TRUE(wrapped->wordWrap());
    // x is 10 × 6 / 4 = 15 and y is 50 × 13 / 8 = 81.25, rounded to 81. The width is 40 × 6 / 4 =
    // 60 and the height 16 × 13 / 8 = 26. A label two lines high keeps its rectangle exactly.
    EXPECT_EQ(wrapped->geometry(), QRect(15, 81, 60, 26));
}

// Restore is greyed unless the window is minimised; then it restores it.
TEST(WindowMenu, RestoreIsOfferedOnlyWhileMinimised)
{
    TestDlg dlg;
    ASSERT_TRUE(showActive(dlg));
    QMenu* menu = dlg.systemMenu().menu();
    // The menu's item states are read after it opens at the window's top-left corner.
    dlg.showSystemMenu(dlg.mapToGlobal(QPoint(0, 0)));
    ASSERT_FALSE(menu->actions().isEmpty());
    // Item 0 is Restore, greyed while the window is not minimised.
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
    EXPECT_TRUE(menu->actions()[3]->isEnabled()) << "the minimize box offers Minimize";
    // The menu is closed before triggering, so the minimise runs with no popup open.
    menu->hide();

    menu->actions()[3]->trigger();
    ASSERT_TRUE(testsupport::waitUntil([&] { return dlg.isMinimized(); }, 2000));
    // Opened again while minimised, the menu now offers Restore.
    dlg.showSystemMenu(dlg.mapToGlobal(QPoint(0, 0)));
    EXPECT_TRUE(menu->actions()[0]->isEnabled());
    menu->actions()[0]->trigger();
    menu->hide();
    EXPECT_TRUE(testsupport::waitUntil([&] { return !dlg.isMinimized(); }, 2000));
    // Each command from the window menu is recorded, in the order triggered.
    EXPECT_EQ(dlg.sysCommands, (std::vector<unsigned>{ui::ScMinimize, ui::ScRestore}));
}

// A wrong id, name or kind stops the program at once instead of acting on nothing.
class WrongControl : public ::testing::Test {
protected:
    // The threadsafe style re-runs the test binary in the child instead of forking the running
    // process. This matters once the Qt application has started threads.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(WrongControl, StopsTheProgram)
{
    // An id the template does not contain.
    EXPECT_DEATH(
        {
            TestDlg dlg;
            dlg.item(4242);
        },
        "dialog 900: control 4242 is missing");
    // 1000 exists but is an edit, so asking for it as a push button stops the program. The
    // expected text is matched as a regular expression against the stop message.
    EXPECT_DEATH(
        {
            TestDlg dlg;
            dlg.control<QPushButton>(1000);
        },
        "dialog 900: control 1000 is missing, repeated or of another kind");
    // Text1 is a text box, so it cannot be checked. Only the start of the message is pinned.
    EXPECT_DEATH(
        {
            TwiceRoutedForm form;
            form.setCheck(QStringLiteral("Text1"), true);
        },
        "form TwiceForm: control Text1 ");
    // Two controls share the name Text1. The form stops while it is being built, before any
    // lookup.
    static constexpr ui::FormControl repeated[] = {
        {"Text1", ui::FormKind::TextBox, "", -1, "", 0, 0, 600, 375},
        {"Text1", ui::FormKind::TextBox, "", -1, "", 0, 600, 600, 375},
    };
    static constexpr ui::FormTemplate repeatedForm{"Repeated", "", 1000, 1000, ui::kNoColor, {}, repeated};
    EXPECT_DEATH(ui::Form form(repeatedForm), "form Repeated: control Text1 ");
}

// A route for an event the control cannot raise stops the program when the table is built.
class ClickOnAnEdit : public ui::Dialog {
public:
    // Edit 1000 cannot raise Clicked, so the constructor stops when it adds this route.
    ClickOnAnEdit()
        : ui::Dialog(kTemplate)
    {
        on(1000, ui::Event::Clicked, &ClickOnAnEdit::handler);
    }

private:
    void handler() {}
};

TEST_F(WrongControl, ARouteForAnEventTheControlCannotRaiseStopsTheProgram)
{
    // Stopping happens during construction, so the dialog is never shown.
    EXPECT_DEATH(ClickOnAnEdit dlg, "dialog 900: control 1000 ");
}

} // namespace
