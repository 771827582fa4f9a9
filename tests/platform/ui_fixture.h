/*
 * Builds a test dialog from a fixed template holding one control of each kind, plus labels and an
 * exit button. The constructor sends clicks on 1004 and 1005 and text changes on 1000 into the
 * log. DoDataExchange binds octet, port, body and checked to controls 1000 to 1003, in that order,
 * each with its check. OnSysCommand records each system command before passing it on. showActive
 * creates the dialog modeless and waits until it is active, which the tests need before they look
 * at focus.
 */
#pragma once
// A small dialog of every control kind, with an event table and bound fields, for the platform's tests.
#include "platform/ui/dialog.h"
#include "platform/ui/textedit.h"

#include <QString>
#include <QTest>
#include <vector>

namespace uitest {

// Each row gives id, kind, caption, position and size in template units, then optional style
// flags; 1006 and the push buttons are bound to no field.
inline constexpr ui::ControlTemplate kControls[] = {
    {1000, ui::Kind::Edit, "", 10, 10, 40, 14, ui::Centre},
    {1001, ui::Kind::Edit, "", 60, 10, 40, 14},
    {1002, ui::Kind::Edit, "", 10, 30, 120, 40, ui::Multiline | ui::VScroll},
    {1003, ui::Kind::AutoCheckBox, "Check", 140, 10, 50, 10},
    {1004, ui::Kind::PushButton, "Press", 140, 30, 50, 14},
    {1005, ui::Kind::DefPushButton, "Default", 140, 50, 50, 14},
    {1006, ui::Kind::IpAddress, "", 10, 80, 100, 13},
    {2, ui::Kind::PushButton, "Exit", 140, 80, 50, 14},
    {ui::kStatic, ui::Kind::Label, "A label", 10, 100, 60, 8},
    {ui::kStatic, ui::Kind::GroupBox, "Group", 5, 2, 195, 95},
};
// Template id, caption, size, font and window styles, with kControls as its control list.
inline constexpr ui::DialogTemplate kTemplate{900, "Test dialog", 210, 120, "MS Sans Serif", 8,
                                              ui::DsSysMenu | ui::DsMinimizeBox | ui::DsModalFrame | ui::DsCaption,
                                              kControls};

class TestDlg : public ui::Dialog {
public:
    explicit TestDlg(const ui::DialogTemplate& t = kTemplate)
        : ui::Dialog(t)
    {
        on(1004, ui::Event::Clicked, &TestDlg::OnPress);
        on(1005, ui::Event::Clicked, &TestDlg::OnDefault);
        on(1000, ui::Event::TextChanged, &TestDlg::OnChange);
    }

    unsigned octet = 0;
    int port = 50001;
    QString body = QStringLiteral("hello");
    int checked = 0;
    std::vector<QString> log;
    // Filled only by OnSysCommand, in the order the commands arrive.
    std::vector<unsigned> sysCommands;

protected:
    // Each check follows the field it guards, so a failed parse never reaches its range check; the
    // order of the fields here is the order in which a save validates them.
    void DoDataExchange(ui::DataExchange& dx) override
    {
        dx.number(1000, octet);
        dx.range(octet, 0u, 255u);
        dx.number(1001, port);
        dx.range(port, 0, 65535);
        dx.text(1002, body);
        dx.maxChars(body, 1500);
        dx.check(1003, checked);
    }
    void OnSysCommand(unsigned id) override
    {
        sysCommands.push_back(id);
        // Forwarded so the base dialog still acts on the command after it is recorded.
        ui::Dialog::OnSysCommand(id);
    }

private:
    void OnPress() { log.push_back(QStringLiteral("press")); }
    void OnDefault() { log.push_back(QStringLiteral("default")); }
    void OnChange() { log.push_back(QStringLiteral("change")); }
};

// Shows a dialog modeless and waits until it is the active window, so that focus moves as for a user.
inline bool showActive(ui::Dialog& dlg)
{
    dlg.Create();
    return QTest::qWaitForWindowActive(&dlg);
}

} // namespace uitest
