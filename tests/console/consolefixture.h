#pragma once
// The console's dialog in-process and offscreen, driven by key presses and clicks, every message box
// recorded instead of shown.
#include "tests/console/consolepeers.h"
#include "console/demoDlg.h"
#include "resources/demo_templates.h"

#include "platform/ui/messagebox.h"
#include "platform/ui/textedit.h"
#include "tests/support/messageboxes.h"
#include "tests/support/netns.h"
#include "tests/support/wait.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace consoletest {

using namespace demo_res;

// Every test program of the console runs in a network of its own (see enterOwnNetwork).
class OwnNetwork : public ::testing::Environment {
public:
    void SetUp() override
    {
        const std::string problem = enterOwnNetwork();
        ASSERT_TRUE(problem.empty()) << problem;
    }
    void TearDown() override { leaveOwnNetwork(); }
};

using testsupport::waitUntil;
using testsupport::WhileWaiting;

class ConsoleFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::setProgramName(QStringLiteral("demo"));
        dlg = std::make_unique<CConsoleDlg>();
        dlg->Create();
        QApplication::setActiveWindow(dlg.get());
    }
    void TearDown() override
    {
        dlg.reset();
    }

    QLineEdit* edit(int id) { return dlg->control<QLineEdit>(id); }
    QString text(int id) { return dlg->text(id); }
    bool enabled(int id) { return dlg->isEnabled(id); }

    void click(int id)
    {
        QWidget* w = dlg->item(id);
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
    }

    // Selects the field's whole text and types over it, one key at a time.
    void typeInto(int id, const QString& typed)
    {
        QLineEdit* e = edit(id);
        e->setFocus();
        e->selectAll();
        if (typed.isEmpty())
            QTest::keyClick(e, Qt::Key_Delete);
        else
            QTest::keyClicks(e, typed);
    }

    // Types each character as a key press; characters beyond ASCII come as text-only key events,
    // as an input method delivers them.
    void typeChars(QWidget* w, const QString& typed)
    {
        for (QChar c : typed) {
            if (c.unicode() < 0x80) {
                QTest::keyClicks(w, QString(c));
            } else {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
                QApplication::sendEvent(w, &press);
            }
        }
    }

    // Selects the field's whole text and pastes over it.
    void pasteInto(QWidget* w, const QString& pasted)
    {
        QApplication::clipboard()->setText(pasted);
        w->setFocus();
        QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(w, Qt::Key_V, Qt::ControlModifier);
    }

    QStringList boxTexts() const { return boxes.texts(); }

    testsupport::MessageBoxRecorder boxes;
    std::unique_ptr<CConsoleDlg> dlg;
};

} // namespace consoletest
