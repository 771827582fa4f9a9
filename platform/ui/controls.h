#pragma once
// The one control runtime of dialogs and forms: widgets made from a control description, the event
// table that routes their events to the program, and the verbs on a control looked up by its id (a
// dialog) or its name (a form).
#include "platform/ui/dialogtemplate.h"

#include <QAbstractButton>
#include <QObject>
#include <QRect>
#include <QString>
#include <QTabWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

class QEvent;

namespace ui {

// One control as the factory makes it; the dialog and the form fill it from their templates.
struct ControlSpec {
    Kind kind;
    QString text;                  // tab control: the page captions separated by '|'
    QRect rect;                    // pixels, in the parent
    std::uint32_t style = None;    // labels: NoWrap keeps a one-line label whole instead of wrapping it
    int maxLength = 0;             // single-line edits: typed characters, 0 for the platform's 32767
    bool checked = false;          // check boxes and radio buttons: checked at start
    QString name;                  // objectName; "" for controls no code addresses
    QString description;           // accessible description
};

// Makes the widget of a control on parent, placed at its rectangle, with its name, tab stop and state.
QWidget* createControl(const ControlSpec& spec, QWidget* parent);

// The tab control: its tabs share the control's width equally; children of a page are placed relative
// to the whole control, tab strip included.
class TabControl : public QTabWidget {
public:
    explicit TabControl(QWidget* parent);
    // Where the pages' top left corner lies in the control, also before it is first laid out.
    QPoint pageCorner() const;
    // Next or previous page, round the end.
    void step(int by);
};

enum class Event {
    Clicked,     // buttons, check boxes, radio buttons
    TextChanged, // edits and IP address controls, by the user or the program
    LostFocus,   // any control, when the focus moves to another control of the window
};

// The event table: (control, event) -> handler in the order the program routes them. A control's
// event runs the first handler routed for it; a later route for the same control and event never runs.
class EventTable : public QObject {
public:
    // False when the control cannot raise the event.
    bool route(QWidget* control, Event event, std::function<void()> handler);
    bool isRouted(const QWidget* control, Event event) const;
    std::vector<std::pair<QWidget*, Event>> routes() const;
    // While locked, no event is routed (data exchange writing the controls).
    void setLocked(bool locked) { m_locked = locked; }
    bool isLocked() const { return m_locked; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void dispatch(QWidget* control, Event event);

    struct Route {
        QWidget* control;
        Event event;
        std::function<void()> handler;
    };
    std::vector<Route> m_routes;
    bool m_locked = false;
};

// The verbs on one control, whatever window holds it.
QString controlText(const QWidget* w); // multi-line edits give their line breaks as CR LF
void setControlText(QWidget* w, const QString& text);
void selectControlText(QWidget* w);
void limitControlText(QWidget* w, int maxChars);
int controlTextLimit(const QWidget* w);
[[noreturn]] void wrongControl(const QString& owner, const QString& key);

// The controls of a window by key (a dialog's ids, a form's names), their verbs and their event table.
// control<T>() and every verb stop the program at once when the key or the kind is wrong.
template <class Key>
class Controls {
public:
    QWidget* item(const Key& key) const
    {
        auto it = m_controls.find(key);
        if (it == m_controls.end())
            wrongControl(key);
        return it->second;
    }
    template <class W>
    W* control(const Key& key) const
    {
        W* w = qobject_cast<W*>(item(key));
        if (!w)
            wrongControl(key);
        return w;
    }

    QString text(const Key& key) const { return controlText(item(key)); }
    void setText(const Key& key, const QString& text) { setControlText(item(key), text); }
    void enable(const Key& key, bool enabled = true) { item(key)->setEnabled(enabled); }
    bool isEnabled(const Key& key) const { return item(key)->isEnabled(); }
    void setCheck(const Key& key, bool checked) { control<QAbstractButton>(key)->setChecked(checked); }
    bool isChecked(const Key& key) const { return control<QAbstractButton>(key)->isChecked(); }
    void focus(const Key& key) { item(key)->setFocus(Qt::OtherFocusReason); }
    void selectAll(const Key& key) { selectControlText(item(key)); }
    void limitText(const Key& key, int maxChars) { limitControlText(item(key), maxChars); } // typed and pasted input only
    int textLimit(const Key& key) const { return controlTextLimit(item(key)); }

    // The event table as (control, event) pairs in routing order, for checks of the templates.
    std::vector<std::pair<Key, Event>> routedEvents() const
    {
        std::vector<std::pair<Key, Event>> events;
        for (const auto& [control, event] : m_events.routes())
            for (const auto& [key, w] : m_controls)
                if (w == control)
                    events.emplace_back(key, event);
        return events;
    }

protected:
    explicit Controls(QString owner)
        : m_owner(std::move(owner))
    {
    }
    ~Controls() = default;

    // Each key once: a repeated one stops the program.
    void addControl(const Key& key, QWidget* w)
    {
        if (!m_controls.emplace(key, w).second)
            wrongControl(key);
    }

    // The event table: derived constructors list their (control, event) -> handler pairs in routing order.
    template <class D>
    void on(const Key& key, Event event, void (D::*handler)())
    {
        D* self = static_cast<D*>(this);
        if (!m_events.route(item(key), event, [self, handler] { (self->*handler)(); }))
            wrongControl(key);
    }

    EventTable& events() { return m_events; }
    const EventTable& events() const { return m_events; }

    [[noreturn]] void wrongControl(const Key& key) const { ui::wrongControl(m_owner, keyText(key)); }

private:
    static QString keyText(int id) { return QString::number(id); }
    static QString keyText(const QString& name) { return name; }

    QString m_owner;
    std::map<Key, QWidget*> m_controls;
    EventTable m_events;
};

} // namespace ui
