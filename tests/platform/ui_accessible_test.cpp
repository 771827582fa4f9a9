// What the accessibility interface reports of and does with our windows: check boxes, push-like check
// boxes and radio buttons toggled or pressed that way are clicked; edits and IP address controls carry
// the label beside them as name; main windows report the window role with their title.
#include "platform/ui/dialog.h"
#include "platform/ui/form.h"
#include "platform/ui/ipaddress.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// ---------------------------------------------------------------------------------------------
// Actions

constexpr ui::ControlTemplate kButtons[] = {
    {1000, ui::Kind::AutoCheckBox, "Check", 10, 10, 50, 10},
    {1001, ui::Kind::PushLikeCheckBox, "Blocking", 10, 30, 50, 14},
    {1002, ui::Kind::AutoRadio, "TCP", 10, 50, 40, 10},
    {1003, ui::Kind::AutoRadio, "UDP", 60, 50, 40, 10},
    {1004, ui::Kind::PushButton, "Press", 10, 70, 50, 14},
};
// Dialog 901, captioned "Buttons", with the five button controls above.
constexpr ui::DialogTemplate kButtonsTemplate{901, "Buttons", 120, 90, "MS Sans Serif", 8,
                                              ui::DsSysMenu | ui::DsModalFrame | ui::DsCaption, kButtons};

// Clicks on 1000, 1001, 1003 and 1004 are bound, and 1002 has no handler. Each handler reads the
// checked state when it runs, so the log shows the state after the click.
class ButtonsDlg : public ui::Dialog {
public:
    explicit ButtonsDlg(QWidget* owner = nullptr)
        : ui::Dialog(kButtonsTemplate, owner)
    {
        on(1000, ui::Event::Clicked, &ButtonsDlg::OnCheck);
        on(1001, ui::Event::Clicked, &ButtonsDlg::OnBlocking);
        on(1003, ui::Event::Clicked, &ButtonsDlg::OnUdp);
        on(1004, ui::Event::Clicked, &ButtonsDlg::OnPress);
    }
    std::vector<QString> log;

private:
    // The bool converts to an integer argument, which the cases expect as "1" or "0".
    void OnCheck() { log.push_back(QStringLiteral("check %1").arg(isChecked(1000))); }
    void OnBlocking() { log.push_back(QStringLiteral("blocking %1").arg(isChecked(1001))); }
    void OnUdp() { log.push_back(QStringLiteral("udp %1").arg(isChecked(1003))); }
    void OnPress() { log.push_back(QStringLiteral("press")); }
};

// Uses EXPECT rather than ASSERT because gtest's ASSERT needs a void function. A null result
// therefore returns to the caller, which checks it.
QAccessibleInterface* accessible(QWidget* w)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    EXPECT_NE(iface, nullptr);
    return iface;
}

// Checks that the action is listed before invoking it, so an unsupported action fails with its
// name instead of doing nothing.
void doAction(QWidget* w, const QString& action)
{
    QAccessibleInterface* iface = accessible(w);
    ASSERT_NE(iface, nullptr);
    QAccessibleActionInterface* actions = iface->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(action)) << action.toStdString();
    actions->doAction(action);
}

struct ActionCase {
    int id;
    const char* action; // QAccessibleActionInterface's name
    const char* first;  // the handler's record after one action
    const char* second; // and after a second one
};

void PrintTo(const ActionCase& c, std::ostream* os) { *os << c.id << " " << c.action; }

class AccessibleAction : public ::testing::TestWithParam<ActionCase> {};

// Create builds the child controls that item(id) returns. Two actions in a row show whether a
// second one undoes the first.
TEST_P(AccessibleAction, IsAClick)
{
    ButtonsDlg dlg;
    dlg.Create();
    QWidget* w = dlg.item(GetParam().id);
    // "toggle" selects the toggle action, and any other name selects press.
    const QString action = GetParam().action == std::string("toggle") ? QAccessibleActionInterface::toggleAction()
                                                                      : QAccessibleActionInterface::pressAction();
    doAction(w, action);
    doAction(w, action);
    EXPECT_EQ(dlg.log, (std::vector<QString>{QString::fromUtf8(GetParam().first), QString::fromUtf8(GetParam().second)}));
}

// For both check boxes, toggle and press each act as a click, so two actions log 1 and then 0. The
// push button logs "press" twice.
INSTANTIATE_TEST_SUITE_P(Buttons, AccessibleAction,
                         ::testing::Values(ActionCase{1000, "toggle", "check 1", "check 0"},
                                           ActionCase{1000, "press", "check 1", "check 0"},
                                           ActionCase{1001, "toggle", "blocking 1", "blocking 0"},
                                           ActionCase{1001, "press", "blocking 1", "blocking 0"},
                                           ActionCase{1004, "press", "press", "press"},
                                           // A radio button is chosen by a click and stays chosen.
                                           ActionCase{1003, "toggle", "udp 1", "udp 1"}));

// setCheck runs before the states are read. A push-like check box still reports the CheckBox role
// and is checkable. Description carries the control id as decimal text.
TEST(AccessibleButtons, ReportTheirKindStateAndText)
{
    ButtonsDlg dlg;
    dlg.Create();
    dlg.setCheck(1001, true);
    QAccessibleInterface* box = accessible(dlg.item(1000));
    QAccessibleInterface* pushLike = accessible(dlg.item(1001));
    QAccessibleInterface* radio = accessible(dlg.item(1002));
    ASSERT_TRUE(box && pushLike && radio);
    EXPECT_EQ(box->role(), QAccessible::CheckBox);
    EXPECT_EQ(pushLike->role(), QAccessible::CheckBox);
    EXPECT_EQ(radio->role(), QAccessible::RadioButton);
    EXPECT_TRUE(pushLike->state().checkable);
    EXPECT_TRUE(pushLike->state().checked);
    EXPECT_FALSE(box->state().checked);
    EXPECT_EQ(pushLike->text(QAccessible::Name), QStringLiteral("Blocking"));
    EXPECT_EQ(pushLike->text(QAccessible::Description), QStringLiteral("1001"));
    QAccessibleInterface* press = accessible(dlg.item(1004));
    ASSERT_NE(press, nullptr);
    EXPECT_EQ(press->role(), QAccessible::Button);
    EXPECT_FALSE(press->state().checkable);
}

// Toggling a disabled box through the interface neither runs its handler nor checks it.
TEST(AccessibleButtons, ADisabledBoxDoesNothing)
{
    ButtonsDlg dlg;
    dlg.Create();
    dlg.enable(1000, false);
    accessible(dlg.item(1000))->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(dlg.log.empty());
    EXPECT_FALSE(dlg.isChecked(1000));
}

// Neither dialog is Created. An unowned dialog reports Window and an owned one Dialog, and both
// take their name from the caption.
TEST(AccessibleWindows, AMainWindowReportsTheWindowRoleAndItsTitle)
{
    ButtonsDlg main;
    ButtonsDlg owned(&main);
    QAccessibleInterface* top = accessible(&main);
    QAccessibleInterface* child = accessible(&owned);
    ASSERT_TRUE(top && child);
    EXPECT_EQ(top->role(), QAccessible::Window);
    EXPECT_EQ(top->text(QAccessible::Name), QStringLiteral("Buttons"));
    // A dialog that another window owns stays a dialog.
    EXPECT_EQ(child->role(), QAccessible::Dialog);
    EXPECT_EQ(child->text(QAccessible::Name), QStringLiteral("Buttons"));
}

// ---------------------------------------------------------------------------------------------
// Names from labels

constexpr ui::ControlTemplate kFields[] = {
    // An address in four edits under its label, then a port under its own.
    {1000, ui::Kind::Edit, "", 8, 26, 28, 14},
    {1001, ui::Kind::Edit, "", 37, 26, 28, 14},
    {1002, ui::Kind::Edit, "", 66, 26, 25, 14},
    {1003, ui::Kind::Edit, "", 92, 25, 28, 14},
    {ui::kStatic, ui::Kind::Label, "IP Address", 48, 15, 41, 8},
    {ui::kStatic, ui::Kind::Label, "Port", 137, 14, 17, 8},
    {1004, ui::Kind::Edit, "", 125, 25, 40, 14},
    // A label of two lines to the left of a multi-line edit.
    {1005, ui::Kind::Edit, "", 28, 50, 100, 39, ui::Multiline},
    {ui::kStatic, ui::Kind::Label, "Send", 7, 58, 17, 8},
    {ui::kStatic, ui::Kind::Label, "data", 7, 74, 17, 8},
    // An IP address control beside its label, which comes last in tab order.
    {1006, ui::Kind::IpAddress, "", 57, 100, 100, 13},
    // An edit in a group box with no label of its own.
    {1007, ui::Kind::Edit, "", 16, 140, 150, 30, ui::Multiline},
    {ui::kStatic, ui::Kind::GroupBox, "Receive data", 7, 127, 170, 50},
    // An edit with no label near it and in no group box has no name.
    {1008, ui::Kind::Edit, "", 190, 160, 40, 14},
    {ui::kStatic, ui::Kind::Label, "&Local IP:", 16, 102, 30, 8},
};
// Dialog 902, captioned "Fields", holding the labelled fields above.
constexpr ui::DialogTemplate kFieldsTemplate{902, "Fields", 240, 185, "宋体", 9, ui::DsCaption, kFields};

// The four edits under "IP Address" are numbered left to right as octets. "Port" sits above its
// edit. The two labels to the left of the multi-line edit join with a blank into "Send data".
// "&Local IP:" loses its '&' and ':' to become "Local IP", and its four fields take octet numbers.
// The group box caption names the unlabelled edit inside it, and 1008 gets an empty name.
TEST(AccessibleNames, EditsAndAddressControlsCarryTheLabelBesideThem)
{
    ui::Dialog dlg(kFieldsTemplate);
    const auto name = [&](int id) { return dlg.item(id)->accessibleName(); };
    EXPECT_EQ(name(1000), QStringLiteral("IP Address octet 1"));
    EXPECT_EQ(name(1001), QStringLiteral("IP Address octet 2"));
    EXPECT_EQ(name(1002), QStringLiteral("IP Address octet 3"));
    EXPECT_EQ(name(1003), QStringLiteral("IP Address octet 4"));
    EXPECT_EQ(name(1004), QStringLiteral("Port"));
    EXPECT_EQ(name(1005), QStringLiteral("Send data"));
    EXPECT_EQ(name(1006), QStringLiteral("Local IP"));
    auto* ip = dlg.control<ui::IpAddressEdit>(1006);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ip->field(i)->accessibleName(), QStringLiteral("Local IP octet %1").arg(i + 1));
    EXPECT_EQ(name(1007), QStringLiteral("Receive data"));
    EXPECT_EQ(name(1008), QString());
    // What the accessibility interface reads: the name, and the id as description.
    QAccessibleInterface* port = accessible(dlg.item(1004));
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->text(QAccessible::Name), QStringLiteral("Port"));
    EXPECT_EQ(port->text(QAccessible::Description), QStringLiteral("1004"));
}

// Without any label, an IP address control's fields are named by octet number alone.
TEST(AccessibleNames, AnUnlabelledIpControlNamesItsFieldsByOctet)
{
    ui::IpAddressEdit ip;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ip.field(i)->accessibleName(), QStringLiteral("octet %1").arg(i + 1));
}

// The form: an address in four boxes with dots between them, then a port, all inside a frame.
constexpr ui::FormControl kFormControls[] = {
    {"Frame1", ui::FormKind::Frame, "", -1, "Setting", 120, 60, 6930, 1215},
    {"TCP", ui::FormKind::OptionButton, "Frame1", -1, "TCP", 240, 315, 855, 315, 0, 0, {}, ui::kNoColor, ui::kNoColor, true},
    {"UDP", ui::FormKind::OptionButton, "Frame1", -1, "UDP", 240, 735, 855, 315},
    {"Label1", ui::FormKind::Label, "Frame1", -1, "IP:", 1320, 375, 555, 285, ui::Right},
    {"Text1", ui::FormKind::TextBox, "Frame1", -1, "192", 1920, 285, 615, 375, ui::Centre, 3},
    {"Label2", ui::FormKind::Label, "Frame1", -1, ".", 2535, 375, 135, 285, ui::Centre},
    {"Text2", ui::FormKind::TextBox, "Frame1", -1, "168", 2670, 285, 615, 375, ui::Centre, 3},
    {"Label3", ui::FormKind::Label, "Frame1", -1, ".", 3285, 375, 135, 285, ui::Centre},
    {"Text3", ui::FormKind::TextBox, "Frame1", -1, "0", 3420, 285, 615, 375, ui::Centre, 3},
    {"Label4", ui::FormKind::Label, "Frame1", -1, ".", 4035, 375, 135, 285, ui::Centre},
    {"Text4", ui::FormKind::TextBox, "Frame1", -1, "125", 4170, 285, 615, 375, ui::Centre, 3},
    {"Label5", ui::FormKind::Label, "Frame1", -1, "Port:", 1200, 795, 675, 285, ui::Right},
    {"Text5", ui::FormKind::TextBox, "Frame1", -1, "50000", 1920, 705, 1365, 375, ui::Right},
    {"SSTab1", ui::FormKind::TabControl, "", -1, "First|Second", 120, 1380, 6930, 3000},
    {"Label6", ui::FormKind::Label, "SSTab1", 0, "IN-1:", 60, 800, 690, 285, ui::Right},
    {"IN1", ui::FormKind::TextBox, "SSTab1", 0, "", 810, 725, 1215, 345, ui::Disabled},
};
// The form template, captioned "Names", with the controls above.
constexpr ui::FormTemplate kForm{"NamesForm", "Names", 7170, 4500, 0x80FFFF, {"MS Sans Serif", 9.75, true}, kFormControls};

// Binds a click handler to the UDP option only.
class NamesForm : public ui::Form {
public:
    NamesForm()
        : ui::Form(kForm)
    {
        on(QStringLiteral("UDP"), ui::Event::Clicked, &NamesForm::udpClick);
    }
    std::vector<QString> log;

private:
    void udpClick() { log.push_back(QStringLiteral("udp")); }
};

// The four boxes between "." labels after "IP:" become "IP octet 1" through "IP octet 4", with the
// colon dropped. The disabled box on the tab page takes "IN-1" from its label. Description carries
// the control's name.
TEST(AccessibleNames, TheFormsAddressBoxesHaveNamesOfTheirOwn)
{
    NamesForm form;
    const auto name = [&](const char* control) { return form.item(QString::fromUtf8(control))->accessibleName(); };
    EXPECT_EQ(name("Text1"), QStringLiteral("IP octet 1"));
    EXPECT_EQ(name("Text2"), QStringLiteral("IP octet 2"));
    EXPECT_EQ(name("Text3"), QStringLiteral("IP octet 3"));
    EXPECT_EQ(name("Text4"), QStringLiteral("IP octet 4"));
    EXPECT_EQ(name("Text5"), QStringLiteral("Port"));
    EXPECT_EQ(name("IN1"), QStringLiteral("IN-1"));
    EXPECT_EQ(accessible(form.item(QStringLiteral("Text5")))->text(QAccessible::Description), QStringLiteral("Text5"));
}

// The form is shown first. Toggling UDP runs its click handler, checks UDP and clears TCP in the
// same frame. The form reports the Window role with its caption as name.
TEST(AccessibleForm, AnOptionChosenThroughTheInterfaceRunsItsClickAndTheFormIsAWindow)
{
    NamesForm form;
    form.show();
    doAction(form.item(QStringLiteral("UDP")), QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(form.log, std::vector<QString>{QStringLiteral("udp")});
    EXPECT_TRUE(form.isChecked(QStringLiteral("UDP")));
    EXPECT_FALSE(form.isChecked(QStringLiteral("TCP")));
    QAccessibleInterface* window = accessible(&form);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->role(), QAccessible::Window);
    EXPECT_EQ(window->text(QAccessible::Name), QStringLiteral("Names"));
}

} // namespace
