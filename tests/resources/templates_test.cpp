// Every dialog template and the panel's form, checked as data: ids unique, every control inside its window,
// every routed event on a control of the right kind, and pixel rectangles equal to the dialog-unit ones.
#include "console/demoDlg.h"
#include "resources/demo_templates.h"
#include "resources/iopanel_form.h"
#include "iopanel/panelform.h"
#include "resources/tessivo_dialogs.h"
#include "resources/tessivo_main.h"
#include "workbench/workbenchdlg.h"
#include "workbench/aboutdlg.h"
#include "workbench/helpdlg.h"
#include "workbench/resolverdlg.h"
#include "workbench/systeminfodlg.h"
#include "workbench/rawpacketdlg.h"

#include "platform/ui/dialog.h"
#include "platform/ui/form.h"
#include "tests/support/messageboxes.h"

#include <QAbstractButton>
#include <QDir>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <set>

namespace {

// One template under test. name becomes the test-name suffix and the PrintTo output. make may be
// empty, and then the event-table test is skipped.
struct TemplateCase {
    const char* name;
    const ui::DialogTemplate* tmpl;
    // Builds the program's own dialog class for this template, so that its event table can be checked.
    std::function<std::unique_ptr<ui::Dialog>()> make;
};

// gtest prints a parameter with PrintTo, so a failure shows the case name and not the struct's raw
// bytes.
void PrintTo(const TemplateCase& c, std::ostream* os) { *os << c.name; }

class TemplateTest : public ::testing::TestWithParam<TemplateCase> {
protected:
    testsupport::MessageBoxRecorder m_boxes; // no box is shown
};

// Works only on the template data in dialog units. Each id other than kStatic must be unique, and
// every control must lie within 0..cx by 0..cy of the dialog.
TEST_P(TemplateTest, IdsAreUniqueAndControlsLieInsideTheDialog)
{
    const ui::DialogTemplate& t = *GetParam().tmpl;
    std::set<int> ids;
    for (const ui::ControlTemplate& c : t.controls) {
        // kStatic may repeat, so it is left out of the uniqueness check, but its rectangle is
        // still checked.
        if (c.id != ui::kStatic) {
            // std::set::insert gives .second == false when the id is already in the set.
            EXPECT_TRUE(ids.insert(c.id).second) << "id " << c.id << " repeated";
        }
        EXPECT_GE(c.x, 0) << c.id;
        EXPECT_GE(c.y, 0) << c.id;
        // A control may end exactly on the dialog's edge, so <= is used.
        EXPECT_LE(c.x + c.cx, t.cx) << c.id << " sticks out on the right";
        EXPECT_LE(c.y + c.cy, t.cy) << c.id << " sticks out at the bottom";
    }
}

// Builds a plain ui::Dialog from the template, not the program's own class, and compares its pixel
// size and each addressable control's geometry with the rounded dialog-unit conversion.
TEST_P(TemplateTest, PixelRectanglesFollowTheBaseUnits)
{
    const ui::DialogTemplate& t = *GetParam().tmpl;
    ui::Dialog dlg(t);
    const ui::BaseUnits b = dlg.baseUnits();
    // Each figure rounded to the nearest pixel, halves up.
    const auto px = [&](int units, int base, int per) { return (units * base * 2 + per) / (per * 2); };
    EXPECT_EQ(dlg.size(), QSize(px(t.cx, b.x, 4), px(t.cy, b.y, 8)));
    for (const ui::ControlTemplate& c : t.controls) {
        // kStatic may repeat, so item() with that id cannot pick out a single control.
        if (c.id == ui::kStatic)
            continue;
        EXPECT_EQ(dlg.item(c.id)->geometry(), QRect(px(c.x, b.x, 4), px(c.y, b.y, 8), px(c.cx, b.x, 4), px(c.cy, b.y, 8)))
            << "control " << c.id;
    }
}

// Every event the dialog class routes must name a control in its template. Clicked must land on a
// QAbstractButton, and any other event must land on an Edit or IpAddress control.
TEST_P(TemplateTest, EveryRoutedEventIsOnAControlOfTheRightKind)
{
    if (!GetParam().make)
        GTEST_SKIP() << "template without a dialog class of its own";
    const std::unique_ptr<ui::Dialog> dlg = GetParam().make();
    const ui::DialogTemplate& t = dlg->dialogTemplate();
    // The addresses are compared, so the class must use the very template object listed in this
    // case.
    EXPECT_EQ(&t, GetParam().tmpl);
    for (const auto& [id, event] : dlg->routedEvents()) {
        const ui::ControlTemplate* found = nullptr;
        // This linear search keeps the last match. Repeated ids are caught by the uniqueness test
        // instead.
        for (const ui::ControlTemplate& c : t.controls)
            if (c.id == id)
                found = &c;
        ASSERT_NE(found, nullptr) << "handler for missing control " << id;
        // For Clicked the live widget's type is checked. For other events the template's kind is
        // checked.
        if (event == ui::Event::Clicked)
            EXPECT_NE(qobject_cast<QAbstractButton*>(dlg->item(id)), nullptr) << id;
        else
            EXPECT_TRUE(found->kind == ui::Kind::Edit || found->kind == ui::Kind::IpAddress) << id;
    }
}

// The name lambda makes test names such as
// AllTemplates/TemplateTest.IdsAreUniqueAndControlsLieInsideTheDialog/demo_102, so every case name
// must be a valid gtest identifier.
INSTANTIATE_TEST_SUITE_P(
    AllTemplates, TemplateTest,
    ::testing::Values(
        TemplateCase{"demo_102", &demo_res::kMainDialog, [] { return std::make_unique<CConsoleDlg>(); }},
        TemplateCase{"demo_100", &demo_res::kAboutDialog, [] { return std::make_unique<CConsoleAboutDlg>(); }},
        TemplateCase{"tessivo_102", &tessivo::kMainDialog, [] { return std::make_unique<CWorkbenchDlg>(); }},
        TemplateCase{"tessivo_131", &tessivo::kRawPacketDialog, [] { return std::make_unique<CRawPacketDlg>(); }},
        TemplateCase{"tessivo_100", &tessivo::kAboutDialog, [] { return std::make_unique<CAboutDlg>(nullptr); }},
        TemplateCase{"tessivo_129", &tessivo::kSystemInfoDialog, [] { return std::make_unique<CSystemInfoDlg>(nullptr); }},
        TemplateCase{"tessivo_130", &tessivo::kResolverDialog, [] { return std::make_unique<CResolverDlg>(nullptr); }},
        TemplateCase{"tessivo_132", &tessivo::kHelpDialog, [] { return std::make_unique<CHelpDlg>(nullptr); }}),
    [](const ::testing::TestParamInfo<TemplateCase>& info) { return std::string(info.param.name); });

// Form names must be unique, and a control inside a container must come after that container.
// Top-level controls must fit the form in pixels, and every routed event must name a control in
// the form.
TEST(PanelFormTemplate, NamesAreUniqueContainersComeFirstAndEventsNameControls)
{
    const ui::FormTemplate& f = iopanel_res::kPanelForm;
    std::set<std::string> names;
    for (const ui::FormControl& c : f.controls) {
        EXPECT_TRUE(names.insert(c.name).second) << c.name << " repeated";
        // A null container and an empty container string both mean the control sits directly on
        // the form.
        if (c.container && *c.container) {
            // names holds only the controls seen so far, so a container listed after its child
            // fails this check.
            EXPECT_TRUE(names.count(c.container)) << c.name << " comes before its container " << c.container;
        }
        if (!c.container || !*c.container) {
            // One pixel of slack is allowed because the control's edge and the form's width are
            // converted from twips separately.
            EXPECT_LE(ui::twipsToPixels(c.left + c.width), ui::twipsToPixels(f.width) + 1) << c.name;
            EXPECT_LE(ui::twipsToPixels(c.top + c.height), ui::twipsToPixels(f.height) + 1) << c.name;
        }
    }
    iopanel::PanelForm form;
    for (const auto& [name, event] : form.routedEvents())
        EXPECT_TRUE(names.count(name.toStdString())) << "handler for missing control " << name.toStdString();
}

} // namespace
