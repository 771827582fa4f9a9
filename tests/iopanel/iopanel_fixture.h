#pragma once
// The panel under test: a real PanelForm, shown offscreen, driven with key presses and mouse clicks;
// every message box is recorded instead of shown.
#include "resources/iopanel_form.h"
#include "iopanel/panelform.h"
#include "platform/ui/messagebox.h"
#include "tests/support/messageboxes.h"
#include "tests/support/wait.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace iopaneltest {

namespace ctl = iopanel_res::ctl;

using testsupport::waitUntil;

class PanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::setProgramName(QStringLiteral("iopanel"));
        form = std::make_unique<iopanel::PanelForm>();
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    void TearDown() override
    {
        if (form) {
            form->close();
            form.reset();
        }
    }

    QLineEdit* edit(const char* name) const { return form->control<QLineEdit>(QString::fromLatin1(name)); }
    QPushButton* button(const char* name) const { return form->control<QPushButton>(QString::fromLatin1(name)); }
    QRadioButton* option(const char* name) const { return form->control<QRadioButton>(QString::fromLatin1(name)); }
    QTabWidget* tabs() const { return form->control<QTabWidget>(ctl::SSTab1); }
    QString text(const char* name) const { return form->text(QString::fromLatin1(name)); }

    // Clicks the box, selects what it holds and types over it, as a user does.
    void typeInto(const char* name, const QString& typed)
    {
        QLineEdit* box = edit(name);
        QTest::mouseClick(box, Qt::LeftButton);
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        if (typed.isEmpty())
            QTest::keyClick(box, Qt::Key_Delete);
        else
            typeText(box, typed);
    }

    // Key presses for every character; those beyond ASCII come as key events that carry their text
    // (a whole code point, also one outside the basic plane), as an input method delivers them.
    static void typeText(QWidget* widget, const QString& typed)
    {
        for (const char32_t cp : typed.toUcs4()) {
            if (cp < 0x80)
                QTest::keyClick(widget, static_cast<char>(cp));
            else
                QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString::fromUcs4(&cp, 1), Qt::NoModifier);
        }
    }

    // Types the module's address and port into the settings.
    void typeAddress(const QString& a, const QString& b, const QString& c, const QString& d, const QString& port)
    {
        typeInto(ctl::Text1, a);
        typeInto(ctl::Text2, b);
        typeInto(ctl::Text3, c);
        typeInto(ctl::Text4, d);
        typeInto(ctl::Text5, port);
    }

    void showTab(int page)
    {
        QTabBar* bar = tabs()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(page).center());
        ASSERT_EQ(tabs()->currentIndex(), page);
    }

    void click(const char* name) { QTest::mouseClick(button(name), Qt::LeftButton); }

    // Option buttons are clicked on their round indicator, where a user aims.
    void choose(const char* name)
    {
        QRadioButton* b = option(name);
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(8, b->height() / 2));
    }

    // The send buttons as a user reaches them: through their tab.
    void clickStatusSent()
    {
        showTab(iopanel_res::kStatePage);
        click(ctl::Command2);
    }
    void clickModify()
    {
        showTab(iopanel_res::kTriggerPage);
        click(ctl::Command4);
    }
    void clickAlarmSent()
    {
        showTab(iopanel_res::kAlarmPage);
        click(ctl::Command3);
    }

    std::vector<QString> boxTexts() const
    {
        const QStringList texts = boxes.texts();
        return {texts.begin(), texts.end()};
    }

    std::vector<QString> displayTexts() const
    {
        std::vector<QString> texts;
        for (const char* box : ctl::kInputBoxes)
            texts.push_back(form->text(box));
        for (const char* box : ctl::kOutputBoxes)
            texts.push_back(form->text(box));
        return texts;
    }

    testsupport::MessageBoxRecorder boxes;
    std::unique_ptr<iopanel::PanelForm> form;
};

} // namespace iopaneltest
