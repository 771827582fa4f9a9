#pragma once
// Form runtime for the panel: named controls measured in twips, frames, option groups (options in one
// container exclude each other), a tab control, and the same verbs by name.
#include "platform/ui/dialogtemplate.h"

#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <vector>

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

enum class FormEvent { Click, Change, LostFocus };

class Form : public QWidget {
    Q_OBJECT
public:
    explicit Form(const FormTemplate& tmpl, QWidget* parent = nullptr);

    QWidget* item(const QString& name) const;
    template <class W>
    W* control(const QString& name) const
    {
        W* w = qobject_cast<W*>(item(name));
        if (!w)
            wrongControl(name);
        return w;
    }

    QString text(const QString& name) const;
    void setText(const QString& name, const QString& text);
    void enable(const QString& name, bool enabled = true);
    bool value(const QString& name) const; // option button selected
    void setValue(const QString& name, bool selected);
    void focus(const QString& name);
    int currentTab(const QString& tabControl) const;
    void setCurrentTab(const QString& tabControl, int page);

    // The event table as (control name, event) pairs, for checks of the form.
    std::vector<std::pair<QString, FormEvent>> routedEvents() const;

    // Handles pending events, as the runtime's wait loops do.
    static void doEvents();

protected:
    template <class D>
    void on(const QString& name, FormEvent event, void (D::*handler)())
    {
        addRoute(name, event, [this, handler] { (static_cast<D*>(this)->*handler)(); });
    }
    virtual void Form_Load() {}
    virtual void Form_Unload() {}

    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void addRoute(const QString& name, FormEvent event, std::function<void()> handler);
    void addTabKeys();
    [[noreturn]] void wrongControl(const QString& name) const;

    const FormTemplate& m_template;
    std::map<QString, QWidget*> m_items;
    std::vector<std::tuple<QString, FormEvent, std::function<void()>>> m_routes;
    bool m_loaded = false;
};

} // namespace ui
