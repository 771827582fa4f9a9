// Templates 100, 129, 130 and 132, control by control: kind, text, place in pixels, style, tab order.
#include "tessivo_dialogs.h"
#include "ui/dialog.h"
#include "ui/textedit.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include <set>

using namespace tessivo;

namespace {

struct Expected {
    int id;
    const char* widgetClass; // Qt class the control is built as
    const char* text;
    int x, y, cx, cy;
};

struct TemplateCase {
    const ui::DialogTemplate* tmpl;
    int id;
    const char* caption;
    int cx, cy;
    const char* font;
    std::vector<Expected> controls; // tab order
};

void PrintTo(const TemplateCase& c, std::ostream* os) { *os << "template " << c.id; }

class SecondaryTemplates : public ::testing::TestWithParam<TemplateCase> {};

TEST_P(SecondaryTemplates, ControlByControl)
{
    const TemplateCase& c = GetParam();
    const ui::DialogTemplate& t = *c.tmpl;
    EXPECT_EQ(t.id, c.id);
    EXPECT_STREQ(t.caption, c.caption);
    EXPECT_EQ(t.cx, c.cx);
    EXPECT_EQ(t.cy, c.cy);
    EXPECT_STREQ(t.fontFace, c.font);
    EXPECT_EQ(t.fontPoints, 8);
    ASSERT_EQ(t.controls.size(), c.controls.size());

    ui::Dialog dlg(t, nullptr);
    EXPECT_EQ(dlg.size(), ui::dluToPixels(dlg.baseUnits(), c.cx, c.cy));
    std::set<int> ids;
    for (std::size_t i = 0; i < c.controls.size(); ++i) {
        const Expected& e = c.controls[i];
        const ui::ControlTemplate& line = t.controls[i];
        SCOPED_TRACE(e.text);
        EXPECT_EQ(line.id, e.id);
        EXPECT_STREQ(line.text, e.text);
        EXPECT_EQ((std::array{line.x, line.y, line.cx, line.cy}), (std::array{e.x, e.y, e.cx, e.cy}));
        if (e.id != ui::kStatic) {
            EXPECT_TRUE(ids.insert(e.id).second) << "id " << e.id << " twice";
            QWidget* w = dlg.item(e.id);
            EXPECT_STREQ(w->metaObject()->className(), e.widgetClass);
            EXPECT_EQ(w->geometry(), ui::dluToPixels(dlg.baseUnits(), e.x, e.y, e.cx, e.cy));
            EXPECT_TRUE(dlg.rect().contains(w->geometry())) << "outside the dialog";
            EXPECT_EQ(w->objectName(), QString::number(e.id));
            EXPECT_EQ(w->accessibleDescription(), QString::number(e.id));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    All, SecondaryTemplates,
    ::testing::Values(
        TemplateCase{&kAboutDialog, 100, "About Tessivo", 235, 58, "MS Sans Serif",
                     {{ui::kStatic, "QLabel", "", 10, 19, 20, 20},
                      {ui::kStatic, "QLabel", "Tessivo Version 1.28", 42, 10, 119, 8},
                      {ui::kStatic, "QLabel", kMakerLine, 42, 25, 128, 8},
                      {1, "QPushButton", "OK", 178, 22, 50, 14},
                      {1022, "QPushButton", kWebSiteName, 42, 39, 70, 12}}},
        TemplateCase{&kSystemInfoDialog, 129, "System Info", 231, 162, "MS Sans Serif",
                     {{1, "QPushButton", "OK", 174, 141, 50, 14},
                      {1027, "ui::TextEdit", "", 7, 7, 217, 127}}},
        TemplateCase{&kResolverDialog, 130, "Resolver", 276, 157, "MS Sans Serif",
                     {{1028, "QLineEdit", "", 37, 7, 169, 12},
                      {1029, "QPushButton", "Resolve", 219, 7, 50, 14},
                      {1, "QPushButton", "OK", 219, 136, 50, 14},
                      {1030, "ui::TextEdit", "", 7, 29, 262, 100},
                      {ui::kStatic, "QLabel", "Name:", 7, 9, 22, 8}}},
        TemplateCase{&kHelpDialog, 132, "Help", 314, 241, "Courier New",
                     {{1037, "ui::TextEdit", "", 7, 7, 300, 208},
                      {1038, "QPushButton", "Switch to Readme", 7, 220, 96, 14},
                      {1039, "QPushButton", "Switch to Help", 211, 220, 96, 14}}}));

// Styles that the dialogs rely on.
TEST(SecondaryTemplateStyles, DefaultButtonsReadOnlyTextsAndWindowMenus)
{
    ui::Dialog about(kAboutDialog, nullptr);
    EXPECT_TRUE(about.control<QPushButton>(1)->isDefault());
    EXPECT_FALSE(about.control<QPushButton>(1022)->isDefault());
    EXPECT_TRUE(about.control<QPushButton>(1022)->isFlat());
    EXPECT_TRUE(about.windowFlags() & Qt::WindowSystemMenuHint);

    ui::Dialog info(kSystemInfoDialog, nullptr);
    EXPECT_TRUE(info.control<QPushButton>(1)->isDefault());
    auto* infoText = info.control<ui::TextEdit>(1027);
    EXPECT_TRUE(infoText->isReadOnly());
    EXPECT_EQ(infoText->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(infoText->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_FALSE(info.windowFlags() & Qt::WindowSystemMenuHint);

    ui::Dialog resolver(kResolverDialog, nullptr);
    EXPECT_TRUE(resolver.control<QPushButton>(1029)->isDefault());
    EXPECT_FALSE(resolver.control<QPushButton>(1)->isDefault());
    EXPECT_FALSE(resolver.control<QLineEdit>(1028)->isReadOnly());
    auto* result = resolver.control<ui::TextEdit>(1030);
    EXPECT_TRUE(result->isReadOnly());
    EXPECT_EQ(result->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_FALSE(resolver.windowFlags() & Qt::WindowSystemMenuHint);

    ui::Dialog help(kHelpDialog, nullptr);
    EXPECT_TRUE(help.control<QPushButton>(1038)->isDefault());
    auto* text = help.control<ui::TextEdit>(1037);
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_FALSE(text->focusPolicy() & Qt::TabFocus); // no tab stop
    EXPECT_EQ(text->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(text->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_TRUE(help.windowFlags() & Qt::WindowSystemMenuHint);
    EXPECT_TRUE(help.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(QFontInfo(help.font()).fixedPitch());
}

} // namespace
