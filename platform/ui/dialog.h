#pragma once
// Dialog: a window built from a template, with the platform's verbs by control id, an event table,
// data exchange with validation, the window menu, modal and modeless use.
#include "platform/ui/dialogtemplate.h"
#include "platform/ui/fonts.h"
#include "platform/ui/messagebox.h"

#include <QDialog>
#include <QString>
#include <functional>
#include <map>
#include <vector>

class QMenu;

namespace ui {

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

// Window-menu command ids, as the platform numbers them.
enum SysCommand : unsigned {
    ScSize = 0xF000,
    ScMove = 0xF010,
    ScMinimize = 0xF020,
    ScMaximize = 0xF030,
    ScClose = 0xF060,
    ScRestore = 0xF120,
};

enum class Event { Clicked, TextChanged };

// The standard validation messages of data exchange; %1 and %2 are the bounds.
struct ValidationMessages {
    QString notUnsigned; // no icon
    QString notSigned;   // no icon
    QString outOfRange;  // exclamation icon
    QString tooLong;     // exclamation icon
};
const ValidationMessages& chineseValidationMessages();
const ValidationMessages& englishValidationMessages();

class Dialog;

// One run of data exchange over a dialog's bound fields. Saving stops at the first invalid field:
// message box, focus and select-all on that control; later calls do nothing.
class DataExchange {
public:
    DataExchange(Dialog& dialog, bool saving);
    bool saving() const { return m_saving; }
    bool failed() const { return m_failed; }

    void text(int id, QString& value);                // whole text of an edit, label, button
    void number(int id, unsigned& value);             // unsigned decimal (no sign), 32 bits
    void number(int id, int& value);                  // signed decimal, 32 bits
    void maxChars(QString& value, int max);           // after text(): length check on save, text limit on load
    void range(unsigned value, unsigned min, unsigned max); // after number(): checked on save only
    void range(int value, int min, int max);
    void check(int id, int& value);                   // check box: 1 checked, 0 not

private:
    bool fail(const QString& message, MessageIcon icon);
    template <class T>
    void exchangeNumber(int id, T& value);
    template <class T>
    void checkRange(T value, T min, T max);
    Dialog& m_dialog;
    bool m_saving;
    bool m_failed = false;
    int m_lastId = 0;
};

// The dialog's window menu: Restore, Move, Size, Minimize, Maximize, separator, Close, then the program's
// items. Shown on Alt+Space and on a right click on the dialog's empty area.
class SystemMenu {
public:
    void appendSeparator();
    void appendItem(unsigned id, const QString& text);
    void greyPosition(int position, bool greyed = true);

    int count() const;
    QString textAt(int position) const; // "" for a separator
    unsigned idAt(int position) const;  // 0 for a separator
    bool isGreyed(int position) const;

    QMenu* menu() const { return m_menu; } // the menu widget itself, for tests

private:
    friend class Dialog;
    struct Entry {
        unsigned id;
        QString text;
        bool greyed;
    };
    std::vector<Entry> m_entries;
    QMenu* m_menu = nullptr;
};

class Dialog : public QDialog {
    Q_OBJECT
public:
    explicit Dialog(const DialogTemplate& tmpl, QWidget* owner = nullptr);
    ~Dialog() override;

    // Modal: OnInitDialog, then runs until EndDialog; gives EndDialog's value.
    int DoModal();
    // Modeless: OnInitDialog, then shown unless the template says hidden.
    bool Create();
    void EndDialog(int result);

    // Controls by id. control<T>() stops the program at once when the id or the kind is wrong.
    QWidget* item(int id) const;
    template <class W>
    W* control(int id) const
    {
        W* w = qobject_cast<W*>(item(id));
        if (!w)
            wrongControl(id);
        return w;
    }

    QString text(int id) const; // multi-line edits give their line breaks as CR LF
    void setText(int id, const QString& text);
    void enable(int id, bool enabled = true);
    bool isEnabled(int id) const;
    void setCheck(int id, bool checked);
    bool isChecked(int id) const;
    void focus(int id);
    void selectAll(int id);
    void limitText(int id, int maxChars); // typed and pasted input; program writes are not limited
    int textLimit(int id) const;

    bool UpdateData(bool save = true);

    const DialogTemplate& dialogTemplate() const { return m_template; }
    const BaseUnits& baseUnits() const { return m_base; }
    SystemMenu& systemMenu() { return m_sysMenu; }
    void showSystemMenu(const QPoint& globalPos);
    void setValidationMessages(const ValidationMessages& messages) { m_messages = &messages; }
    const ValidationMessages& validationMessages() const { return *m_messages; }
    // The event table as (control, event) pairs in routing order, for checks of the templates.
    std::vector<std::pair<int, Event>> routedEvents() const;
    // True while UpdateData runs: change notifications of the controls are not routed then.
    bool notificationsLocked() const { return m_lockout; }

protected:
    virtual void DoDataExchange(DataExchange&) {}
    virtual bool OnInitDialog(); // UpdateData(false); true lets the first tab stop take the focus
    virtual void OnOK();         // UpdateData(true), then EndDialog(IDOK) when every value is valid
    virtual void OnCancel();     // EndDialog(IDCANCEL)
    virtual void OnSysCommand(unsigned id); // standard handling of the window menu's entries

    // The event table: derived constructors list their (control, event) -> handler pairs in routing order.
    template <class D>
    void on(int id, Event event, void (D::*handler)())
    {
        addRoute(id, event, [this, handler] { (static_cast<D*>(this)->*handler)(); });
    }

    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;
    void accept() override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void build();
    void initialise();
    void addRoute(int id, Event event, std::function<void()> handler);
    void dispatch(int id, Event event);
    void clickDefaultButton();
    [[noreturn]] void wrongControl(int id) const;

    const DialogTemplate& m_template;
    BaseUnits m_base{};
    std::map<int, QWidget*> m_items;
    std::vector<std::tuple<int, Event, std::function<void()>>> m_routes;
    SystemMenu m_sysMenu;
    const ValidationMessages* m_messages;
    bool m_lockout = false;
    bool m_initialised = false;
    bool m_ending = false;
};

} // namespace ui
