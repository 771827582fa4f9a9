// Templates 100, 129, 130 and 132, control by control: kind, text, place in pixels, style, tab order.
#include "resources/tessivo_dialogs.h"
#include "resources/tessivo_main.h"
#include "platform/ui/ipaddress.h"
#include "platform/ui/dialog.h"
#include "platform/ui/textedit.h"

#include <QLabel>
#include <QLineEdit>
#include <QGroupBox>
#include <QPushButton>
#include <gtest/gtest.h>

#include <set>

using namespace tessivo;

namespace {

// One expected control: its id, the Qt class it is built as, its text, and its place in dialog
// units.
struct Expected {
    int id;
    const char* widgetClass; // Qt class the control is built as
    const char* text;
    int x, y, cx, cy;
};

// One template: the table under test, its id, caption, size in dialog units, font face, and the
// expected controls.
struct TemplateCase {
    const ui::DialogTemplate* tmpl;
    int id;
    const char* caption;
    int cx, cy;
    const char* font;
    std::vector<Expected> controls; // tab order
};

// Gives gtest a short name for each parameter in failure output.
void PrintTo(const TemplateCase& c, std::ostream* os) { *os << "template " << c.id; }

class Templates : public ::testing::TestWithParam<TemplateCase> {};

TEST_P(Templates, ControlByControl)
{
    const TemplateCase& c = GetParam();
    const ui::DialogTemplate& t = *c.tmpl;
    // The template's own fields are checked before any widget is built.
    EXPECT_EQ(t.id, c.id);
    EXPECT_STREQ(t.caption, c.caption);
    EXPECT_EQ(t.cx, c.cx);
    EXPECT_EQ(t.cy, c.cy);
    EXPECT_STREQ(t.fontFace, c.font);
    // Every template uses 8 points, whatever the face.
    EXPECT_EQ(t.fontPoints, 8);
    // ASSERT rather than EXPECT, because the loop below indexes both lists by the same i.
    ASSERT_EQ(t.controls.size(), c.controls.size());

    // Builds a real dialog from the table. Its pixel size must equal the template size converted
    // with the dialog's own base units.
    ui::Dialog dlg(t, nullptr);
    EXPECT_EQ(dlg.size(), ui::dluToPixels(dlg.baseUnits(), c.cx, c.cy));
    // Ids seen so far, used to catch a non-static id used twice.
    std::set<int> ids;
    for (std::size_t i = 0; i < c.controls.size(); ++i) {
        const Expected& e = c.controls[i];
        const ui::ControlTemplate& line = t.controls[i];
        // Adds the control's text to any failure inside this iteration; edits show empty text.
        SCOPED_TRACE(e.text);
        EXPECT_EQ(line.id, e.id);
        EXPECT_STREQ(line.text, e.text);
        // The four numbers are compared as one array, so a mismatch reports the whole rectangle.
        EXPECT_EQ((std::array{line.x, line.y, line.cx, line.cy}), (std::array{e.x, e.y, e.cx, e.cy}));
        // Static controls all share ui::kStatic, so they cannot be looked up by item() or checked
        // for uniqueness; only their template line is checked.
        if (e.id != ui::kStatic) {
            EXPECT_TRUE(ids.insert(e.id).second) << "id " << e.id << " twice";
            QWidget* w = dlg.item(e.id);
            // The class name comes from the widget's meta-object, so custom classes show with
            // their namespace, e.g. "ui::IpAddressEdit".
            EXPECT_STREQ(w->metaObject()->className(), e.widgetClass);
            EXPECT_EQ(w->geometry(), ui::dluToPixels(dlg.baseUnits(), e.x, e.y, e.cx, e.cy));
            // Each addressable control must lie wholly inside the dialog's rectangle.
            EXPECT_TRUE(dlg.rect().contains(w->geometry())) << "outside the dialog";
            // Both the object name and the accessible description carry the decimal id, e.g.
            // "1004".
            EXPECT_EQ(w->objectName(), QString::number(e.id));
            EXPECT_EQ(w->accessibleDescription(), QString::number(e.id));
        }
    }
}

// Within each case the controls are in tab order, which is also the template's line order checked
// above.
INSTANTIATE_TEST_SUITE_P(
    All, Templates,
    ::testing::Values(
        TemplateCase{&kMainDialog, 102, "Tessivo", 296, 322, "MS Sans Serif",
                     {{1004, "ui::IpAddressEdit", "", 57, 19, 100, 13},
                      {1001, "QLineEdit", "", 57, 38, 32, 12},
                      {1002, "QRadioButton", "TCP", 176, 21, 30, 10},
                      {1003, "QRadioButton", "UDP", 176, 40, 31, 10},
                      {1000, "QPushButton", "Create Socket", 225, 18, 57, 14},
                      {1006, "QPushButton", "Destroy Socket", 226, 38, 56, 14},
                      {1012, "ui::IpAddressEdit", "", 57, 83, 100, 13},
                      {1013, "QLineEdit", "", 57, 101, 32, 12},
                      {1014, "QPushButton", "Connect", 226, 82, 56, 14},
                      {1007, "ui::TextEdit", "", 16, 146, 203, 42},
                      {1008, "QPushButton", "Send", 243, 146, 39, 14},
                      {1010, "QCheckBox", "Don't route", 226, 165, 51, 10},
                      {1011, "QCheckBox", "Out of band", 226, 178, 53, 10},
                      {1017, "QPushButton", "X", 268, 219, 14, 14},
                      {1018, "QPushButton", "X", 226, 146, 14, 14},
                      {1023, "QPushButton", "About...", 178, 301, 50, 14},
                      {2, "QPushButton", "Exit", 235, 301, 50, 14},
                      {1015, "QPushButton", "Blocking", 114, 40, 43, 10},
                      {1009, "ui::TextEdit", "", 16, 219, 247, 58},
                      {ui::kStatic, "QGroupBox", "Socket Setup", 7, 7, 282, 54},
                      {ui::kStatic, "QGroupBox", "Connection Setup", 7, 69, 282, 54},
                      {ui::kStatic, "QGroupBox", "Send data", 7, 132, 282, 64},
                      {ui::kStatic, "QGroupBox", "Receive data", 7, 205, 282, 88},
                      {ui::kStatic, "QLabel", "Packets:", 16, 281, 29, 8},
                      {ui::kStatic, "QLabel", "Bytes:", 111, 281, 20, 8},
                      {ui::kStatic, "QLabel", "Last packet:", 195, 281, 40, 8},
                      {1019, "QLabel", "0", 57, 281, 45, 8},
                      {1020, "QLabel", "0", 141, 281, 45, 8},
                      {1021, "QLabel", "0", 237, 281, 45, 8},
                      {ui::kStatic, "QLabel", "Local port:", 16, 40, 34, 8},
                      {ui::kStatic, "QLabel", "Local IP:", 16, 23, 29, 8},
                      {ui::kStatic, "QLabel", "Port", 16, 102, 14, 8},
                      {ui::kStatic, "QLabel", "IP:", 16, 84, 10, 8},
                      {1024, "QPushButton", "Keep alive", 169, 86, 42, 10},
                      {1025, "QPushButton", "No delay", 169, 102, 42, 10},
                      {1026, "QPushButton", "System Info...", 7, 301, 50, 14},
                      {1031, "QPushButton", "Resolver...", 64, 301, 50, 14},
                      {1033, "QPushButton", ">", 268, 238, 14, 14},
                      {1035, "QPushButton", "Help...", 121, 301, 50, 14}}},
        TemplateCase{&kRawPacketDialog, 131, "RAW Packet Data", 215, 189, "Courier New",
                     {{1034, "ui::TextEdit", "", 7, 7, 201, 175}}},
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

// The main dialog and the raw view: every control's style as the tables give it.
TEST(MainTemplateStyles, TabStopsAlignmentKindsAndWindows)
{
    ui::Dialog main(kMainDialog, nullptr);
    // The main dialog uses a proportional font.
    EXPECT_FALSE(QFontInfo(main.font()).fixedPitch());
    // Every edit, IP control, button and check box is a tab stop; labels and group boxes are not.
    for (int id : {1004, 1001, 1002, 1003, 1000, 1006, 1012, 1013, 1014, 1007, 1008, 1010, 1011, 1017, 1018, 1023, 2,
                   1015, 1009, 1024, 1025, 1026, 1031, 1033, 1035}) {
        QWidget* w = main.item(id);
        // The IP control is made of fields; tab focus sits on its first field, so that field is
        // checked instead.
        if (auto* ip = qobject_cast<ui::IpAddressEdit*>(w))
            w = ip->field(0);
        // The TabFocus bit is masked out, because stronger policies such as StrongFocus also
        // contain it.
        EXPECT_EQ(w->focusPolicy() & Qt::TabFocus, Qt::TabFocus) << id;
        EXPECT_TRUE(w->isEnabled()) << id;
    }
    // Only labels whose parent is the dialog itself are checked; labels nested inside other
    // widgets are left out.
    for (QLabel* l : main.findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        EXPECT_FALSE(l->focusPolicy() & Qt::TabFocus) << l->text().toStdString();
    for (QGroupBox* g : main.findChildren<QGroupBox*>())
        EXPECT_FALSE(g->focusPolicy() & Qt::TabFocus) << g->title().toStdString();
    // Both port edits are right-aligned and framed.
    for (int id : {1001, 1013}) {
        EXPECT_TRUE(main.control<QLineEdit>(id)->alignment() & Qt::AlignRight) << id;
        EXPECT_TRUE(main.control<QLineEdit>(id)->hasFrame()) << id;
    }
    auto* sendBox = main.control<ui::TextEdit>(1007);
    EXPECT_FALSE(sendBox->isReadOnly());
    // The send box has an editable text and a vertical scroll bar that is always shown; the
    // receive box below differs only in being read-only.
    EXPECT_EQ(sendBox->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    auto* receiveBox = main.control<ui::TextEdit>(1009);
    EXPECT_TRUE(receiveBox->isReadOnly());
    EXPECT_EQ(receiveBox->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // Send is the default button, so Enter in the dialog triggers it.
    EXPECT_TRUE(main.control<QPushButton>(1008)->isDefault());
    // These four buttons toggle; the buttons in the next list are plain push buttons.
    for (int id : {1015, 1024, 1025, 1033})
        EXPECT_TRUE(main.control<QPushButton>(id)->isCheckable()) << id;
    for (int id : {1000, 1006, 1014, 1017, 1018, 1023, 2, 1026, 1031, 1035})
        EXPECT_FALSE(main.control<QPushButton>(id)->isCheckable()) << id;
    // The main window has a window menu and a minimize button but no maximize button.
    EXPECT_TRUE(main.windowFlags() & Qt::WindowSystemMenuHint);
    EXPECT_TRUE(main.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(main.windowFlags() & Qt::WindowMaximizeButtonHint);

    // The raw view's position constants are pinned to these values.
    EXPECT_EQ(kRawViewX, 260);
    EXPECT_EQ(kRawViewY, -13);
    ui::Dialog raw(kRawPacketDialog, nullptr);
    // Packet bytes are shown in a fixed-pitch font, read-only and without wrapping.
    EXPECT_TRUE(QFontInfo(raw.font()).fixedPitch());
    auto* rawText = raw.control<ui::TextEdit>(1034);
    EXPECT_TRUE(rawText->isReadOnly());
    EXPECT_EQ(rawText->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(rawText->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(rawText->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
    // The raw window has neither a window menu nor a close button.
    EXPECT_FALSE(raw.windowFlags() & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(raw.windowFlags() & Qt::WindowCloseButtonHint);
}

// Styles that the dialogs rely on.
TEST(SecondaryTemplateStyles, DefaultButtonsReadOnlyTextsAndWindowMenus)
{
    ui::Dialog about(kAboutDialog, nullptr);
    // OK is the About box's default button; the web-site button is flat and never takes Enter.
    EXPECT_TRUE(about.control<QPushButton>(1)->isDefault());
    EXPECT_FALSE(about.control<QPushButton>(1022)->isDefault());
    EXPECT_TRUE(about.control<QPushButton>(1022)->isFlat());
    EXPECT_TRUE(about.windowFlags() & Qt::WindowSystemMenuHint);

    ui::Dialog info(kSystemInfoDialog, nullptr);
    // The info text is read-only, unwrapped and always scrolls vertically; this window has no
    // window menu.
    EXPECT_TRUE(info.control<QPushButton>(1)->isDefault());
    auto* infoText = info.control<ui::TextEdit>(1027);
    EXPECT_TRUE(infoText->isReadOnly());
    EXPECT_EQ(infoText->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(infoText->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_FALSE(info.windowFlags() & Qt::WindowSystemMenuHint);

    ui::Dialog resolver(kResolverDialog, nullptr);
    // Resolve, not OK, is the default, so Enter in the name field starts a lookup.
    EXPECT_TRUE(resolver.control<QPushButton>(1029)->isDefault());
    EXPECT_FALSE(resolver.control<QPushButton>(1)->isDefault());
    // The name field is editable and the result box is read-only.
    EXPECT_FALSE(resolver.control<QLineEdit>(1028)->isReadOnly());
    auto* result = resolver.control<ui::TextEdit>(1030);
    EXPECT_TRUE(result->isReadOnly());
    EXPECT_EQ(result->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_FALSE(resolver.windowFlags() & Qt::WindowSystemMenuHint);

    ui::Dialog help(kHelpDialog, nullptr);
    // Help's default button is the Readme switch; its text cannot be reached with Tab.
    EXPECT_TRUE(help.control<QPushButton>(1038)->isDefault());
    auto* text = help.control<ui::TextEdit>(1037);
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_FALSE(text->focusPolicy() & Qt::TabFocus); // no tab stop
    EXPECT_EQ(text->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(text->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // Help keeps both its window menu and its close button, unlike Info and Resolver.
    EXPECT_TRUE(help.windowFlags() & Qt::WindowSystemMenuHint);
    EXPECT_TRUE(help.windowFlags() & Qt::WindowCloseButtonHint);
    // Help text uses a fixed-pitch font, like the raw view.
    EXPECT_TRUE(QFontInfo(help.font()).fixedPitch());
}

} // namespace
