// Data exchange: what each input gives, the message shown and the field's value afterwards.
#include "tests/platform/ui_fixture.h"
#include "tests/support/messageboxes.h"

#include <QApplication>
#include <QLineEdit>
#include <gtest/gtest.h>

using namespace uitest;

namespace {

// One row of the table gives the control typed into and its text, the message and icon expected
// (an empty message when the save should succeed), and the two bound fields as they should read
// afterwards.
struct ExchangeCase {
    const char* name;
    int id;          // control typed into
    QString typed;
    QString message; // "" = valid; else the exact Chinese message
    ui::MessageIcon icon;
    // octetAfter and portAfter start from the 7 and 50001 set before the dialog is shown, so a row
    // that keeps them shows the field was not written.
    unsigned octetAfter;
    int portAfter;
};

// n copies of 'x', used to sit exactly on the 1500-character limit and one past it.
QString longText(int n) { return QString(n, QLatin1Char('x')); }

class ExchangeTest : public ::testing::TestWithParam<ExchangeCase> {};

TEST_P(ExchangeTest, SaveValidatesAndStopsAtTheFirstBadField)
{
    const ExchangeCase& c = GetParam();
    // The program name becomes the caption of every message box, as checked below.
    ui::setProgramName(QStringLiteral("demo"));
    testsupport::MessageBoxRecorder boxes;
    TestDlg dlg;
    // Without this call the dialog uses English messages, as the English test shows.
    dlg.setValidationMessages(ui::chineseValidationMessages());
    dlg.octet = 7;
    dlg.port = 50001;
    // The dialog must be active, or focus would not move to the bad field and the focus check
    // would fail.
    ASSERT_TRUE(showActive(dlg));
    dlg.setText(c.id, c.typed);

    // true reads the controls into the fields; it returns false after showing a box for the first
    // field that fails.
    const bool ok = dlg.UpdateData(true);

    EXPECT_EQ(ok, c.message.isEmpty());
    if (c.message.isEmpty()) {
        EXPECT_TRUE(boxes.empty());
    } else {
        // Exactly one box, because the save stops at the first failure and checks no later field.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.message);
        EXPECT_EQ(boxes[0].caption, QStringLiteral("demo"));
        EXPECT_EQ(boxes[0].icon, c.icon);
        EXPECT_EQ(boxes[0].owner, &dlg);
        // The bad field gets the focus with its whole text selected.
        EXPECT_EQ(QApplication::focusWidget(), dlg.item(c.id));
        // qobject_cast yields null for a control that is not a line edit, and then the selection
        // check is skipped.
        if (auto* e = qobject_cast<QLineEdit*>(dlg.item(c.id))) {
            EXPECT_EQ(e->selectedText(), e->text());
        }
    }
    // For octet rows, a parse failure leaves 7 and a range failure leaves the typed 256. Port rows
    // keep octet at 7, so the octet control still held 7 and was read again before the port
    // failed.
    EXPECT_EQ(dlg.octet, c.octetAfter);
    EXPECT_EQ(dlg.port, c.portAfter);
}

// The unsigned and signed parse messages differ, and each row names the one it expects.
const QString kUnsigned = QStringLiteral("“请填入一个正整数。”");
const QString kSigned = QStringLiteral("请键入一个整数。");

// Parse failures (empty, letters, an inner blank, overflow, and a minus sign for the unsigned
// octet) show no icon and keep the old value. Range failures show the exclamation icon after the
// value is stored, so "-1" for the signed port leaves port at -1. Leading and trailing blanks are
// accepted.
INSTANTIATE_TEST_SUITE_P(
    Inputs, ExchangeTest,
    ::testing::Values(
        ExchangeCase{"octet_valid", 1000, QStringLiteral("192"), {}, ui::MessageIcon::None, 192, 50001},
        ExchangeCase{"octet_empty", 1000, QString(), kUnsigned, ui::MessageIcon::None, 7, 50001},
        ExchangeCase{"octet_letters", 1000, QStringLiteral("ab"), kUnsigned, ui::MessageIcon::None, 7, 50001},
        ExchangeCase{"octet_negative", 1000, QStringLiteral("-1"), kUnsigned, ui::MessageIcon::None, 7, 50001},
        // A number out of range is stored before the range check refuses it.
        ExchangeCase{"octet_256", 1000, QStringLiteral("256"), QStringLiteral("“请填入一个在0和255之间的整数。”"),
                     ui::MessageIcon::Exclamation, 256, 50001},
        ExchangeCase{"octet_huge", 1000, QStringLiteral("99999999999999999999"), kUnsigned, ui::MessageIcon::None, 7, 50001},
        ExchangeCase{"octet_blanks", 1000, QStringLiteral("  12 "), {}, ui::MessageIcon::None, 12, 50001},
        ExchangeCase{"octet_inner_blank", 1000, QStringLiteral("1 2"), kUnsigned, ui::MessageIcon::None, 7, 50001},
        ExchangeCase{"port_empty", 1001, QString(), kSigned, ui::MessageIcon::None, 7, 50001},
        ExchangeCase{"port_negative", 1001, QStringLiteral("-1"), QStringLiteral("“请填入一个在0和65535之间的整数。”"),
                     ui::MessageIcon::Exclamation, 7, -1},
        ExchangeCase{"port_65536", 1001, QStringLiteral("65536"), QStringLiteral("“请填入一个在0和65535之间的整数。”"),
                     ui::MessageIcon::Exclamation, 7, 65536},
        ExchangeCase{"port_huge", 1001, QStringLiteral("99999999999999999999"), kSigned, ui::MessageIcon::None, 7, 50001},
        ExchangeCase{"port_letters", 1001, QStringLiteral("5x"), kSigned, ui::MessageIcon::None, 7, 50001},
        ExchangeCase{"text_1500", 1002, longText(1500), {}, ui::MessageIcon::None, 7, 50001},
        ExchangeCase{"text_1501", 1002, longText(1501), QStringLiteral("“请填入不多于1500个的字符。”"),
                     ui::MessageIcon::Exclamation, 7, 50001}),
    [](const ::testing::TestParamInfo<ExchangeCase>& info) { return std::string(info.param.name); });

// With no messages set, English ones are used. The second save gets past the octet ("1") and stops
// on the port, since 70000 is above 65535.
TEST(Exchange, EnglishMessagesForTheWorkbench)
{
    testsupport::MessageBoxRecorder boxes;
    TestDlg dlg;
    dlg.Create();
    dlg.setText(1000, QString());
    dlg.UpdateData(true);
    dlg.setText(1000, QStringLiteral("1"));
    dlg.setText(1001, QStringLiteral("70000"));
    dlg.UpdateData(true);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Please enter a positive integer."));
    EXPECT_EQ(boxes[1].text, QStringLiteral("Please enter an integer between 0 and 65535."));
}

TEST(Exchange, LoadWritesEveryFieldWithoutRoutingChangeNotifications)
{
    TestDlg dlg;
    dlg.Create();
    dlg.log.clear();
    dlg.octet = 42;
    dlg.body = QStringLiteral("a\r\nb");
    dlg.checked = 1;
    // false writes each bound field into its control.
    ASSERT_TRUE(dlg.UpdateData(false));
    EXPECT_EQ(dlg.text(1000), QStringLiteral("42"));
    EXPECT_EQ(dlg.text(1002), QStringLiteral("a\r\nb"));
    EXPECT_TRUE(dlg.isChecked(1003));
    EXPECT_TRUE(dlg.log.empty()) << "a refresh must not re-enter the change handlers";
    // maxChars also sets the control's own limit when the fields are loaded.
    EXPECT_EQ(dlg.textLimit(1002), 1500);
    // Outside the exchange a program write is routed like a typed change.
    dlg.setText(1000, QStringLiteral("5"));
    EXPECT_EQ(dlg.log, std::vector<QString>{QStringLiteral("change")});
}

} // namespace
