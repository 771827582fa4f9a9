// The help and readme viewer: chunked reading, files shown byte for byte, the error box, the files
// delivered beside the program.
#include "workbench/helpdlg.h"
#include "resources/tessivo_dialogs.h"
#include "resources/tessivo_main.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/textedit.h"
#include "tests/support/messageboxes.h"
#include "tests/support/wait.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using namespace tessivo;

namespace {

// Every byte value in turn, with CR LF now and then, so that any conversion would show.
QByteArray pattern(int size)
{
    // For size 61, steps 0 to 59 append bytes 0 to 59 and step 60 appends CR LF, giving 62 bytes.
    // truncate then cuts this to 61, ending on a lone CR.
    QByteArray bytes;
    bytes.reserve(size);
    for (int i = 0; bytes.size() < size; ++i) {
        // A CR LF step replaces that step's byte value, so the values skipped this way differ from
        // one pass of 256 to the next.
        if (i % 61 == 60)
            bytes.append("\r\n");
        else
            bytes.append(static_cast<char>(i % 256));
    }
    bytes.truncate(size);
    return bytes;
}

// Runs each test in a fresh empty working directory, as if the program had been started there.
class InWorkingDirectory : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without the temporary folder, every test here would run in the real working directory,
        // so the check comes first.
        ASSERT_TRUE(m_dir.isValid());
        // The working directory is process-wide and later tests share the process, so it is saved
        // here and put back in TearDown.
        m_previous = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
        ui::setProgramName(QStringLiteral("tessivo"));
        // At each message box, records whether the dialog was visible; the null check covers a box
        // shown before m_dlg is set.
        m_boxes.setWhileOpen([this](const ui::MessageBoxRecord&) { m_visibleAtBox.push_back(m_dlg && m_dlg->isVisible()); });
    }
    void TearDown() override
    {
        // The dialog is destroyed before the old working directory is restored and before m_dir
        // removes its folder.
        m_dlg.reset();
        QDir::setCurrent(m_previous);
    }

    void write(const QString& name, const QByteArray& content)
    {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // QFile::write returns the count of bytes written, or -1, so comparing it with the size
        // catches both failures and short writes.
        ASSERT_EQ(file.write(content), content.size());
    }

    // Replaces any earlier dialog. Create already loads the help file, so any error box from that
    // first load is recorded before this returns.
    CHelpDlg& open()
    {
        m_dlg = std::make_unique<CHelpDlg>(nullptr);
        m_dlg->Create();
        return *m_dlg;
    }
    QString shown() const { return m_dlg->text(IdHelpText); }
    void click(int id) { QTest::mouseClick(m_dlg->control<QPushButton>(id), Qt::LeftButton); }

    void expectErrorBox(std::size_t index)
    {
        // Asserted first, so that the indexing below stays in range.
        ASSERT_GT(m_boxes.size(), index);
        // The box must be owned by the viewer itself, not by some other window.
        EXPECT_EQ(m_boxes[index].owner, m_dlg.get());
        EXPECT_EQ(m_boxes[index].text, QStringLiteral("Error reading text file."));
        EXPECT_EQ(m_boxes[index].caption, QStringLiteral("Error"));
        EXPECT_EQ(m_boxes[index].icon, ui::MessageIcon::Error);
    }

    QTemporaryDir m_dir;
    QString m_previous;
    testsupport::MessageBoxRecorder m_boxes;
    std::unique_ptr<CHelpDlg> m_dlg;
    std::vector<bool> m_visibleAtBox;
};

// ---------------------------------------------------------------------------------------------
// Reading in chunks.

struct ChunkCase {
    int size;
    // Each entry is the byte count of one read that readTextFile reports through its optional
    // out-parameter.
    std::vector<std::size_t> reads; // the final empty read included
};

class ReadInChunks : public InWorkingDirectory, public ::testing::WithParamInterface<ChunkCase> {};

TEST_P(ReadInChunks, ReadsAtMost4096BytesAtATimeUntilAnEmptyRead)
{
    const QByteArray content = pattern(GetParam().size);
    write(QStringLiteral("file.bin"), content);
    // The buffer starts non-empty, which proves that readTextFile appends to it instead of
    // replacing it.
    QByteArray got("kept");
    std::vector<std::size_t> reads;
    EXPECT_TRUE(readTextFile(QStringLiteral("file.bin"), got, &reads));
    EXPECT_EQ(got, "kept" + content);
    EXPECT_EQ(reads, GetParam().reads);
}

// For example, 10000 = 4096 + 4096 + 1808, followed by an empty read that ends the loop. Exactly
// 4096 bytes still need that empty read, giving {4096, 0}.
INSTANTIATE_TEST_SUITE_P(Sizes, ReadInChunks,
                         ::testing::Values(ChunkCase{0, {0}}, ChunkCase{1, {1, 0}}, ChunkCase{4095, {4095, 0}},
                                           ChunkCase{4096, {4096, 0}}, ChunkCase{4097, {4096, 1, 0}},
                                           ChunkCase{10000, {4096, 4096, 1808, 0}}));

TEST_F(InWorkingDirectory, ReadFailsForAMissingFileAndCreatesNone)
{
    QByteArray got;
    EXPECT_FALSE(readTextFile(QStringLiteral("MISSING.TXT"), got));
    EXPECT_TRUE(got.isEmpty());
    // Opening for reading must not use a mode that creates the file.
    EXPECT_FALSE(QFile::exists(QStringLiteral("MISSING.TXT")));
}

TEST_F(InWorkingDirectory, ReadFailsForAnUnreadableFile)
{
    // A directory opens for reading but every read fails.
    ASSERT_TRUE(QDir().mkdir(QStringLiteral("HELP.TXT")));
    QByteArray got;
    EXPECT_FALSE(readTextFile(QStringLiteral("HELP.TXT"), got));
}

// A named pipe would block the window until some writer came; a link to a device that never ends
// would grow memory without end; a huge file is not read. Each is refused at once.
TEST_F(InWorkingDirectory, ReadFailsAtOnceForAPipeADeviceAndAHugeFile)
{
    // The FIFO is created in the test's temporary folder, under the name the viewer opens first.
    ASSERT_EQ(::mkfifo("HELP.TXT", 0600), 0);
    // The read runs on another thread so that a blocking open cannot hang the test thread; the
    // wait is limited to 5 seconds.
    auto reading = std::async(std::launch::async, [] {
        QByteArray got;
        return readTextFile(QStringLiteral("HELP.TXT"), got);
    });
    if (reading.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // Let the blocked open go on, so that the test ends with its failure instead of hanging.
        const int writer = ::open("HELP.TXT", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            ::close(writer);
        FAIL() << "reading a named pipe blocked";
    }
    // If FAIL() above returned, the future's destructor would still wait for the thread, which is
    // why the writer is opened first.
    EXPECT_FALSE(reading.get());

    // A symbolic link to a device whose reads never reach end of file.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), QStringLiteral("README.TXT")));
    QByteArray zeros;
    EXPECT_FALSE(readTextFile(QStringLiteral("README.TXT"), zeros));
    // A refused file leaves nothing partial in the buffer.
    EXPECT_TRUE(zeros.isEmpty());

    QFile huge(QStringLiteral("huge.txt"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    // One byte over the limit, so the refusal must come from the size, before any read.
    ASSERT_TRUE(huge.resize(static_cast<qint64>(kTextFileLimit) + 1)); // sparse: takes no disk
    huge.close();
    QByteArray big;
    std::vector<std::size_t> reads;
    EXPECT_FALSE(readTextFile(QStringLiteral("huge.txt"), big, &reads));
    // An empty list shows the size was checked before the first read was made.
    EXPECT_TRUE(reads.empty()) << "nothing of it is read";
}

TEST_F(InWorkingDirectory, APipeNamedHelpShowsTheErrorBox)
{
    ASSERT_EQ(::mkfifo("HELP.TXT", 0600), 0);
    write(QStringLiteral("README.TXT"), "readme");
    open();
    // Only the initial load of the help file fails, so exactly one box appears.
    ASSERT_EQ(m_boxes.size(), 1u);
    expectErrorBox(0);
    EXPECT_EQ(shown(), QString());
    click(IdSwitchToReadme);
    EXPECT_EQ(shown(), QStringLiteral("readme"));
    // A successful switch to the readme adds no box.
    EXPECT_EQ(m_boxes.size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// The viewer.

class ShownWhole : public InWorkingDirectory, public ::testing::WithParamInterface<int> {};

TEST_P(ShownWhole, HelpFileOfThisSizeByteForByte)
{
    // fromLatin1 maps each byte to the character of the same value, so an equal size and equal
    // text show that no byte was dropped, converted or merged by a multi-byte decoding.
    const QByteArray content = pattern(GetParam());
    write(QStringLiteral("HELP.TXT"), content);
    open();
    EXPECT_EQ(shown(), QString::fromLatin1(content));
    EXPECT_EQ(shown().size(), GetParam());
    EXPECT_TRUE(m_boxes.empty());
}

// An empty file, exactly one full chunk, and a file that spans three chunks.
INSTANTIATE_TEST_SUITE_P(Sizes, ShownWhole, ::testing::Values(0, 4096, 10000));

TEST_F(InWorkingDirectory, OpensWithHelpAndSwitchesBothWays)
{
    write(QStringLiteral("HELP.TXT"), "help text\r\nline two\r\n");
    // The two high bytes must come out as the Latin-1 characters of the same values.
    write(QStringLiteral("README.TXT"), "readme \xE9\xFC\r\n");
    open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_dlg.get()));
    EXPECT_EQ(m_dlg->windowTitle(), QStringLiteral("Help"));
    EXPECT_EQ(shown(), QStringLiteral("help text\r\nline two\r\n"));
    // The readme button holds focus after opening, and Enter activates it (see
    // EnterShowsTheReadme).
    EXPECT_TRUE(testsupport::waitUntil([&] { return QApplication::focusWidget() == m_dlg->item(IdSwitchToReadme); }));

    click(IdSwitchToReadme);
    EXPECT_EQ(shown(), QStringLiteral("readme \u00E9\u00FC\r\n"));
    click(IdSwitchToReadme); // the file already shown loads again
    EXPECT_EQ(shown(), QStringLiteral("readme \u00E9\u00FC\r\n"));
    click(IdSwitchToHelp);
    EXPECT_EQ(shown(), QStringLiteral("help text\r\nline two\r\n"));
    // Both buttons stay enabled whichever file is shown, and the title stays the same.
    EXPECT_TRUE(m_dlg->isEnabled(IdSwitchToReadme));
    EXPECT_TRUE(m_dlg->isEnabled(IdSwitchToHelp));
    EXPECT_EQ(m_dlg->windowTitle(), QStringLiteral("Help"));
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(InWorkingDirectory, EnterShowsTheReadme)
{
    write(QStringLiteral("HELP.TXT"), "help");
    write(QStringLiteral("README.TXT"), "readme");
    open();
    // Return on the dialog activates the readme switch and does not close the viewer.
    QTest::keyClick(m_dlg.get(), Qt::Key_Return);
    EXPECT_EQ(shown(), QStringLiteral("readme"));
    EXPECT_TRUE(m_dlg->isVisible());
}

TEST_F(InWorkingDirectory, LoneLineFeedsAreNotConverted)
{
    // A lone LF, a lone CR and one CR LF, in that order.
    write(QStringLiteral("HELP.TXT"), "a\nb\rc\r\nd");
    open();
    EXPECT_EQ(shown(), QStringLiteral("a\nb\rc\r\nd"));
    // And they break no line: the viewer shows two lines, at the one CR LF.
    auto* view = m_dlg->control<ui::TextEdit>(IdHelpText);
    EXPECT_EQ(view->document()->blockCount(), 2);
    // The first block holds "a\nb\rc", five characters, because the lone line ends stay inside it.
    EXPECT_EQ(view->document()->firstBlock().text().size(), 5);
}

TEST_F(InWorkingDirectory, MissingReadmeThenHelpAgain)
{
    write(QStringLiteral("HELP.TXT"), "the help");
    open();
    click(IdSwitchToReadme);
    ASSERT_EQ(m_boxes.size(), 1u);
    expectErrorBox(0);
    // After the failed load the text is cleared; the help shown before is not kept.
    EXPECT_EQ(shown(), QString());
    click(IdSwitchToHelp);
    EXPECT_EQ(shown(), QStringLiteral("the help"));
    EXPECT_EQ(m_boxes.size(), 1u);
    EXPECT_TRUE(m_dlg->isVisible());
}

TEST_F(InWorkingDirectory, StartedElsewhereBothButtonsReportTheError)
{
    // The working directory holds neither file.
    open();
    ASSERT_EQ(m_boxes.size(), 1u);
    expectErrorBox(0);
    // Only one box was shown by now, so index 0 is the only entry in m_visibleAtBox.
    EXPECT_FALSE(m_visibleAtBox[0]); // the box comes before the dialog is first shown
    EXPECT_EQ(shown(), QString());
    click(IdSwitchToReadme);
    click(IdSwitchToHelp);
    // Each press reloads and fails again, so one box at opening plus one per press makes 3.
    ASSERT_EQ(m_boxes.size(), 3u);
    expectErrorBox(1);
    expectErrorBox(2);
    EXPECT_TRUE(m_dlg->isVisible());
}

TEST_F(InWorkingDirectory, EmptyFileShowsNothingWithoutABox)
{
    write(QStringLiteral("HELP.TXT"), "something");
    write(QStringLiteral("README.TXT"), "");
    open();
    click(IdSwitchToReadme);
    // An empty file counts as a successful read: blank text and no box.
    EXPECT_EQ(shown(), QString());
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(InWorkingDirectory, EachLoadShowsTheFileFromItsFirstLine)
{
    QByteArray longText;
    // Five hundred lines, enough to make the view scroll.
    for (int line = 0; line < 500; ++line)
        longText += "line " + QByteArray::number(line) + "\r\n";
    write(QStringLiteral("HELP.TXT"), longText);
    write(QStringLiteral("README.TXT"), longText);
    open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_dlg.get()));
    auto* text = m_dlg->control<ui::TextEdit>(IdHelpText);
    EXPECT_EQ(text->verticalScrollBar()->value(), 0);
    text->verticalScrollBar()->setValue(text->verticalScrollBar()->maximum());
    // Asserted so that the final check cannot pass merely because the view never scrolled.
    ASSERT_GT(text->verticalScrollBar()->value(), 0);
    click(IdSwitchToReadme);
    EXPECT_EQ(text->verticalScrollBar()->value(), 0);
}

TEST_F(InWorkingDirectory, EscapeCloses)
{
    write(QStringLiteral("HELP.TXT"), "help");
    open();
    QTest::keyClick(m_dlg.get(), Qt::Key_Escape);
    EXPECT_FALSE(m_dlg->isVisible());
    // Escape gives result 2, as it does in the other dialogs.
    EXPECT_EQ(m_dlg->result(), 2);
}

// ---------------------------------------------------------------------------------------------
// The files delivered beside the program.

class DeliveredFiles : public InWorkingDirectory, public ::testing::WithParamInterface<const char*> {};

TEST_P(DeliveredFiles, BesideTheProgramWithCrLfLineEnds)
{
    const QString binDir = qEnvironmentVariable("TARNEX_BIN_DIR");
    const QString sourceDir = qEnvironmentVariable("TARNEX_SOURCE_DIR");
    // Both folders come from the environment; without them the test skips instead of failing.
    if (binDir.isEmpty() || sourceDir.isEmpty())
        GTEST_SKIP() << "TARNEX_BIN_DIR and TARNEX_SOURCE_DIR are set by CTest";
    const QString name = QString::fromLatin1(GetParam());
    QFile delivered(binDir + QLatin1Char('/') + name);
    QFile source(sourceDir + QStringLiteral("/workbench/") + name);
    ASSERT_TRUE(delivered.open(QIODevice::ReadOnly)) << delivered.fileName().toStdString();
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray content = delivered.readAll();
    // The delivered copy must equal the source byte for byte.
    EXPECT_EQ(content, source.readAll());
    EXPECT_GT(content.size(), 200);
    EXPECT_TRUE(content.endsWith("\r\n"));
    // Every line feed ends a CR LF pair, and every carriage return starts one.
    EXPECT_EQ(content.count('\n'), content.count("\r\n"));
    // Together these reject any lone LF or CR: "a\r\nb\n" has 2 LFs but only 1 CR LF, so it fails
    // the first check.
    EXPECT_EQ(content.count('\r'), content.count("\r\n"));
    for (char c : content)
        EXPECT_TRUE(c == '\r' || c == '\n' || (c >= 0x20 && c < 0x7F)) << int(c);

    // Started in the program's folder, the viewer finds it.
    ASSERT_TRUE(QDir::setCurrent(binDir));
    open();
    // The viewer opens on the help, so the readme needs one press.
    if (name == QLatin1String("README.TXT"))
        click(IdSwitchToReadme);
    EXPECT_EQ(shown(), QString::fromLatin1(content));
    EXPECT_TRUE(m_boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Files, DeliveredFiles, ::testing::Values("HELP.TXT", "README.TXT"));

TEST(DeliveredHelp, NamesEveryControlOfTheMainWindow)
{
    const QString sourceDir = qEnvironmentVariable("TARNEX_SOURCE_DIR");
    if (sourceDir.isEmpty())
        GTEST_SKIP() << "TARNEX_SOURCE_DIR is set by CTest";
    QFile file(sourceDir + QStringLiteral("/workbench/HELP.TXT"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString help = QString::fromLatin1(file.readAll());
    for (const ui::ControlTemplate& c : kMainDialog.controls) {
        QString text = QString::fromUtf8(c.text);
        // Each caption is reduced to the words a reader would look for: the accelerator's '&', a
        // trailing "..." and a trailing ':' are removed.
        text.remove(QLatin1Char('&'));
        if (text.endsWith(QLatin1String("...")))
            text.chop(3);
        if (text.endsWith(QLatin1Char(':')))
            text.chop(1);
        if (text.isEmpty() || text == QLatin1String("0"))
            continue; // edits, address fields and the counters' values are explained under their labels
        // Group boxes head the help's sections, written in capitals there.
        const Qt::CaseSensitivity cs = c.kind == ui::Kind::GroupBox ? Qt::CaseInsensitive : Qt::CaseSensitive;
        EXPECT_TRUE(help.contains(text, cs)) << "HELP.TXT does not mention \"" << text.toStdString() << "\"";
    }
}

TEST(DeliveredReadme, NamesTheVersion)
{
    const QString sourceDir = qEnvironmentVariable("TARNEX_SOURCE_DIR");
    if (sourceDir.isEmpty())
        GTEST_SKIP() << "TARNEX_SOURCE_DIR is set by CTest";
    QFile readme(sourceDir + QStringLiteral("/workbench/README.TXT"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    // The readme must mention the version the About box shows.
    EXPECT_TRUE(readme.readAll().contains("1.28"));
}

} // namespace
