// Every window at the size its template gives on the original platform, and a few controls at their
// rectangles: the figures below are worked out by hand from the templates' dialog units and the base
// units of the template's font there at 96 dpi ("宋体" 9: 6 x 12, "MS Sans Serif" 8: 6 x 13,
// "Courier New" 8: 7 x 12), each figure rounded to the nearest pixel (halves up), x px = dlu * bx / 4,
// y px = dlu * by / 8. The panel's form is measured in twips, 15 to a pixel.
#include "workbench/aboutdlg.h"
#include "console/demoDlg.h"
#include "workbench/helpdlg.h"
#include "iopanel/panelform.h"
#include "workbench/rawpacketdlg.h"
#include "workbench/resolverdlg.h"
#include "workbench/systeminfodlg.h"
#include "resources/tessivo_dialogs.h"
#include "resources/tessivo_main.h"
#include "workbench/workbenchdlg.h"

#include "platform/ui/dialog.h"
#include "platform/ui/fonts.h"
#include "platform/ui/messagebox.h"
#include "tests/support/messageboxes.h"

#include <QFontMetrics>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

struct ControlRect {
    int id;
    QRect pixels;
};

struct WindowCase {
    const char* name;
    std::function<std::unique_ptr<ui::Dialog>()> make;
    QSize size;
    std::vector<ControlRect> controls;
};

void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

class WindowGeometry : public ::testing::TestWithParam<WindowCase> {
protected:
    testsupport::MessageBoxRecorder m_boxes; // no box is shown
};

TEST_P(WindowGeometry, SizeAndControlsFollowTheOriginalFontsBaseUnits)
{
    const std::unique_ptr<ui::Dialog> dlg = GetParam().make();
    EXPECT_EQ(dlg->size(), GetParam().size);
    for (const ControlRect& c : GetParam().controls)
        EXPECT_EQ(dlg->item(c.id)->geometry(), c.pixels) << "control " << c.id;
    // Shown, the window keeps that size.
    dlg->show();
    EXPECT_EQ(dlg->size(), GetParam().size);
    dlg->hide();
}

TEST_P(WindowGeometry, TheSubstituteFontFitsTheOriginalCell)
{
    const std::unique_ptr<ui::Dialog> dlg = GetParam().make();
    const ui::BaseUnits cell = dlg->baseUnits();
    const ui::BaseUnits own = ui::baseUnits(dlg->font());
    EXPECT_LE(own.x, cell.x) << dlg->font().family().toStdString() << " " << dlg->font().pixelSize() << " px";
    EXPECT_LE(own.y, cell.y) << dlg->font().family().toStdString() << " " << dlg->font().pixelSize() << " px";
    // Not shrunk further than it must: a quarter below the template's size at most.
    EXPECT_GE(dlg->font().pixelSize() * 4, qRound(dlg->dialogTemplate().fontPoints * 96.0 / 72.0) * 3);
}

INSTANTIATE_TEST_SUITE_P(
    AllWindows, WindowGeometry,
    ::testing::Values(
        // 376 x 284 units in 宋体 9: 564 x 426 (today's 16-pixel line made it 568 high).
        WindowCase{"demo_102",
                   [] { return std::make_unique<CConsoleDlg>(); },
                   {564, 426},
                   {{2, {476, 77, 74, 48}},        // 317,51 49x32
                    {1000, {12, 39, 42, 21}},      // 8,26 28x14
                    {1007, {21, 242, 506, 128}},   // 14,161 337x85
                    {1034, {479, 11, 71, 56}}}},   // 319,7 47x37
        WindowCase{"demo_100",
                   [] { return std::make_unique<CConsoleAboutDlg>(); },
                   {339, 81},                      // 226 x 54
                   {{1, {254, 11, 75, 21}}}},      // 169,7 50x14
        // 296 x 322 units in MS Sans Serif 8: 444 x 523.
        WindowCase{"tessivo_102",
                   [] { return std::make_unique<CWorkbenchDlg>(); },
                   {444, 523},
                   {{tessivo::IdLocalAddress, {86, 31, 150, 21}}, // 57,19 100x13
                    {tessivo::IdReceived, {24, 356, 371, 94}},    // 16,219 247x58
                    {2, {353, 489, 75, 23}},                      // 235,301 50x14
                    {tessivo::IdRawView, {402, 387, 21, 23}}}},   // 268,238 14x14
        WindowCase{"tessivo_131",
                   [] { return std::make_unique<CRawPacketDlg>(); },
                   {376, 284},                                    // 215 x 189 in Courier New 8
                   {{tessivo::IdRawText, {12, 11, 352, 263}}}},   // 7,7 201x175
        WindowCase{"tessivo_100",
                   [] { return std::make_unique<CAboutDlg>(nullptr); },
                   {353, 94},                                     // 235 x 58
                   {{1, {267, 36, 75, 23}}}},                     // 178,22 50x14
        WindowCase{"tessivo_129",
                   [] { return std::make_unique<CSystemInfoDlg>(nullptr); },
                   {347, 263},                                    // 231 x 162
                   {{tessivo::IdSystemInfoText, {11, 11, 326, 206}}}}, // 7,7 217x127
        WindowCase{"tessivo_130",
                   [] { return std::make_unique<CResolverDlg>(nullptr); },
                   {414, 255},                                    // 276 x 157
                   {{tessivo::IdResolverName, {56, 11, 254, 20}}}}, // 37,7 169x12
        WindowCase{"tessivo_132",
                   [] { return std::make_unique<CHelpDlg>(nullptr); },
                   {550, 362},                                    // 314 x 241 in Courier New 8
                   {{tessivo::IdHelpText, {12, 11, 525, 312}}}}), // 7,7 300x208
    [](const ::testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

TEST(WindowGeometry, TheOriginalBaseUnitsOfTheFacesTheTemplatesName)
{
    EXPECT_EQ(ui::originalBaseUnits(QStringLiteral("宋体"), 9), (ui::BaseUnits{6, 12}));
    EXPECT_EQ(ui::originalBaseUnits(QStringLiteral("MS Sans Serif"), 8), (ui::BaseUnits{6, 13}));
    EXPECT_EQ(ui::originalBaseUnits(QStringLiteral("Courier New"), 8), (ui::BaseUnits{7, 12}));
    // Another size of a known face is measured from its substitute instead.
    EXPECT_FALSE(ui::originalBaseUnits(QStringLiteral("MS Sans Serif"), 10));
}

TEST(WindowGeometry, ThePanelFormIsItsTwipsInPixels)
{
    iopanel::PanelForm form;
    EXPECT_EQ(form.size(), QSize(478, 448)); // 7170 x 6720 twips
}

} // namespace
