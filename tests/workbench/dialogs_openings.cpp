// The main window opens each secondary dialog modally, owned by itself and fresh every time; the About
// box from its button and from the window menu is the same box.
#include "resources/tessivo_dialogs.h"
#include "resources/tessivo_main.h"
#include "platform/ui/messagebox.h"
#include "workbench/workbenchdlg.h"
#include "tests/support/messageboxes.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

using namespace tessivo;

namespace {

// What a user sees of a modal dialog.
struct Seen {
    QString title;
    QStringList texts; // labels and buttons, in creation order
    QWidget* owner = nullptr;
    QSize size;
    // The defaulted comparison covers all four fields, so two Seen values are equal only if owner
    // and size match as well as the texts.
    bool operator==(const Seen&) const = default;
};

class Openings : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::setProgramName(QStringLiteral("tessivo"));
        m_previous = QDir::currentPath();
        // The help viewer reads its files from the working directory: the program's folder.
        const QString binDir = qEnvironmentVariable("TARNEX_BIN_DIR");
        if (!binDir.isEmpty())
            QDir::setCurrent(binDir);
        // A fresh main window for each test, so no dialog state carries over between tests.
        m_main = std::make_unique<CWorkbenchDlg>(nullptr);
        m_main->Create();
    }
    void TearDown() override
    {
        m_main.reset();
        QDir::setCurrent(m_previous);
    }

    // Runs the trigger, which opens a modal dialog; records the dialog, lets inspect() look at it,
    // then closes it with Escape as a user would.
    Seen whileOpen(const std::function<void()>& trigger, const std::function<void(QWidget*)>& inspect = {})
    {
        // trigger() runs the dialog's modal loop and returns only when the dialog closes. The
        // timer fires inside that nested loop, finds the dialog, looks at it, and closes it with
        // Escape, which lets trigger() return.
        Seen seen;
        bool found = false;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            // The main window is skipped, and found stops a second inspection while Escape is
            // still being processed.
            if (!modal || modal == m_main.get() || found)
                return;
            found = true;
            seen.title = modal->windowTitle();
            seen.owner = modal->parentWidget();
            seen.size = modal->size();
            // children() lists only direct children, in the order they were created.
            for (QObject* child : modal->children()) {
                if (auto* label = qobject_cast<QLabel*>(child))
                    seen.texts << label->text();
                else if (auto* button = qobject_cast<QPushButton*>(child))
                    seen.texts << button->text();
            }
            if (inspect)
                inspect(modal);
            // If Escape did not close the dialog, trigger() would never return.
            QTest::keyClick(modal, Qt::Key_Escape);
        });
        poll.start();
        trigger();
        // Stopped so that the timer cannot fire later and act on some other modal widget.
        poll.stop();
        EXPECT_TRUE(found) << "no modal dialog opened";
        return seen;
    }

    void click(int id) { QTest::mouseClick(m_main->control<QPushButton>(id), Qt::LeftButton); }

    testsupport::MessageBoxRecorder m_boxes; // no box is shown
    std::unique_ptr<CWorkbenchDlg> m_main;
    QString m_previous;
};

TEST_F(Openings, AboutFromTheButtonAndFromTheWindowMenuIsTheSameBox)
{
    const Seen byButton = whileOpen([this] { click(IdAbout); });
    EXPECT_EQ(byButton.title, QStringLiteral("About Tessivo"));
    EXPECT_TRUE(byButton.texts.contains(QStringLiteral("Tessivo Version 1.28")));
    EXPECT_EQ(byButton.owner, m_main.get());

    // The window menu's last entry, "&About Tessivo...", chosen as a user chooses it.
    const Seen byMenu = whileOpen([this] {
        ui::SystemMenu& menu = m_main->systemMenu();
        // A failed ASSERT here returns only from this lambda. The menu is then never triggered,
        // found stays false, and whileOpen reports it.
        ASSERT_EQ(menu.idAt(menu.count() - 1), IdmAboutBox);
        // The menu is shown first, as it would be for a user before an entry is chosen.
        m_main->showSystemMenu(m_main->mapToGlobal(QPoint(10, 10)));
        QAction* about = nullptr;
        for (QAction* action : menu.menu()->actions())
            if (action->data().toUInt() == IdmAboutBox)
                about = action;
        ASSERT_NE(about, nullptr);
        about->trigger();
    });
    EXPECT_EQ(byMenu, byButton);
    EXPECT_TRUE(m_main->isVisible());
}

TEST_F(Openings, EachButtonOpensItsDialogOwnedByTheMainWindow)
{
    struct Case {
        int button;
        const char* title;
    };
    // Each of the four buttons in turn; after each dialog closes, no modal widget may remain.
    for (const Case& c : {Case{IdSystemInfo, "System Info"}, Case{IdResolver, "Resolver"}, Case{IdHelp, "Help"},
                          Case{IdAbout, "About Tessivo"}}) {
        const Seen seen = whileOpen([&] { click(c.button); });
        EXPECT_EQ(seen.title, QString::fromLatin1(c.title));
        EXPECT_EQ(seen.owner, m_main.get());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
    EXPECT_TRUE(m_main->isVisible());
}

TEST_F(Openings, ResolverStartsEmptyAtEveryOpening)
{
    // The first opening types a name and resolves it; the second must find both fields empty,
    // which shows nothing is kept between openings.
    whileOpen([this] { click(IdResolver); },
              [](QWidget* dlg) {
                  auto* resolver = static_cast<ui::Dialog*>(dlg);
                  QTest::keyClicks(resolver->item(IdResolverName), QStringLiteral("localhost"));
                  QTest::mouseClick(resolver->item(IdResolve), Qt::LeftButton);
                  EXPECT_FALSE(resolver->text(IdResolverResult).isEmpty());
              });
    whileOpen([this] { click(IdResolver); },
              [](QWidget* dlg) {
                  auto* resolver = static_cast<ui::Dialog*>(dlg);
                  EXPECT_EQ(resolver->text(IdResolverName), QString());
                  EXPECT_EQ(resolver->text(IdResolverResult), QString());
              });
}

TEST_F(Openings, HelpFromTheProgramsFolderShowsTheDeliveredHelp)
{
    const QString binDir = qEnvironmentVariable("TARNEX_BIN_DIR");
    if (binDir.isEmpty())
        GTEST_SKIP() << "TARNEX_BIN_DIR is set by CTest";
    QFile help(binDir + QStringLiteral("/HELP.TXT"));
    ASSERT_TRUE(help.open(QIODevice::ReadOnly));
    // Read with the same byte-to-character mapping the viewer's output is compared with elsewhere.
    const QString expected = QString::fromLatin1(help.readAll());
    whileOpen([this] { click(IdHelp); },
              [&](QWidget* dlg) { EXPECT_EQ(static_cast<ui::Dialog*>(dlg)->text(IdHelpText), expected); });
}

} // namespace
