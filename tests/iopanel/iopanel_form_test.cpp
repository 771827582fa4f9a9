// The panel's window without a module: its layout and start state, the address boxes' focus steps
// and number test, and the three send buttons before any connection. No socket is opened here.
#include "iopanel_fixture.h"
#include "iopanel_form.h"

#include <QGroupBox>
#include <QLabel>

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

    auto* setting = form->control<QGroupBox>(QStringLiteral("Frame1"));
    EXPECT_EQ(setting->title(), QStringLiteral("Setting"));
    EXPECT_EQ(setting->palette().color(QPalette::Window), QColor(128, 255, 255));
    EXPECT_EQ(button("Command1")->palette().color(QPalette::Button), QColor(128, 255, 255));
    for (const char* name : {"Text1", "Text2", "Text3", "Text4"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(edit(name)->font().pixelSize(), 15); // Arial 11.25 points
        EXPECT_TRUE(edit(name)->font().bold());
        EXPECT_EQ(edit(name)->maxLength(), 3);
        EXPECT_TRUE(edit(name)->alignment() & Qt::AlignHCenter);
    }
    EXPECT_EQ(option("TCP")->font().pixelSize(), 11); // 8.25 points
    EXPECT_TRUE(option("TCP")->font().bold());
    EXPECT_TRUE(edit("Text5")->alignment() & Qt::AlignRight);
    auto* hint = form->control<QLabel>(QStringLiteral("Label31"));
    EXPECT_EQ(hint->text(), QStringLiteral("(In 63 Words)"));
    EXPECT_EQ(hint->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    EXPECT_TRUE(hint->alignment() & Qt::AlignRight);
}

TEST_F(PanelForm, StartsWithTcpChosenTheDefaultsAndBothSocketsClosed)
{
    EXPECT_TRUE(option("TCP")->isChecked());
    EXPECT_FALSE(option("UDP")->isChecked());
    EXPECT_EQ(text("Text1"), QStringLiteral("192"));
    EXPECT_EQ(text("Text2"), QStringLiteral("168"));
    EXPECT_EQ(text("Text3"), QStringLiteral("0"));
    EXPECT_EQ(text("Text4"), QStringLiteral("125"));
    EXPECT_EQ(text("Text5"), QStringLiteral("50000"));
    EXPECT_EQ(button("Command1")->text(), QStringLiteral("Connect"));

    EXPECT_EQ(tabs()->count(), 3);
    EXPECT_EQ(tabs()->tabText(0), QStringLiteral("Digital I/O state"));
    EXPECT_EQ(tabs()->tabText(1), QStringLiteral("Trigger Digital I/O"));
    EXPECT_EQ(tabs()->tabText(2), QStringLiteral("E-mail Alarm Trigger"));
    EXPECT_EQ(tabs()->currentIndex(), 0);

    for (const QString& shown : displayTexts())
        EXPECT_TRUE(shown.isEmpty());
    for (int n = 1; n <= 12; ++n)
        EXPECT_FALSE(form->item(QStringLiteral("IN%1").arg(n))->isEnabled());
    for (int n = 1; n <= 6; ++n)
        EXPECT_FALSE(form->item(QStringLiteral("OUT%1").arg(n))->isEnabled());

    for (const char* name : {"Short1", "Short2", "Short3", "Short5", "Short7", "Short9"})
        EXPECT_TRUE(option(name)->isChecked()) << name;
    for (const char* name : {"Open1", "Open2", "Open4", "Open6", "Open8", "Open10"})
        EXPECT_FALSE(option(name)->isChecked()) << name;
    EXPECT_EQ(button("Command2")->text(), QStringLiteral("Sent"));
    EXPECT_EQ(button("Command4")->text(), QStringLiteral("Modify"));
    EXPECT_EQ(button("Command3")->text(), QStringLiteral("Sent"));
    EXPECT_TRUE(text("Text6").isEmpty());
    EXPECT_EQ(edit("Text6")->maxLength(), 64);
    EXPECT_TRUE(edit("Text6")->alignment() & Qt::AlignHCenter);

    EXPECT_EQ(form->winsock1().objectName(), QStringLiteral("Winsock1"));
    EXPECT_EQ(form->winsock1().protocol(), iopanel::Winsock::Protocol::Tcp);
    EXPECT_EQ(form->winsock2().objectName(), QStringLiteral("Winsock2"));
    EXPECT_EQ(form->winsock2().protocol(), iopanel::Winsock::Protocol::Udp);
    EXPECT_EQ(form->winsock1().state(), SocketState::Closed);
    EXPECT_EQ(form->winsock2().state(), SocketState::Closed);
    // Form start gives Winsock1 the address and port of the boxes; nothing is connected.
    EXPECT_EQ(form->winsock1().remoteHost(), QStringLiteral("192.168.0.125"));
    EXPECT_EQ(form->winsock1().remotePort(), 50000);
    EXPECT_FALSE(form->receiveBuffer().position().has_value());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(PanelForm, EveryNamedControlIsThereWithItsNameAsDescription)
{
    QStringList names = {"TCP", "UDP", "Text1", "Text2", "Text3", "Text4", "Text5", "Text6", "Command1",
                         "Command2", "Command3", "Command4", "SSTab1", "Open1", "Short1", "Open2", "Short2",
                         "Open4", "Short3", "Open6", "Short5", "Open8", "Short7", "Open10", "Short9"};
    for (int n = 1; n <= 12; ++n)
        names << QStringLiteral("IN%1").arg(n);
    for (int n = 1; n <= 6; ++n)
        names << QStringLiteral("OUT%1").arg(n);
    for (const QString& name : names) {
        QWidget* w = form->findChild<QWidget*>(name);
        ASSERT_NE(w, nullptr) << name.toStdString();
        EXPECT_EQ(w->accessibleDescription(), name);
    }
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
    EXPECT_EQ(form->text(QStringLiteral("Frame2")), QStringLiteral("IN"));
    EXPECT_EQ(form->text(QStringLiteral("Frame3")), QStringLiteral("OUT"));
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
        QWidget* left = form->item(QStringLiteral("IN%1").arg(n));
        QWidget* right = form->item(QStringLiteral("IN%1").arg(n + 6));
        QWidget* out = form->item(QStringLiteral("OUT%1").arg(n));
        EXPECT_EQ(left->y(), right->y());
        EXPECT_LT(left->x(), right->x());
        EXPECT_EQ(left->mapTo(form.get(), QPoint()).y(), out->mapTo(form.get(), QPoint()).y());
        EXPECT_LT(right->mapTo(form.get(), QPoint()).x(), out->mapTo(form.get(), QPoint()).x());
        if (n > 1) {
            EXPECT_GT(left->y(), form->item(QStringLiteral("IN%1").arg(n - 1))->y());
        }
    }
    EXPECT_EQ(option("TCP")->y() < option("UDP")->y(), true);
    EXPECT_GT(button("Command1")->x(), edit("Text4")->x());
    EXPECT_LT(edit("Text1")->x(), edit("Text2")->x());
    // The tab pages' contents are measured from the tab control's own corner, tab strip included.
    EXPECT_EQ(form->item(QStringLiteral("Frame2"))->mapTo(tabs(), QPoint()), QPoint(8, 36));
}

TEST_F(PanelForm, ThirdCharacterMovesTheFocusOnExceptInTheLastAddressBox)
{
    const std::vector<std::pair<const char*, const char*>> steps = {{"Text1", "Text2"}, {"Text2", "Text3"}, {"Text3", "Text4"}};
    for (const auto& [from, to] : steps) {
        SCOPED_TRACE(from);
        typeInto(from, QStringLiteral("10"));
        EXPECT_EQ(QApplication::focusWidget(), edit(from));
        QTest::keyClicks(edit(from), QStringLiteral("1"));
        EXPECT_EQ(text(from), QStringLiteral("101"));
        EXPECT_EQ(QApplication::focusWidget(), edit(to));
    }
    typeInto("Text4", QStringLiteral("254"));
    EXPECT_EQ(QApplication::focusWidget(), edit("Text4"));
    // A fourth character does not fit.
    QTest::keyClicks(edit("Text4"), QStringLiteral("9"));
    EXPECT_EQ(text("Text4"), QStringLiteral("254"));
}

struct NumberCase {
    const char* typed;
    const char* kept; // what the box holds after the focus left it
};

class NumberTest : public PanelTest, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(NumberTest, LeavingAnAddressBoxEmptiesItOnlyWhenItHoldsNoNumber)
{
    const NumberCase& c = GetParam();
    for (const char* box : {"Text2", "Text4"}) {
        SCOPED_TRACE(box);
        typeInto(box, QString::fromUtf8(c.typed));
        // Leave by clicking into the port box, as a user would.
        QTest::mouseClick(edit("Text5"), Qt::LeftButton);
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
    typeInto("Text2", QStringLiteral("ab"));
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_EQ(text("Text2"), QStringLiteral("ab"));
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    EXPECT_EQ(QApplication::focusWidget(), edit("Text2"));
    QTest::mouseClick(edit("Text5"), Qt::LeftButton);
    EXPECT_TRUE(text("Text2").isEmpty());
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
                         ::testing::Values(SendCase{"Status", 0, "Command2", "Connect Error(0) !"},
                                           SendCase{"Modify", 1, "Command4", "Connent Error(0) !"},
                                           SendCase{"Alarm", 2, "Command3", "Connent Error(0) !"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PanelForm, ChoicesOfTheTriggerTabExcludeEachOtherPerOutputOnly)
{
    showTab(1);
    choose("Open1");
    choose("Open10");
    EXPECT_TRUE(option("Open1")->isChecked());
    EXPECT_FALSE(option("Short1")->isChecked());
    EXPECT_TRUE(option("Open10")->isChecked());
    EXPECT_FALSE(option("Short9")->isChecked());
    EXPECT_TRUE(option("Short2")->isChecked());
    choose("Short1");
    EXPECT_FALSE(option("Open1")->isChecked());
    // The transport choice is not touched by the outputs.
    EXPECT_TRUE(option("TCP")->isChecked());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(PanelForm, ABadPortStopsConnectWithAMessage)
{
    for (const char* port : {"", "0", "65536", "abc", "99999999999999999999", "-5", "5 0"}) {
        SCOPED_TRACE(port);
        boxes.clear();
        typeInto("Text5", QString::fromLatin1(port));
        click("Command1");
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, QStringLiteral("The port must be a whole number from 1 to 65535."));
        EXPECT_EQ(boxes[0].caption, QStringLiteral("iopanel"));
        EXPECT_EQ(form->winsock1().state(), SocketState::Closed);
        EXPECT_TRUE(button("Command1")->isEnabled());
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
