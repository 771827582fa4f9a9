// The About box: its texts, and the web button asking the desktop's opener on every press.
#include <algorithm>
#include "workbench/aboutdlg.h"
#include "platform/sys/openurl.h"
#include "resources/tessivo_dialogs.h"
#include "platform/ui/messagebox.h"
#include "tests/support/messageboxes.h"
#include "tests/support/wait.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace tessivo;

namespace {

// Every test swaps the desktop's opener for a recording hook, so each web-button press appends the
// requested address to m_opened and gets m_openerAnswer back instead of starting a browser.
class AboutBox : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::setProgramName(QStringLiteral("tessivo"));
        // The lambda captures this, which is why TearDown puts back an empty hook before the
        // fixture is destroyed.
        sys::setOpenUrlHook([this](const QString& url) {
            m_opened << url;
            return m_openerAnswer;
        });
    }
    void TearDown() override
    {
        sys::setOpenUrlHook({});
    }

    static QStringList labels(const QWidget& dlg)
    {
        // Top to bottom, as a reader meets them; the children's own order follows the stacking.
        QList<QLabel*> found = dlg.findChildren<QLabel*>();
        // Ordered by vertical position; std::sort is not stable, so labels sharing a y value come
        // out in no fixed order.
        std::sort(found.begin(), found.end(), [](const QLabel* a, const QLabel* b) { return a->y() < b->y(); });
        QStringList texts;
        for (const QLabel* label : found)
            if (!label->text().isEmpty())
                texts << label->text();
        return texts;
    }

    QStringList m_opened;
    // Starts true in each test; the web-button test sets it to false to check that a failed
    // opening changes nothing the user sees.
    bool m_openerAnswer = true;
    // Lets tests check that no message box appears.
    testsupport::MessageBoxRecorder m_boxes;
};

TEST_F(AboutBox, NamesTheProgramItsVersionAndItsMaker)
{
    CAboutDlg dlg(nullptr);
    dlg.Create();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("About Tessivo"));
    // Exactly two non-empty labels are expected, in top-to-bottom order.
    EXPECT_EQ(labels(dlg), (QStringList{QStringLiteral("Tessivo Version 1.28"), QString::fromLatin1(kMakerLine)}));
    EXPECT_EQ(dlg.text(IdWebSite), QString::fromLatin1(kWebSiteName));
    EXPECT_TRUE(dlg.control<QPushButton>(IdWebSite)->isFlat());
    // Focus can settle only after the window is exposed, so the check waits for it instead of
    // reading it once; item 1 is the same button the OK test clicks.
    EXPECT_TRUE(testsupport::waitUntil([&] { return QApplication::focusWidget() == dlg.item(1); }));
}

TEST_F(AboutBox, WebButtonAsksTheOpenerEachTimeAndTheBoxStays)
{
    CAboutDlg dlg(nullptr);
    dlg.Create();
    auto* web = dlg.control<QPushButton>(IdWebSite);
    QTest::mouseClick(web, Qt::LeftButton);
    // From the second press on, the opener reports failure, yet each later press must still ask
    // it.
    m_openerAnswer = false; // no browser: nothing is reported
    QTest::mouseClick(web, Qt::LeftButton);
    QTest::mouseClick(web, Qt::LeftButton);
    const QString address = QStringLiteral("https://tarnex.example/tessivo");
    // Three presses give three calls with the same address: a failure neither suppresses nor
    // changes later requests.
    EXPECT_EQ(m_opened, (QStringList{address, address, address}));
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_TRUE(dlg.isVisible());
}

TEST_F(AboutBox, OkEscapeAndTheCloseBoxClose)
{
    CAboutDlg byOk(nullptr);
    byOk.Create();
    // The button with id 1 closes with result 1, while Escape and the close box below both give 2.
    QTest::mouseClick(byOk.control<QPushButton>(1), Qt::LeftButton);
    EXPECT_FALSE(byOk.isVisible());
    EXPECT_EQ(byOk.result(), 1);

    CAboutDlg byEscape(nullptr);
    byEscape.Create();
    QTest::keyClick(&byEscape, Qt::Key_Escape);
    EXPECT_FALSE(byEscape.isVisible());
    EXPECT_EQ(byEscape.result(), 2);

    CAboutDlg byCloseBox(nullptr);
    byCloseBox.Create();
    byCloseBox.close();
    EXPECT_FALSE(byCloseBox.isVisible());
    EXPECT_EQ(byCloseBox.result(), 2);
    // None of the three ways of closing reaches the opener.
    EXPECT_TRUE(m_opened.isEmpty());
}

TEST_F(AboutBox, EveryBoxIsTheSame)
{
    // The button and the window-menu item each make a fresh box; nothing is kept between them.
    CAboutDlg first(nullptr);
    // The second box is constructed before the click on the first and created after it, so any
    // state that click left behind would show in the comparisons below.
    CAboutDlg second(nullptr);
    first.Create();
    QTest::mouseClick(first.control<QPushButton>(IdWebSite), Qt::LeftButton);
    second.Create();
    EXPECT_EQ(labels(first), labels(second));
    EXPECT_EQ(first.size(), second.size());
    EXPECT_EQ(first.text(IdWebSite), second.text(IdWebSite));
}

} // namespace
