// The panel's window without a module: its layout and start state, the address boxes' focus steps
// and number test, and the three send buttons before any connection. No socket is opened here.
#include "tests/iopanel/iopanel_fixture.h"
#include "resources/iopanel_form.h"

#include <QGroupBox>
#include <QLabel>

#include <array>
#include <functional>
#include <string>

namespace iopaneltest {
namespace {

using iopanel::SocketState;

class PanelForm : public PanelTest {};

TEST_F(PanelForm, WindowHasItsCaptionSizeColourAndFont)
{
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Tarnex IO Control"));
    EXPECT_EQ(form->objectName(), QStringLiteral("PanelForm"));
    EXPECT_EQ(form->size(), QSize(478, 448));
    EXPECT_EQ(form->palette().color(QPalette::Window), QColor(128, 255, 255));
    EXPECT_EQ(form->font().pixelSize(), 13); // 9.75 points at 96 dots per inch
    EXPECT_TRUE(form->font().bold());
    EXPECT_FALSE(form->windowIcon().isNull());

    auto* setting = form->control<QGroupBox>(ctl::Frame1);
    EXPECT_EQ(setting->title(), QStringLiteral("Setting"));
    EXPECT_EQ(setting->palette().color(QPalette::Window), QColor(128, 255, 255));
    EXPECT_EQ(button(ctl::Command1)->palette().color(QPalette::Button), QColor(128, 255, 255));
    for (const char* name : ctl::kAddressBoxes) {
        SCOPED_TRACE(name);
        EXPECT_EQ(edit(name)->font().pixelSize(), 15); // Arial 11.25 points
        EXPECT_TRUE(edit(name)->font().bold());
        EXPECT_EQ(edit(name)->maxLength(), 3);
        EXPECT_TRUE(edit(name)->alignment() & Qt::AlignHCenter);
    }
    EXPECT_EQ(option(ctl::TCP)->font().pixelSize(), 11); // 8.25 points
    EXPECT_TRUE(option(ctl::TCP)->font().bold());
    EXPECT_TRUE(edit(ctl::Text5)->alignment() & Qt::AlignRight);
    auto* hint = form->control<QLabel>(ctl::Label31);
    EXPECT_EQ(hint->text(), QStringLiteral("(In 63 Words)"));
    EXPECT_EQ(hint->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    EXPECT_TRUE(hint->alignment() & Qt::AlignRight);
}

TEST_F(PanelForm, StartsWithTcpChosenTheDefaultsAndBothSocketsClosed)
{
    EXPECT_TRUE(option(ctl::TCP)->isChecked());
    EXPECT_FALSE(option(ctl::UDP)->isChecked());
    EXPECT_EQ(text(ctl::Text1), QStringLiteral("192"));
    EXPECT_EQ(text(ctl::Text2), QStringLiteral("168"));
    EXPECT_EQ(text(ctl::Text3), QStringLiteral("0"));
    EXPECT_EQ(text(ctl::Text4), QStringLiteral("125"));
    EXPECT_EQ(text(ctl::Text5), QStringLiteral("50000"));
    EXPECT_EQ(button(ctl::Command1)->text(), QStringLiteral("Connect"));

    EXPECT_EQ(tabs()->count(), 3);
    EXPECT_EQ(tabs()->tabText(0), QStringLiteral("Digital I/O state"));
    EXPECT_EQ(tabs()->tabText(1), QStringLiteral("Trigger Digital I/O"));
    EXPECT_EQ(tabs()->tabText(2), QStringLiteral("E-mail Alarm Trigger"));
    EXPECT_EQ(tabs()->currentIndex(), 0);

    for (const QString& shown : displayTexts())
        EXPECT_TRUE(shown.isEmpty());
    for (int n = 1; n <= 12; ++n)
        EXPECT_FALSE(form->item(ctl::kInputBoxes[n - 1])->isEnabled());
    for (int n = 1; n <= 6; ++n)
        EXPECT_FALSE(form->item(ctl::kOutputBoxes[n - 1])->isEnabled());

    for (const char* name : ctl::kShortOptions)
        EXPECT_TRUE(option(name)->isChecked()) << name;
    for (const char* name : ctl::kOpenOptions)
        EXPECT_FALSE(option(name)->isChecked()) << name;
    EXPECT_EQ(button(ctl::Command2)->text(), QStringLiteral("Sent"));
    EXPECT_EQ(button(ctl::Command4)->text(), QStringLiteral("Modify"));
    EXPECT_EQ(button(ctl::Command3)->text(), QStringLiteral("Sent"));
    EXPECT_TRUE(text(ctl::Text6).isEmpty());
    EXPECT_EQ(edit(ctl::Text6)->maxLength(), 64);
    EXPECT_TRUE(edit(ctl::Text6)->alignment() & Qt::AlignHCenter);

    EXPECT_EQ(form->winsock1().objectName(), QString::fromLatin1(ctl::Winsock1));
    EXPECT_EQ(form->winsock1().protocol(), iopanel::Winsock::Protocol::Tcp);
    EXPECT_EQ(form->winsock2().objectName(), QString::fromLatin1(ctl::Winsock2));
    EXPECT_EQ(form->winsock2().protocol(), iopanel::Winsock::Protocol::Udp);
    EXPECT_EQ(form->winsock1().state(), SocketState::Closed);
    EXPECT_EQ(form->winsock2().state(), SocketState::Closed);
    // Form start gives Winsock1 the address and port of the boxes; nothing is connected.
    EXPECT_EQ(form->winsock1().remoteHost(), QStringLiteral("192.168.0.125"));
    EXPECT_EQ(form->winsock1().remotePort(), 50000);
    EXPECT_FALSE(form->receiveBuffer().position().has_value());
    EXPECT_TRUE(boxes.empty());
}

// The one place where the control names are written out as the module's documentation names them:
// the names that the form, its tests and the benchmark use must be these, each on a control of the
// right kind whose accessible description is its name.
TEST_F(PanelForm, EveryNamedControlIsThereWithItsNameAsDescription)
{
    struct Named {
        const char* constant;
        const char* documented;
        const char* kind; // Qt class
    };
    std::vector<Named> names = {
        {ctl::TCP, "TCP", "QRadioButton"},         {ctl::UDP, "UDP", "QRadioButton"},
        {ctl::Text1, "Text1", "QLineEdit"},        {ctl::Text2, "Text2", "QLineEdit"},
        {ctl::Text3, "Text3", "QLineEdit"},        {ctl::Text4, "Text4", "QLineEdit"},
        {ctl::Text5, "Text5", "QLineEdit"},        {ctl::Text6, "Text6", "QLineEdit"},
        {ctl::Command1, "Command1", "QPushButton"}, {ctl::Command2, "Command2", "QPushButton"},
        {ctl::Command3, "Command3", "QPushButton"}, {ctl::Command4, "Command4", "QPushButton"},
        {ctl::SSTab1, "SSTab1", "QTabWidget"},     {ctl::Frame1, "Frame1", "QGroupBox"},
        {ctl::Frame2, "Frame2", "QGroupBox"},      {ctl::Frame3, "Frame3", "QGroupBox"},
        {ctl::Label31, "Label31", "QLabel"},
    };
    const char* open[] = {"Open1", "Open2", "Open4", "Open6", "Open8", "Open10"};
    const char* shortName[] = {"Short1", "Short2", "Short3", "Short5", "Short7", "Short9"};
    for (std::size_t n = 0; n < 6; ++n) {
        names.push_back({ctl::kOpenOptions[n], open[n], "QRadioButton"});
        names.push_back({ctl::kShortOptions[n], shortName[n], "QRadioButton"});
    }
    std::vector<std::string> documented; // built apart from the constants: IN1 to IN12, OUT1 to OUT6
    for (int n = 1; n <= 12; ++n)
        documented.push_back("IN" + std::to_string(n));
    for (int n = 1; n <= 6; ++n)
        documented.push_back("OUT" + std::to_string(n));
    for (std::size_t n = 0; n < 12; ++n)
        names.push_back({ctl::kInputBoxes[n], documented[n].c_str(), "QLineEdit"});
    for (std::size_t n = 0; n < 6; ++n)
        names.push_back({ctl::kOutputBoxes[n], documented[12 + n].c_str(), "QLineEdit"});
    EXPECT_EQ(ctl::kAddressBoxes, (std::array<const char*, 4>{ctl::Text1, ctl::Text2, ctl::Text3, ctl::Text4}));

    for (const Named& n : names) {
        SCOPED_TRACE(n.documented);
        EXPECT_STREQ(n.constant, n.documented);
        QWidget* w = form->findChild<QWidget*>(QString::fromLatin1(n.documented));
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->inherits(n.kind)) << w->metaObject()->className();
        EXPECT_EQ(w->accessibleDescription(), QString::fromLatin1(n.documented));
    }
    EXPECT_STREQ(ctl::Winsock1, "Winsock1");
    EXPECT_STREQ(ctl::Winsock2, "Winsock2");
}

// Captions of the labels, in the order of the form: what a user reads.
TEST_F(PanelForm, LabelsReadAsOnTheModule)
{
    QStringList captions;
    for (const ui::FormControl& c : iopanel_res::kPanelForm.controls)
        if (c.kind == ui::FormKind::Label)
            captions << QString::fromUtf8(c.caption);
    EXPECT_EQ(captions,
              QStringList({"IP:", ".", ".", ".", "Port:", "IN-1:", "IN-2:", "IN-3:", "IN-4:", "IN-5:", "IN-6:",
                           "IN-7:", "IN-8:", "IN-9:", "IN-10:", "IN-11:", "IN-12:", "OUT-1:", "OUT-2:", "OUT-3:",
                           "OUT-4:", "OUT-5:", "OUT-6:", "OUT-1", "OUT-2", "OUT-3", "OUT-4", "OUT-5", "OUT-6",
                           "Alarm Message:", "(In 63 Words)"}));
    EXPECT_EQ(form->text(ctl::Frame2), QStringLiteral("IN"));
    EXPECT_EQ(form->text(ctl::Frame3), QStringLiteral("OUT"));
}

// A tidy form: every control lies inside its container and no two neighbours overlap.
TEST_F(PanelForm, ControlsStayInsideTheirContainersAndDoNotOverlap)
{
    std::vector<QWidget*> named;
    for (const ui::FormControl& c : iopanel_res::kPanelForm.controls)
        named.push_back(form->item(QString::fromUtf8(c.name)));
    for (QWidget* w : named) {
        SCOPED_TRACE(w->objectName().toStdString());
        EXPECT_TRUE(w->parentWidget()->rect().contains(w->geometry()))
            << "at " << w->geometry().x() << "," << w->geometry().y() << " size " << w->width() << "x" << w->height()
            << " in " << w->parentWidget()->width() << "x" << w->parentWidget()->height();
    }
    for (std::size_t i = 0; i < named.size(); ++i) {
        for (std::size_t j = i + 1; j < named.size(); ++j) {
            if (named[i]->parentWidget() == named[j]->parentWidget()) {
                EXPECT_FALSE(named[i]->geometry().intersects(named[j]->geometry()))
                    << named[i]->objectName().toStdString() << " overlaps " << named[j]->objectName().toStdString();
            }
        }
    }
}

// The layout's rows: inputs 1 to 6 in the left column, 7 to 12 in the right, outputs in one column
// beside them; the Connect button on the first row at the right.
TEST_F(PanelForm, DisplayBoxesStandInTheirColumns)
{
    for (int n = 1; n <= 6; ++n) {
        QWidget* left = form->item(ctl::kInputBoxes[n - 1]);
        QWidget* right = form->item(ctl::kInputBoxes[n + 5]);
        QWidget* out = form->item(ctl::kOutputBoxes[n - 1]);
        EXPECT_EQ(left->y(), right->y());
        EXPECT_LT(left->x(), right->x());
        EXPECT_EQ(left->mapTo(form.get(), QPoint()).y(), out->mapTo(form.get(), QPoint()).y());
        EXPECT_LT(right->mapTo(form.get(), QPoint()).x(), out->mapTo(form.get(), QPoint()).x());
        if (n > 1) {
            EXPECT_GT(left->y(), form->item(ctl::kInputBoxes[n - 2])->y());
        }
    }
    EXPECT_EQ(option(ctl::TCP)->y() < option(ctl::UDP)->y(), true);
    EXPECT_GT(button(ctl::Command1)->x(), edit(ctl::Text4)->x());
    EXPECT_LT(edit(ctl::Text1)->x(), edit(ctl::Text2)->x());
    // The tab pages' contents are measured from the tab control's own corner, tab strip included.
    EXPECT_EQ(form->item(ctl::Frame2)->mapTo(tabs(), QPoint()), QPoint(8, 36));
}

// The tab strip as the form was drawn: three tabs in one row, each a third of the control's width
// (6930 twips, 462 pixels), together spanning it.
TEST_F(PanelForm, TheThreeTabsShareTheControlsWidthEqually)
{
    QTabBar* bar = tabs()->tabBar();
    ASSERT_EQ(bar->count(), 3);
    EXPECT_EQ(tabs()->width(), 462);
    const int left = bar->mapTo(tabs(), QPoint()).x();
    EXPECT_EQ(left + bar->tabRect(0).left(), 0);
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        EXPECT_EQ(bar->tabRect(page).width(), 154);
        EXPECT_EQ(bar->tabRect(page).top(), bar->tabRect(0).top());
        EXPECT_EQ(bar->tabText(page), tabs()->tabText(page)); // the whole caption, not cut
    }
    EXPECT_EQ(left + bar->tabRect(2).right() + 1, 462);
    // The strip keeps its place on every page.
    showTab(iopanel_res::kAlarmPage);
    EXPECT_EQ(bar->tabRect(2).width(), 154);
    EXPECT_EQ(left + bar->tabRect(2).right() + 1, 462);
}

struct TabKey {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    std::vector<int> pages; // the page after each press, from the first
};

class TabKeyTest : public PanelTest, public ::testing::WithParamInterface<TabKey> {};

// The tab control's keys turn the pages, round the end, wherever the focus is in the window: in the
// settings, on the strip itself, or on a control of a page.
TEST_P(TabKeyTest, TurnsThePagesFromAnywhereInTheWindow)
{
    const TabKey& k = GetParam();
    auto focusOnPage = [this] {
        // A control of the page shown, or the strip when the page has nothing that takes the focus.
        if (tabs()->currentIndex() == iopanel_res::kAlarmPage)
            return static_cast<QWidget*>(edit(ctl::Text6));
        if (tabs()->currentIndex() == iopanel_res::kTriggerPage)
            return static_cast<QWidget*>(option(ctl::kOpenOptions[0]));
        return static_cast<QWidget*>(button(ctl::Command2));
    };
    const std::vector<std::function<QWidget*()>> startingPoints = {
        [this] { return static_cast<QWidget*>(edit(ctl::Text1)); },
        [this] { return static_cast<QWidget*>(tabs()->tabBar()); },
        focusOnPage,
    };
    for (std::size_t from = 0; from < startingPoints.size(); ++from) {
        SCOPED_TRACE(from);
        showTab(iopanel_res::kStatePage);
        for (int page : k.pages) {
            QWidget* focused = startingPoints[from]();
            focused->setFocus(Qt::TabFocusReason);
            ASSERT_EQ(QApplication::focusWidget(), focused);
            QTest::keyClick(focused, k.key, k.modifiers);
            EXPECT_EQ(tabs()->currentIndex(), page);
        }
    }
    EXPECT_TRUE(boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, TabKeyTest,
    ::testing::Values(TabKey{"CtrlTab", Qt::Key_Tab, Qt::ControlModifier, {1, 2, 0}},
                      TabKey{"CtrlShiftTab", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, {2, 1, 0}},
                      TabKey{"CtrlPageDown", Qt::Key_PageDown, Qt::ControlModifier, {1, 2, 0}},
                      TabKey{"CtrlPageUp", Qt::Key_PageUp, Qt::ControlModifier, {2, 1, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PanelForm, ThirdCharacterMovesTheFocusOnExceptInTheLastAddressBox)
{
    const std::vector<std::pair<const char*, const char*>> steps = {{ctl::Text1, ctl::Text2}, {ctl::Text2, ctl::Text3}, {ctl::Text3, ctl::Text4}};
    for (const auto& [from, to] : steps) {
        SCOPED_TRACE(from);
        typeInto(from, QStringLiteral("10"));
        EXPECT_EQ(QApplication::focusWidget(), edit(from));
        QTest::keyClicks(edit(from), QStringLiteral("1"));
        EXPECT_EQ(text(from), QStringLiteral("101"));
        EXPECT_EQ(QApplication::focusWidget(), edit(to));
    }
    typeInto(ctl::Text4, QStringLiteral("254"));
    EXPECT_EQ(QApplication::focusWidget(), edit(ctl::Text4));
    // A fourth character does not fit.
    QTest::keyClicks(edit(ctl::Text4), QStringLiteral("9"));
    EXPECT_EQ(text(ctl::Text4), QStringLiteral("254"));
}

struct NumberCase {
    const char* typed;
    const char* kept; // what the box holds after the focus left it
};

class NumberTest : public PanelTest, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(NumberTest, LeavingAnAddressBoxEmptiesItOnlyWhenItHoldsNoNumber)
{
    const NumberCase& c = GetParam();
    for (const char* box : {ctl::Text2, ctl::Text4}) {
        SCOPED_TRACE(box);
        typeInto(box, QString::fromUtf8(c.typed));
        // Leave by clicking into the port box, as a user would.
        QTest::mouseClick(edit(ctl::Text5), Qt::LeftButton);
        EXPECT_NE(QApplication::focusWidget(), edit(box));
        EXPECT_EQ(text(box), QString::fromUtf8(c.kept));
    }
    EXPECT_TRUE(boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Typed, NumberTest,
                         ::testing::Values(NumberCase{"ab", ""}, NumberCase{"999", "999"}, NumberCase{"", ""},
                                           NumberCase{"300", "300"}, NumberCase{"-1", "-1"}, NumberCase{"1.5", "1.5"},
                                           NumberCase{"+7", "+7"}, NumberCase{"1e2", "1e2"}, NumberCase{".5", ".5"},
                                           NumberCase{"5.", "5."}, NumberCase{" 12", " 12"}, NumberCase{"1,0", ""},
                                           NumberCase{"1 2", ""}, NumberCase{"0x1", ""}, NumberCase{"inf", ""},
                                           NumberCase{"e5", ""}, NumberCase{"-", ""}, NumberCase{".", ""},
                                           NumberCase{"12a", ""}, NumberCase{"١٢", ""}, NumberCase{"½", ""}));

TEST_F(PanelForm, AnotherWindowTakingTheFocusIsNotLeavingTheBox)
{
    typeInto(ctl::Text2, QStringLiteral("ab"));
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_EQ(text(ctl::Text2), QStringLiteral("ab"));
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    EXPECT_EQ(QApplication::focusWidget(), edit(ctl::Text2));
    QTest::mouseClick(edit(ctl::Text5), Qt::LeftButton);
    EXPECT_TRUE(text(ctl::Text2).isEmpty());
}

struct SendCase {
    const char* name;
    int page;
    const char* button;
    const char* message;
};

class SendWithoutConnection : public PanelTest, public ::testing::WithParamInterface<SendCase> {};

TEST_P(SendWithoutConnection, ShowsThePrefixWithStateZeroAndSendsNothing)
{
    const SendCase& c = GetParam();
    showTab(c.page);
    click(c.button);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QString::fromLatin1(c.message));
    EXPECT_EQ(boxes[0].caption, QStringLiteral("iopanel"));
    EXPECT_EQ(boxes[0].owner, form.get());
    EXPECT_EQ(boxes[0].icon, ui::MessageIcon::None);
    // The socket was closed again and no socket was opened for the frame.
    EXPECT_EQ(form->winsock1().state(), SocketState::Closed);
    EXPECT_EQ(form->winsock1().localPort(), 0);
    EXPECT_EQ(form->winsock2().state(), SocketState::Closed);
    // The receive position was set before the socket was looked at.
    EXPECT_EQ(form->receiveBuffer().position(), std::optional<std::size_t>(1));
}

INSTANTIATE_TEST_SUITE_P(Buttons, SendWithoutConnection,
                         ::testing::Values(SendCase{"Status", iopanel_res::kStatePage, ctl::Command2, "Connect Error(0) !"},
                                           SendCase{"Modify", iopanel_res::kTriggerPage, ctl::Command4, "Connent Error(0) !"},
                                           SendCase{"Alarm", iopanel_res::kAlarmPage, ctl::Command3, "Connent Error(0) !"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PanelForm, ChoicesOfTheTriggerTabExcludeEachOtherPerOutputOnly)
{
    showTab(1);
    choose(ctl::kOpenOptions[0]);
    choose(ctl::kOpenOptions[5]);
    EXPECT_TRUE(option(ctl::kOpenOptions[0])->isChecked());
    EXPECT_FALSE(option(ctl::kShortOptions[0])->isChecked());
    EXPECT_TRUE(option(ctl::kOpenOptions[5])->isChecked());
    EXPECT_FALSE(option(ctl::kShortOptions[5])->isChecked());
    EXPECT_TRUE(option(ctl::kShortOptions[1])->isChecked());
    choose(ctl::kShortOptions[0]);
    EXPECT_FALSE(option(ctl::kOpenOptions[0])->isChecked());
    // The transport choice is not touched by the outputs.
    EXPECT_TRUE(option(ctl::TCP)->isChecked());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(PanelForm, ABadPortStopsConnectWithAMessage)
{
    for (const char* port : {"", "0", "65536", "abc", "99999999999999999999", "-5", "5 0"}) {
        SCOPED_TRACE(port);
        boxes.clear();
        typeInto(ctl::Text5, QString::fromLatin1(port));
        click(ctl::Command1);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, QStringLiteral("The port must be a whole number from 1 to 65535."));
        EXPECT_EQ(boxes[0].caption, QStringLiteral("iopanel"));
        EXPECT_EQ(form->winsock1().state(), SocketState::Closed);
        EXPECT_TRUE(button(ctl::Command1)->isEnabled());
    }
}

TEST_F(PanelForm, ClosingTheWindowClosesBothSockets)
{
    form->close();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->winsock1().state(), SocketState::Closed);
    EXPECT_EQ(form->winsock2().state(), SocketState::Closed);
}

} // namespace
} // namespace iopaneltest
