// DescribeHost and the Resolver dialog: the description format against a fixture hosts file, the real
// lookup path, and the dialog driven by typing and clicking.
#include "workbench/resolverdlg.h"
#include "resources/tessivo_dialogs.h"
#include "platform/ui/messagebox.h"
#include "tests/support/messageboxes.h"
#include "tests/support/wait.h"

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace tessivo;

namespace {

// The single line shown when a lookup has no answer, ending in CR LF like every line of a
// description.
const QString kNoAnswer = QStringLiteral("Can't get computer name nor addresses.\r\n");

// ---------------------------------------------------------------------------------------------
// The format of a description, for answers as the lookup gives them.

TEST(DescribeHostAnswer, NoAnswerIsOneLine)
{
    EXPECT_EQ(describeHostAnswer(std::nullopt), kNoAnswer);
}

TEST(DescribeHostAnswer, NameAndOneLinePerAddressInOrder)
{
    net::HostEntry entry{"gate.tarnex.test", {{{10, 0, 0, 254}}, {{192, 168, 0, 1}}, {{0, 0, 0, 0}}, {{255, 255, 255, 255}}}};
    // The layout: "Computer name: \t" and the name, then "Addresses: ", then one line per address
    // indented by two tabs, with CR LF after each line.
    EXPECT_EQ(describeHostAnswer(entry), QStringLiteral("Computer name: \tgate.tarnex.test\r\nAddresses: \r\n"
                                                        "\t\t10.0.0.254\r\n\t\t192.168.0.1\r\n\t\t0.0.0.0\r\n"
                                                        "\t\t255.255.255.255\r\n"));
}

TEST(DescribeHostAnswer, EmptyAddressListGivesTheHeaderAlone)
{
    // With no addresses, only the two header lines remain.
    EXPECT_EQ(describeHostAnswer(net::HostEntry{"lonely", {}}), QStringLiteral("Computer name: \tlonely\r\nAddresses: \r\n"));
}

// ---------------------------------------------------------------------------------------------
// The real lookup against a fixture hosts file, in a private mount namespace (dialogs_hostsprobe).

class DescribeHostFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The multi name appears on three lines, in the order 30, 10, 20. With "multi on" in
        // host.conf, the resolver returns the addresses from all of those lines.
        write("hosts", "# fixture\n"
                       "192.0.2.10   alpha.tarnex.test alpha\n"
                       "192.0.2.30   multi.tarnex.test multi\n"
                       "192.0.2.10   multi.tarnex.test multi\n"
                       "192.0.2.20   multi.tarnex.test multi\n"
                       "192.0.2.77   probe-pc.tarnex.test probe-pc\n");
        // Only the files source is listed, so no name server is asked.
        write("nsswitch.conf", "hosts: files\n");
        write("host.conf", "multi on\n");
    }

    void write(const char* name, const QByteArray& content)
    {
        QFile file(m_dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(content), content.size());
    }

    // The descriptions of the names, looked up by the probe with host name "probe-pc".
    QStringList describe(const QStringList& names)
    {
        QProcess probe;
        // HOSTS_PROBE names the probe executable. Its arguments are the fixture folder, the host
        // name, then the names to look up.
        probe.start(QStringLiteral(HOSTS_PROBE), QStringList{m_dir.path(), QStringLiteral("probe-pc")} + names);
        EXPECT_TRUE(probe.waitForFinished(30000));
        // 77 is the probe's exit status when it cannot make its namespaces. The reason is kept so
        // the test can skip.
        if (probe.exitCode() == 77) {
            m_unavailable = QString::fromLocal8Bit(probe.readAllStandardError());
            return {};
        }
        EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
        QStringList descriptions = QString::fromUtf8(probe.readAllStandardOutput()).split(QLatin1Char('\f'));
        // n descriptions split into n + 1 parts, the last one empty. With no names, the single
        // empty part is removed and the list ends up empty.
        descriptions.removeLast(); // after the last form feed
        return descriptions;
    }

    QTemporaryDir m_dir;
    QString m_unavailable;
};

TEST_F(DescribeHostFixture, AnswersFromTheHostsFile)
{
    const QStringList got = describe({QStringLiteral("alpha"), QStringLiteral("multi"), QStringLiteral("nosuch"),
                                      QString(), QStringLiteral("192.0.2.10"), QStringLiteral("alpha.tarnex.test")});
    // Whether the namespaces were available is known only after the probe has run, so the skip
    // comes after describe().
    if (!m_unavailable.isEmpty())
        GTEST_SKIP() << "no private mount namespace here: " << m_unavailable.toStdString();
    ASSERT_EQ(got.size(), 6);
    // One address, under the official name (the first name of the line) though an alias was asked.
    EXPECT_EQ(got[0], QStringLiteral("Computer name: \talpha.tarnex.test\r\nAddresses: \r\n\t\t192.0.2.10\r\n"));
    // Three addresses, in the order the resolver answers them (the file's order, not sorted).
    EXPECT_EQ(got[1], QStringLiteral("Computer name: \tmulti.tarnex.test\r\nAddresses: \r\n"
                                     "\t\t192.0.2.30\r\n\t\t192.0.2.10\r\n\t\t192.0.2.20\r\n"));
    // A name the resolver does not know.
    EXPECT_EQ(got[2], kNoAnswer);
    // The empty name stands for this computer, whose name is "probe-pc" in the probe: its official name
    // from the hosts file, but the addresses of its cards, not the file's; the test's own network has
    // no card but loopback.
    EXPECT_EQ(got[3], QStringLiteral("Computer name: \tprobe-pc.tarnex.test\r\nAddresses: \r\n\t\t127.0.0.1\r\n"));
    // A dotted address is looked up as text and never turned back into a name, though the file has one.
    EXPECT_EQ(got[4], QStringLiteral("Computer name: \t192.0.2.10\r\nAddresses: \r\n\t\t192.0.2.10\r\n"));
    // Asking by the official name gives the same description as asking by the alias.
    EXPECT_EQ(got[5], got[0]);
}

// ---------------------------------------------------------------------------------------------
// The real lookup of this machine, without a fixture.

TEST(DescribeHostReal, LocalhostIsTheLoopbackAddress)
{
    const QString description = DescribeHost(QStringLiteral("localhost"));
    EXPECT_TRUE(description.startsWith(QStringLiteral("Computer name: \tlocalhost\r\nAddresses: \r\n"))) << description.toStdString();
    EXPECT_TRUE(description.contains(QStringLiteral("\t\t127.0.0.1\r\n"))) << description.toStdString();
}

TEST(DescribeHostReal, EmptyNameDescribesThisComputer)
{
    char host[256] = {};
    // The buffer is zeroed and one byte is kept back, so the name stays NUL-terminated even if
    // gethostname truncates it.
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    EXPECT_EQ(DescribeHost(QString()), DescribeHost(QString::fromUtf8(host)));
}

TEST(DescribeHostReal, DottedAddressIsItsOwnName)
{
    EXPECT_EQ(DescribeHost(QStringLiteral("127.0.0.1")),
              QStringLiteral("Computer name: \t127.0.0.1\r\nAddresses: \r\n\t\t127.0.0.1\r\n"));
}

TEST(DescribeHostReal, NamesAreNotTrimmedOrChecked)
{
    EXPECT_EQ(DescribeHost(QStringLiteral("no such host")), kNoAnswer);
    // 256 is out of range for a dotted address, so this is looked up as a name and finds nothing;
    // neither input is rejected before the lookup.
    EXPECT_EQ(DescribeHost(QStringLiteral("256.1.1.1")), kNoAnswer);
}

// ---------------------------------------------------------------------------------------------
// The dialog, driven as a user drives it.

class ResolverDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::setProgramName(QStringLiteral("tessivo"));
        // The dialog is constructed here, but Create is left to each test, so a test can install a
        // describer first.
        m_dlg = std::make_unique<CResolverDlg>(nullptr);
    }
    void TearDown() override
    {
        m_dlg.reset();
    }

    QLineEdit* name() const { return m_dlg->control<QLineEdit>(IdResolverName); }
    QPushButton* resolve() const { return m_dlg->control<QPushButton>(IdResolve); }
    QString result() const { return m_dlg->text(IdResolverResult); }

    void typeName(const QString& text)
    {
        // Cleared first, so the typed text replaces the field's contents instead of being added to
        // them.
        name()->clear();
        QTest::keyClicks(name(), text);
    }

    testsupport::MessageBoxRecorder m_boxes;
    std::unique_ptr<CResolverDlg> m_dlg;
};

TEST_F(ResolverDialog, OpensEmptyWithTheFocusOnTheName)
{
    m_dlg->Create();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_dlg.get()));
    EXPECT_EQ(m_dlg->windowTitle(), QStringLiteral("Resolver"));
    EXPECT_EQ(name()->text(), QString());
    EXPECT_EQ(result(), QString());
    EXPECT_TRUE(testsupport::waitUntil([&] { return QApplication::focusWidget() == static_cast<QWidget*>(name()); }));
}

TEST_F(ResolverDialog, NameTakesAtMost256Characters)
{
    m_dlg->Create();
    EXPECT_EQ(m_dlg->textLimit(IdResolverName), 256);
    typeName(QString(300, QLatin1Char('n')));
    // 300 characters are typed and only the first 256 are kept.
    EXPECT_EQ(name()->text(), QString(256, QLatin1Char('n')));
}

TEST_F(ResolverDialog, ResolveShowsTheHeaderAndTheDescription)
{
    m_dlg->Create();
    typeName(QStringLiteral("localhost"));
    QTest::mouseClick(resolve(), Qt::LeftButton);
    // The result is a header line, "--- DNS lookup for '" + name + "' ---" and CR LF, followed by
    // DescribeHost's text, checked here against a second real lookup.
    EXPECT_EQ(result(), QStringLiteral("--- DNS lookup for 'localhost' ---\r\n") + DescribeHost(QStringLiteral("localhost")));
    EXPECT_TRUE(result().contains(QStringLiteral("\t\t127.0.0.1\r\n")));
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(ResolverDialog, UnknownNameShowsNoAnswerAndNoBox)
{
    m_dlg->Create();
    typeName(QStringLiteral("no-such-host.invalid"));
    QTest::mouseClick(resolve(), Qt::LeftButton);
    EXPECT_EQ(result(), QStringLiteral("--- DNS lookup for 'no-such-host.invalid' ---\r\n") + kNoAnswer);
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(ResolverDialog, EmptyNameLooksUpThisComputer)
{
    m_dlg->Create();
    QTest::mouseClick(resolve(), Qt::LeftButton);
    EXPECT_EQ(result(), QStringLiteral("--- DNS lookup for '' ---\r\n") + DescribeHost(QString()));
}

TEST_F(ResolverDialog, EnterResolvesAndASecondResolveReplacesTheFirst)
{
    QStringList asked;
    // The stub records each name and numbers its answers, so the result shows which call produced
    // it.
    m_dlg->setDescriber([&asked](const QString& n) {
        asked << n;
        return QStringLiteral("answer %1\r\n").arg(asked.size());
    });
    m_dlg->Create();
    typeName(QStringLiteral("first"));
    // Return in the name field resolves, just as the button does.
    QTest::keyClick(name(), Qt::Key_Return);
    EXPECT_EQ(result(), QStringLiteral("--- DNS lookup for 'first' ---\r\nanswer 1\r\n"));
    typeName(QStringLiteral("second"));
    QTest::mouseClick(resolve(), Qt::LeftButton);
    // The second answer replaces the first instead of being appended to it.
    EXPECT_EQ(result(), QStringLiteral("--- DNS lookup for 'second' ---\r\nanswer 2\r\n"));
    EXPECT_EQ(asked, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    EXPECT_TRUE(m_dlg->isVisible());
}

TEST_F(ResolverDialog, NameGoesToTheLookupAsTyped)
{
    QString asked;
    m_dlg->setDescriber([&asked](const QString& n) {
        asked = n;
        return QString();
    });
    m_dlg->Create();
    // The "%1" checks that the name is not treated as a placeholder when the header is built; the
    // surrounding spaces check that it is not trimmed.
    typeName(QStringLiteral("  odd %1 name "));
    QTest::mouseClick(resolve(), Qt::LeftButton);
    EXPECT_EQ(asked, QStringLiteral("  odd %1 name "));
    // With an empty description, only the header line remains.
    EXPECT_EQ(result(), QStringLiteral("--- DNS lookup for '  odd %1 name ' ---\r\n"));
}

TEST_F(ResolverDialog, WaitCursorDuringTheLookupOnly)
{
    bool waitCursorDuring = false;
    m_dlg->setDescriber([&](const QString&) {
        // The override cursor is checked from inside the lookup itself.
        waitCursorDuring = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        return QStringLiteral("x\r\n");
    });
    m_dlg->Create();
    QTest::mouseClick(resolve(), Qt::LeftButton);
    EXPECT_TRUE(waitCursorDuring);
    // Afterwards no override cursor remains, so the cursor was restored.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ResolverDialog, OkAndEscapeClose)
{
    m_dlg->Create();
    // The button with id 1 closes with result 1; Escape on the second dialog gives 2.
    QTest::mouseClick(m_dlg->control<QPushButton>(1), Qt::LeftButton);
    EXPECT_FALSE(m_dlg->isVisible());
    EXPECT_EQ(m_dlg->result(), 1);

    CResolverDlg second(nullptr);
    second.Create();
    QTest::keyClick(&second, Qt::Key_Escape);
    EXPECT_FALSE(second.isVisible());
    EXPECT_EQ(second.result(), 2);
}

TEST_F(ResolverDialog, EveryOpeningStartsEmpty)
{
    m_dlg->Create();
    typeName(QStringLiteral("localhost"));
    QTest::mouseClick(resolve(), Qt::LeftButton);
    // The first dialog is closed before the second is made, as a user would reopen it.
    QTest::keyClick(m_dlg.get(), Qt::Key_Escape);

    CResolverDlg again(nullptr);
    again.Create();
    EXPECT_EQ(again.text(IdResolverName), QString());
    EXPECT_EQ(again.text(IdResolverResult), QString());
}

} // namespace
