// The three programs' windows as the accessibility interface shows them: each edit and IP address
// control named by the label beside it in the template, the main windows in the window role with their
// titles, and check boxes toggled through the interface doing what a click does.
#include "console/demoDlg.h"
#include "resources/demo_templates.h"
#include "iopanel/panelform.h"
#include "workbench/tessivo.h"
#include "resources/tessivo_main.h"
#include "workbench/workbenchdlg.h"

#include "platform/ui/ipaddress.h"
#include "platform/ui/messagebox.h"
#include "tests/support/messageboxes.h"
#include "tests/support/wait.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// Asks Qt for the widget's accessibility interface and returns its Name text. When there is no
// interface it returns the marker "(no interface)", so the comparison fails with a readable value
// and no null pointer is used.
QString accessibleName(QWidget* w)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    return iface ? iface->text(QAccessible::Name) : QStringLiteral("(no interface)");
}

// Pairs a control id with the accessible name its label should give it. The name is UTF-8 and is
// turned into a QString with fromUtf8 at the comparison.
struct Named {
    int id;
    const char* name;
};

// Each listed console control must take the text of its label, and each octet field adds " octet
// N" to it. The octet ids (1000, 1001, 1013, 1003) are not in numeric order, so the list follows
// the field order, not the id order.
TEST(ProgramNames, TheConsolesFieldsCarryTheirLabels)
{
    CConsoleDlg dlg;
    const std::vector<Named> expected = {
        {1000, "IP Address octet 1"}, {1001, "IP Address octet 2"}, {1013, "IP Address octet 3"},
        {1003, "IP Address octet 4"}, {1020, "Port"},               {1006, "Send data"},
        {1027, "time gap"},           {1007, "Receive data"},       {1035, "Local IP"},
        {1026, "IP addr. octet 1"},   {1029, "IP addr. octet 2"},   {1030, "IP addr. octet 3"},
        {1031, "IP addr. octet 4"},   {1036, "MAC Addr."},
    };
    for (const Named& n : expected) {
        // Streaming n.id into the failure message shows which control had the wrong name.
        EXPECT_EQ(accessibleName(dlg.item(n.id)), QString::fromUtf8(n.name)) << n.id;
        // A dialog control's description is its template id in decimal, so control 1020 reads
        // "1020".
        EXPECT_EQ(dlg.item(n.id)->accessibleDescription(), QString::number(n.id));
    }
    // Buttons and check boxes read their own text.
    EXPECT_EQ(accessibleName(dlg.item(1037)), QStringLiteral("HEX"));
}

// Workbench controls are looked up by their tessivo ids. Each of the two address controls must
// also name its four octet editors after its own label.
TEST(ProgramNames, TheWorkbenchsFieldsCarryTheirLabels)
{
    CWorkbenchDlg dlg;
    using namespace tessivo;
    const std::vector<Named> expected = {
        {IdLocalAddress, "Local IP"}, {IdLocalPort, "Local port"}, {IdRemoteAddress, "IP"},
        {IdRemotePort, "Port"},       {IdSendData, "Send data"},   {IdReceived, "Receive data"},
    };
    for (const Named& n : expected)
        EXPECT_EQ(accessibleName(dlg.item(n.id)), QString::fromUtf8(n.name)) << n.id;
    // control<ui::IpAddressEdit> returns the typed control, and its field(0) to field(3) are the
    // octet editors checked below.
    auto* local = dlg.control<ui::IpAddressEdit>(IdLocalAddress);
    auto* remote = dlg.control<ui::IpAddressEdit>(IdRemoteAddress);
    for (int i = 0; i < 4; ++i) {
        // The names count from 1, so i = 0 gives "Local IP octet 1" and "IP octet 1".
        EXPECT_EQ(accessibleName(local->field(i)), QStringLiteral("Local IP octet %1").arg(i + 1));
        EXPECT_EQ(accessibleName(remote->field(i)), QStringLiteral("IP octet %1").arg(i + 1));
    }
    EXPECT_EQ(accessibleName(dlg.item(IdBlocking)), QStringLiteral("Blocking"));
}

// Panel controls are found by their form name, not by a number, and the four address boxes must
// each get a distinct octet name.
TEST(ProgramNames, ThePanelsAddressBoxesAreToldApart)
{
    iopanel::PanelForm form;
    // Turns a UTF-8 form name into a QString, looks up the item and reads its accessible name.
    const auto name = [&](const char* control) { return accessibleName(form.item(QString::fromUtf8(control))); };
    EXPECT_EQ(name("Text1"), QStringLiteral("IP octet 1"));
    EXPECT_EQ(name("Text2"), QStringLiteral("IP octet 2"));
    EXPECT_EQ(name("Text3"), QStringLiteral("IP octet 3"));
    EXPECT_EQ(name("Text4"), QStringLiteral("IP octet 4"));
    EXPECT_EQ(name("Text5"), QStringLiteral("Port"));
    EXPECT_EQ(name("Text6"), QStringLiteral("Alarm Message"));
    EXPECT_EQ(name("IN1"), QStringLiteral("IN-1"));
    EXPECT_EQ(name("IN12"), QStringLiteral("IN-12"));
    EXPECT_EQ(name("OUT6"), QStringLiteral("OUT-6"));
    // On the panel form the description is the control's form name, while on the dialogs above it
    // is the decimal id.
    EXPECT_EQ(form.item(QStringLiteral("Text5"))->accessibleDescription(), QStringLiteral("Text5"));
}

// All three main windows must report the Window role, with the accessible name equal to the window
// title.
TEST(ProgramWindows, EachMainWindowIsAWindowWithItsTitle)
{
    CConsoleDlg demo;
    CWorkbenchDlg tessivo;
    iopanel::PanelForm panel;
    const std::vector<std::pair<QWidget*, QString>> windows = {
        {&demo, QStringLiteral("Tarnex DEMO")},
        {&tessivo, QStringLiteral("Tessivo")},
        {&panel, QStringLiteral("Tarnex IO Control")},
    };
    for (const auto& [window, title] : windows) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(window);
        // ASSERT_NE ends the test when there is no interface, so role() is never called through a
        // null pointer.
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), QAccessible::Window) << title.toStdString();
        EXPECT_EQ(iface->text(QAccessible::Name), title);
    }
}

// ---------------------------------------------------------------------------------------------
// Check boxes toggled through the accessibility interface.

void toggle(QWidget* w)
{
    // An ASSERT inside this void helper returns only from the helper. The calling test then goes
    // on and fails at its own checks.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    ASSERT_NE(iface, nullptr);
    ASSERT_NE(iface->actionInterface(), nullptr);
    // Runs the standard toggle action by name, which is the path a screen reader takes instead of
    // a mouse click.
    iface->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
}

// The recorder is a member, so it exists for the whole test body and collects every message box
// the dialogs raise. Tests read it back with size(), empty() and indexing.
class ProgramToggles : public ::testing::Test {
protected:
    testsupport::MessageBoxRecorder boxes;
};

TEST_F(ProgramToggles, BlockingWithoutASocketReportsItCannotIoctl)
{
    ui::setProgramName(QStringLiteral("tessivo"));
    CWorkbenchDlg dlg;
    dlg.Create();
    toggle(dlg.item(tessivo::IdBlocking));
    // ASSERT_EQ stops the test before boxes[0] is read if no box, or more than one, was recorded.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Can't IOCtl to socket"));
    EXPECT_EQ(boxes[0].text, QStringLiteral("The descriptor is not a socket."));
    // The box reports the failed ioctl, yet the check box still stays set.
    EXPECT_TRUE(dlg.isChecked(tessivo::IdBlocking));
}

TEST_F(ProgramToggles, TheRawViewToggleOpensAndClosesTheView)
{
    CWorkbenchDlg dlg;
    dlg.Create();
    // The first toggle must create the raw view and show it.
    toggle(dlg.item(tessivo::IdRawView));
    ASSERT_NE(dlg.rawView(), nullptr);
    EXPECT_TRUE(dlg.rawView()->isVisible());
    toggle(dlg.item(tessivo::IdRawView));
    // Either outcome of the second toggle passes, the view pointer cleared or the view hidden.
    // waitUntil keeps checking until the condition holds or the 2000 limit passes.
    EXPECT_TRUE(testsupport::waitUntil([&] { return !dlg.rawView() || !dlg.rawView()->isVisible(); }, 2000));
}

TEST_F(ProgramToggles, TheConsolesHexBoxStartsAFreshDisplay)
{
    ui::setProgramName(QStringLiteral("demo"));
    CConsoleDlg dlg;
    dlg.Create();
    // Filling the receive box first makes its clearing by the HEX toggle visible in the check
    // below.
    dlg.setText(demo_res::IDC_RECEIVE, QStringLiteral("F0 F0 00 02"));
    toggle(dlg.item(demo_res::IDC_HEX));
    EXPECT_TRUE(dlg.isChecked(demo_res::IDC_HEX));
    EXPECT_EQ(dlg.text(demo_res::IDC_RECEIVE), QString());
    // A HEX toggle raises no message box, unlike the Blocking toggle above.
    EXPECT_TRUE(boxes.empty());
}

} // namespace
