#pragma once
// Form runtime for the panel: named controls measured in twips, frames, option groups (options in one
// container exclude each other), a tab control, and the same verbs by name.
#include "platform/ui/controls.h"
#include "platform/ui/dialogtemplate.h"

#include <QWidget>
#include <cstdint>
#include <span>

namespace ui {

enum class FormKind { Frame, OptionButton, Label, TextBox, CommandButton, TabControl, Line };

inline constexpr std::uint32_t kNoColor = 0xFFFFFFFFu;

struct FormFont {
    const char* face = nullptr; // nullptr: the container's font
    double points = 0;
    bool bold = false;
};

struct FormControl {
    const char* name;      // control name, also objectName and accessible description
    FormKind kind;
    const char* container; // "" = the form; else the name of a frame or of the tab control
    int tab;               // page of the tab control when the container is one, else -1
    const char* caption;   // UTF-8; tab control: the tab captions separated by '|'
    int left, top, width, height; // twips, relative to the container
    std::uint32_t style = 0;      // Centre, Right, ReadOnly, Disabled of ui::Style
    int maxLength = 0;            // text boxes, 0 = no limit
    FormFont font = {};
    std::uint32_t foreColor = kNoColor; // 0xRRGGBB
    std::uint32_t backColor = kNoColor;
    bool value = false; // option buttons: selected at start
};

struct FormTemplate {
    const char* name;
    const char* caption;
    int width, height; // twips, client area
    std::uint32_t backColor;
    FormFont font;
    std::span<const FormControl> controls;
};

// The controls by name, their verbs (item, control<T>, text, enable, check, focus) and the event table
// (on, routedEvents) come from Controls<QString>: one runtime with the dialogs.
class Form : public QWidget, public Controls<QString> {
    Q_OBJECT
public:
    explicit Form(const FormTemplate& tmpl, QWidget* parent = nullptr);

    using Controls<QString>::isEnabled; // a control's, by name
    using QWidget::isEnabled;           // the window's own

    void setCurrentTab(const QString& tabControl, int page);

protected:
    virtual void Form_Load() {}
    virtual void Form_Unload() {}

    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void addTabKeys();

    const FormTemplate& m_template;
    bool m_loaded = false;
};

} // namespace ui
