// The panel's form runtime: twips, containers, option groups, tab pages, events by name.
#include "platform/ui/form.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QApplication>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Each row gives name, kind, containing control, tab page (-1 for none), caption, then left, top,
// width and height in twips, then flags and maximum length; the trailing true marks an option
// button that starts checked. A tab control's caption lists its page captions separated by '|'.
constexpr ui::FormControl kControls[] = {
    {"Frame1", ui::FormKind::Frame, "", -1, "Setting", 120, 120, 6000, 1500},
    {"TCP", ui::FormKind::OptionButton, "Frame1", -1, "TCP", 120, 240, 900, 300, 0, 0, {}, ui::kNoColor, ui::kNoColor, true},
    {"UDP", ui::FormKind::OptionButton, "Frame1", -1, "UDP", 120, 720, 900, 300},
    {"Text1", ui::FormKind::TextBox, "Frame1", -1, "192", 1200, 240, 600, 375, ui::Centre, 3},
    {"Text2", ui::FormKind::TextBox, "Frame1", -1, "", 1900, 240, 600, 375, ui::Centre, 3},
    {"SSTab1", ui::FormKind::TabControl, "", -1, "First|Second", 120, 1800, 6000, 3000},
    {"Short1", ui::FormKind::OptionButton, "SSTab1", 1, "Short", 300, 900, 900, 300, 0, 0, {}, ui::kNoColor, ui::kNoColor, true},
    {"Open1", ui::FormKind::OptionButton, "SSTab1", 1, "Open", 1300, 900, 900, 300},
    {"IN1", ui::FormKind::TextBox, "SSTab1", 0, "", 300, 900, 900, 300, ui::Disabled},
};
// 6300 by 5000 twips become 420 by 333 pixels at 15 twips per pixel, since 5000/15 is 333.3.
constexpr ui::FormTemplate kForm{"TestForm", "Test form", 6300, 5000, 0x80FFFF, {"MS Sans Serif", 9.75, true}, kControls};

class TestForm : public ui::Form {
public:
    // Handlers are bound by control name, not by id.
    TestForm()
        : ui::Form(kForm)
    {
        on(QStringLiteral("UDP"), ui::Event::Clicked, &TestForm::udpClick);
        on(QStringLiteral("Text1"), ui::Event::TextChanged, &TestForm::text1Change);
        on(QStringLiteral("Text2"), ui::Event::LostFocus, &TestForm::text2LostFocus);
    }
    std::vector<QString> log;
    int loads = 0;

protected:
    // Counted to show the load hook runs once, on the first show.
    void Form_Load() override { ++loads; }

private:
    void udpClick() { log.push_back(QStringLiteral("udp")); }
    // The text is read when the change fires, so the log holds the value just typed.
    void text1Change() { log.push_back(QStringLiteral("change ") + text(QStringLiteral("Text1"))); }
    void text2LostFocus() { log.push_back(QStringLiteral("left")); }
};

TEST(Form, PlacesNamedControlsInTwipsInsideTheirContainers)
{
    TestForm form;
    EXPECT_EQ(form.size(), QSize(420, 333));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Test form"));
    EXPECT_EQ(form.palette().color(QPalette::Window), QColor(128, 255, 255));
    QWidget* text1 = form.item(QStringLiteral("Text1"));
    EXPECT_EQ(text1->parentWidget(), form.item(QStringLiteral("Frame1")));
    // 1200,240 twips become 80,16 pixels and 600 by 375 become 40 by 25, measured from the frame,
    // which is the parent.
    EXPECT_EQ(text1->geometry(), QRect(80, 16, 40, 25));
    // The control's name is exposed as its accessible description.
    EXPECT_EQ(text1->accessibleDescription(), QStringLiteral("Text1"));
    EXPECT_EQ(form.control<QLineEdit>(QStringLiteral("Text1"))->maxLength(), 3);
    EXPECT_FALSE(form.item(QStringLiteral("IN1"))->isEnabled());
    auto* tabs = form.control<QTabWidget>(QStringLiteral("SSTab1"));
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Second"));
    // A control placed on page 1 is parented to that page's widget.
    EXPECT_EQ(form.item(QStringLiteral("Open1"))->parentWidget(), tabs->widget(1));
    // Children of the tab control are measured from the control's own corner (the pages find their
    // place under the tab strip once the control is laid out, when it is shown).
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // IN1 at 300,900 twips is 20,60 pixels from the tab control's own corner, not from its page.
    EXPECT_EQ(form.item(QStringLiteral("IN1"))->mapTo(tabs, QPoint(0, 0)), QPoint(20, 60));
    form.setCurrentTab(QStringLiteral("SSTab1"), 1);
    // Open1 at 1300 twips is 86.67 pixels, rounded to 87; page 1 is made current first so that
    // Open1 is shown.
    EXPECT_EQ(form.item(QStringLiteral("Open1"))->mapTo(tabs, QPoint(0, 0)), QPoint(87, 60));
}

TEST(Form, OptionsExcludeEachOtherWithinTheirContainerOnly)
{
    TestForm form;
    form.show();
    EXPECT_TRUE(form.isChecked(QStringLiteral("TCP")));
    EXPECT_TRUE(form.isChecked(QStringLiteral("Short1")));
    form.setCurrentTab(QStringLiteral("SSTab1"), 1);
    // Open1 and Short1 share page 1 of the tab control, so checking one clears the other while TCP
    // in Frame1 keeps its state. UDP then clears TCP and leaves Open1 alone.
    QTest::mouseClick(form.control<QRadioButton>(QStringLiteral("Open1")), Qt::LeftButton);
    EXPECT_TRUE(form.isChecked(QStringLiteral("Open1")));
    EXPECT_FALSE(form.isChecked(QStringLiteral("Short1")));
    EXPECT_TRUE(form.isChecked(QStringLiteral("TCP")));
    QTest::mouseClick(form.control<QRadioButton>(QStringLiteral("UDP")), Qt::LeftButton);
    EXPECT_FALSE(form.isChecked(QStringLiteral("TCP")));
    EXPECT_TRUE(form.isChecked(QStringLiteral("Open1")));
}

TEST(Form, EventsByNameAndLoadOnFirstShow)
{
    TestForm form;
    form.show();
    // Showing the form ran Form_Load exactly once.
    EXPECT_EQ(form.loads, 1);
    auto* text2 = form.control<QLineEdit>(QStringLiteral("Text2"));
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    text2->setFocus();
    // Clearing the text may itself fire the change handler, so the log is cleared after it.
    form.setText(QStringLiteral("Text1"), QString());
    form.log.clear();
    // keyClicks types into Text1 without taking focus from Text2, so "change 4" is logged before
    // the focus move below produces "left".
    QTest::keyClicks(form.control<QLineEdit>(QStringLiteral("Text1")), QStringLiteral("4"));
    form.focus(QStringLiteral("Text1"));
    QTest::mouseClick(form.control<QRadioButton>(QStringLiteral("UDP")), Qt::LeftButton);
    EXPECT_EQ(form.log, (std::vector<QString>{QStringLiteral("change 4"), QStringLiteral("left"), QStringLiteral("udp")}));

    // Another window taking the activation is not leaving the control.
    form.focus(QStringLiteral("Text2"));
    form.log.clear();
    // Activation moving to another window leaves Text2 as the form's focus widget, so no LostFocus
    // handler runs.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_TRUE(form.log.empty());
}

// The tab strip: the tabs share the control's width equally (6000 twips, 400 pixels: two of 200),
// however long their captions.
TEST(Form, TabsShareTheControlsWidthEqually)
{
    TestForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    auto* tabs = form.control<QTabWidget>(QStringLiteral("SSTab1"));
    QTabBar* bar = tabs->tabBar();
    ASSERT_EQ(bar->count(), 2);
    // The bar's own offset inside the tab control is added, so the first tab is checked against
    // the control's left edge.
    const int left = bar->mapTo(tabs, QPoint()).x();
    EXPECT_EQ(left + bar->tabRect(0).left(), 0);
    EXPECT_EQ(bar->tabRect(0).width(), 200);
    EXPECT_EQ(bar->tabRect(1).width(), 200);
    // The second tab starts right after the first, on the same row.
    EXPECT_EQ(bar->tabRect(1).left(), bar->tabRect(0).right() + 1);
    EXPECT_EQ(bar->tabRect(0).top(), bar->tabRect(1).top());
}

// One key combination and the way it turns the pages: +1 forward, -1 back.
struct TabKey {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int step;
};

class FormTabKeys : public ::testing::TestWithParam<TabKey> {};

// Ctrl+Tab and Ctrl+PgDn turn to the next page, Ctrl+Shift+Tab and Ctrl+PgUp to the previous one,
// round the end, with the focus outside the tab control as well as on one of its pages.
TEST_P(FormTabKeys, TurnThePagesRoundTheEnd)
{
    const TabKey& k = GetParam();
    TestForm form;
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    auto* tabs = form.control<QTabWidget>(QStringLiteral("SSTab1"));
    // Text1 lies outside the tab control. Open1 lies on page 1 and is hidden whenever page 0 is
    // current, and then the tab bar takes the focus instead.
    for (const char* focusName : {"Text1", "Open1"}) {
        SCOPED_TRACE(focusName);
        form.setCurrentTab(QStringLiteral("SSTab1"), 1);
        for (int press = 1; press <= 3; ++press) {
            QWidget* focused = form.item(QString::fromLatin1(focusName));
            if (!focused->isVisible())
                focused = tabs->tabBar();
            focused->setFocus(Qt::TabFocusReason);
            ASSERT_EQ(QApplication::focusWidget(), focused);
            QTest::keyClick(focused, k.key, k.modifiers);
            // From page 1 with two pages, the index after each press is (1 + press*step) mod 2.
            // The +2 and second % 2 keep it non-negative, because in C++ -1 % 2 is -1: for step
            // -1, press 2 gives (-1 % 2 + 2) % 2 = 1.
            EXPECT_EQ(tabs->currentIndex(), ((1 + press * k.step) % 2 + 2) % 2) << "press " << press;
        }
    }
    // Turning pages fires none of the form's named handlers.
    EXPECT_TRUE(form.log.empty());
}

INSTANTIATE_TEST_SUITE_P(Keys, FormTabKeys,
                         ::testing::Values(TabKey{"CtrlTab", Qt::Key_Tab, Qt::ControlModifier, 1},
                                           TabKey{"CtrlShiftTab", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, -1},
                                           TabKey{"CtrlPageDown", Qt::Key_PageDown, Qt::ControlModifier, 1},
                                           TabKey{"CtrlPageUp", Qt::Key_PageUp, Qt::ControlModifier, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
