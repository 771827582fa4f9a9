// The System Info dialog: both mapping tables row by row, the exact text for fixed facts, and the
// dialog with this computer's facts.
#include "workbench/resolverdlg.h"
#include "workbench/systeminfodlg.h"
#include "resources/tessivo_dialogs.h"

#include <QApplication>
#include <QCursor>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/support/modulehost.h"
#include "tests/support/netns.h"
#include "tests/support/wait.h"

using namespace tessivo;

namespace {

// ---------------------------------------------------------------------------------------------
// Architecture text, by architecture code.

struct ArchitectureRow {
    // Architecture code handed to architectureText; the rows use the named codes, 65535, and codes
    // that have no name.
    std::uint16_t code;
    const char* text;
};

// Value-parameterised fixture: each row given to INSTANTIATE_TEST_SUITE_P below runs as its own
// Text test.
class ArchitectureTable : public ::testing::TestWithParam<ArchitectureRow> {};

TEST_P(ArchitectureTable, Text)
{
    // The expected C string is turned into a QString so both sides are compared as Qt text.
    EXPECT_EQ(architectureText(GetParam().code), QString::fromUtf8(GetParam().text));
}

// Each named code is listed, then the gaps between them (4, 5, 7) and 65534 beside 65535. A
// mapping that used a range, or was off by one, would send one of these to the wrong text.
INSTANTIATE_TEST_SUITE_P(Rows, ArchitectureTable,
                         ::testing::Values(ArchitectureRow{0, "Intel"}, ArchitectureRow{1, "MIPS"},
                                           ArchitectureRow{2, "Alpha"}, ArchitectureRow{3, "PowerPC"},
                                           ArchitectureRow{6, "IA64"}, ArchitectureRow{65535, "Unknown"},
                                           // Any other code.
                                           ArchitectureRow{4, "Couldn't get info"}, ArchitectureRow{5, "Couldn't get info"},
                                           ArchitectureRow{7, "Couldn't get info"}, ArchitectureRow{9, "Couldn't get info"},
                                           ArchitectureRow{12, "Couldn't get info"},
                                           ArchitectureRow{65534, "Couldn't get info"}));

// ---------------------------------------------------------------------------------------------
// Processor type text, by architecture code and level.

struct TypeRow {
    // Architecture code; it selects which table the level is looked up in.
    std::uint16_t architecture;
    // Level within that architecture; for some architectures it is ignored.
    std::uint16_t level;
    const char* text;
};

class ProcessorTypeTable : public ::testing::TestWithParam<TypeRow> {};

TEST_P(ProcessorTypeTable, Text)
{
    // The result depends on both values. For 0 and 3 the level picks the model. For 1 and 6 any
    // level gives the same text. For every other architecture the text is empty.
    EXPECT_EQ(processorTypeText(GetParam().architecture, GetParam().level), QString::fromUtf8(GetParam().text));
}

// Intel maps only levels 3 to 6. MIPS gives R4000 at any level. Alpha levels are model numbers,
// and 21065 is absent. PowerPC maps six levels. IA64 gives "1" at any level. An unlisted
// architecture gives an empty type, unlike architectureText, which gives the failure text.
INSTANTIATE_TEST_SUITE_P(
    Rows, ProcessorTypeTable,
    ::testing::Values(
        TypeRow{0, 3, "Intel 80386"}, TypeRow{0, 4, "Intel 80486"}, TypeRow{0, 5, "Intel Pentium"},
        TypeRow{0, 6, "Intel Pentium Pro or Pentium II"},
        TypeRow{0, 0, "Couldn't get info"}, TypeRow{0, 2, "Couldn't get info"}, TypeRow{0, 7, "Couldn't get info"},
        TypeRow{0, 15, "Couldn't get info"}, TypeRow{0, 65535, "Couldn't get info"},
        TypeRow{1, 0, "R4000"}, TypeRow{1, 4, "R4000"}, TypeRow{1, 65535, "R4000"},
        TypeRow{2, 21064, "Alpha 21064"}, TypeRow{2, 21066, "Alpha 21066"}, TypeRow{2, 21164, "Alpha 21164"},
        TypeRow{2, 21065, "Couldn't get info"}, TypeRow{2, 0, "Couldn't get info"},
        TypeRow{3, 1, "PPC 601"}, TypeRow{3, 3, "PPC 603"}, TypeRow{3, 4, "PPC 604"}, TypeRow{3, 6, "PPC 603+"},
        TypeRow{3, 9, "PPC 604+"}, TypeRow{3, 20, "PPC 620"},
        TypeRow{3, 2, "Couldn't get info"}, TypeRow{3, 0, "Couldn't get info"}, TypeRow{3, 21, "Couldn't get info"},
        TypeRow{6, 0, "1"}, TypeRow{6, 7, "1"}, TypeRow{6, 65535, "1"},
        // Any other architecture: empty, whatever the level.
        TypeRow{4, 6, ""}, TypeRow{5, 7, ""}, TypeRow{9, 6, ""}, TypeRow{12, 8, ""}, TypeRow{65535, 6, ""},
        TypeRow{65534, 0, ""}));

// ---------------------------------------------------------------------------------------------
// The whole text.

const net::HostEntry kBenchPc{"bench-pc", {{{192, 168, 1, 20}}}};

// Pins the whole layout: CRLF line ends, the exact tabs after each label, a blank line after each
// section, and each address on its own line behind two tabs. {0, 6, 1} traces to Intel, "Intel
// Pentium Pro or Pentium II" and quantity 1.
TEST(SystemInfoText, ExactForFixedFacts)
{
    EXPECT_EQ(systemInfoText({0, 6, 1}, describeHostAnswer(kBenchPc)),
              QStringLiteral("--- Processor Info ---\r\nProcessor architecure: \tIntel\r\nProcessor type: \t\t"
                             "Intel Pentium Pro or Pentium II\r\nQuantity: \t\t\t1\r\n\r\n---Computer Info ---\r\n"
                             "Computer name: \tbench-pc\r\nAddresses: \r\n\t\t192.168.1.20\r\n\r\n"));
}

// Architecture 9 has no name, so its line carries the failure text while the type line stays
// empty. A failed host lookup replaces both the name and the address lines with one sentence.
TEST(SystemInfoText, UnmappedArchitectureAndFailedLookup)
{
    EXPECT_EQ(systemInfoText({9, 6, 16}, describeHostAnswer(std::nullopt)),
              QStringLiteral("--- Processor Info ---\r\nProcessor architecure: \tCouldn't get info\r\nProcessor type: \t\t"
                             "\r\nQuantity: \t\t\t16\r\n\r\n---Computer Info ---\r\n"
                             "Can't get computer name nor addresses.\r\n\r\n"));
}

TEST(SystemInfoText, QuantityIsSignedDecimal)
{
    // A count of 0xFFFFFFFF is printed as -1, so the quantity is formatted as a signed 32-bit
    // decimal; only that line is checked.
    EXPECT_TRUE(systemInfoText({65535, 0, 0xFFFFFFFFu}, QString()).contains(QStringLiteral("Quantity: \t\t\t-1\r\n")));
}

// ---------------------------------------------------------------------------------------------
// The dialog.

TEST(SystemInfoDialog, ShowsTheTextOfItsSourcesWithOkFocused)
{
    CSystemInfoDlg dlg(nullptr);
    // Set from inside the host source, so it records the cursor at the moment of the lookup.
    bool waitCursorDuring = false;
    // Sources are set before Create, so the text built when the dialog is created comes from these
    // lambdas and not from this computer.
    dlg.setSources([] { return sys::ProcessorInfo{3, 20, 2}; },
                   [&] {
                       // True only if an override cursor exists and it is the wait cursor.
                       waitCursorDuring = QApplication::overrideCursor()
                                          && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
                       return describeHostAnswer(kBenchPc);
                   });
    dlg.Create();
    // Waits until the window is actually shown, so that the focus and cursor checks below are
    // meaningful.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("System Info"));
    // The dialog shows exactly systemInfoText for the same inputs, with no extra formatting of its
    // own.
    EXPECT_EQ(dlg.text(IdSystemInfoText), systemInfoText({3, 20, 2}, describeHostAnswer(kBenchPc)));
    EXPECT_TRUE(dlg.text(IdSystemInfoText).contains(QStringLiteral("PowerPC\r\nProcessor type: \t\tPPC 620\r\n")));
    EXPECT_TRUE(waitCursorDuring);
    // No override cursor is left once the lookup has finished.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // Focus may arrive after the window is shown, so the check polls until the OK button (id 1)
    // holds it.
    EXPECT_TRUE(testsupport::waitUntil([&] { return QApplication::focusWidget() == dlg.item(1); }));
}

TEST(SystemInfoDialog, ThisComputerByDefault)
{
    CSystemInfoDlg dlg(nullptr);
    dlg.Create();
    // Real processor facts; the default dialog must agree with them.
    const sys::ProcessorInfo here = sys::processorInfo();
    // With no sources set, the dialog equals the text built from processorInfo and DescribeHost
    // with an empty name.
    EXPECT_EQ(dlg.text(IdSystemInfoText), systemInfoText(here, DescribeHost(QString())));
    // Cast to long, so a count read as 0xFFFFFFFF becomes -1 and fails the check instead of
    // passing as a large unsigned value.
    EXPECT_GE(static_cast<long>(here.count), 1);
}

// A console host with its subnet on one card (the test network's desktop shape: the default route
// through the gateway there) and a second card on another network: the computer section lists both cards' addresses in card order, and
// not the loopback address that the hosts file gives the host name.
TEST(SystemInfoDialog, ListsTheAddressesOfThisComputersCards)
{
    std::string error;
    // create reports its reason in error; without that host the test is skipped, not failed.
    const std::unique_ptr<testsupport::ModuleHost> host = testsupport::ModuleHost::create(&error);
    if (!host)
        GTEST_SKIP() << error;
    const std::string& ns = host->consoleNamespace();
    for (const std::vector<std::string>& step : std::vector<std::vector<std::string>>{
             {"ip", "-n", ns, "link", "add", "txc1", "type", "veth", "peer", "name", "txc2"},
             {"ip", "-n", ns, "addr", "add", "10.20.0.7/16", "dev", "txc1"},
             {"ip", "-n", ns, "link", "set", "txc1", "up"},
             {"ip", "-n", ns, "link", "set", "txc2", "up"}})
        ASSERT_EQ(testsupport::runCommand(step), 0) << step[4];
    // Declared outside the inner scope so the text outlives both the dialog and the namespace
    // switch.
    QString text;
    {
        // The dialog must be created while in the console namespace, so that its address lookup
        // sees that namespace's cards; the switch ends with the scope.
        const testsupport::InNetwork inConsole(ns);
        ASSERT_TRUE(inConsole.ok());
        CSystemInfoDlg dlg(nullptr);
        dlg.Create();
        text = dlg.text(IdSystemInfoText);
    }
    // The host name varies, so only the section head and the name label are checked.
    EXPECT_TRUE(text.contains(QStringLiteral("---Computer Info ---\r\nComputer name: \t"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("\r\nAddresses: \r\n\t\t192.168.0.10\r\n\t\t10.20.0.7\r\n\r\n")))
        << text.toStdString();
}

TEST(SystemInfoDialog, OkAndEscapeClose)
{
    CSystemInfoDlg first(nullptr);
    // Stubbed sources with an empty host answer, so closing does not wait on a real lookup.
    first.setSources([] { return sys::ProcessorInfo{0, 6, 1}; }, [] { return QString(); });
    first.Create();
    QTest::mouseClick(first.control<QPushButton>(1), Qt::LeftButton);
    EXPECT_FALSE(first.isVisible());
    // Clicking OK (id 1) hides the dialog with result 1.
    EXPECT_EQ(first.result(), 1);

    // A fresh dialog, because the first one is already closed.
    CSystemInfoDlg second(nullptr);
    second.setSources([] { return sys::ProcessorInfo{0, 6, 1}; }, [] { return QString(); });
    second.Create();
    QTest::keyClick(&second, Qt::Key_Escape);
    EXPECT_FALSE(second.isVisible());
    // Escape closes with result 2, distinct from OK.
    EXPECT_EQ(second.result(), 2);
}

} // namespace
