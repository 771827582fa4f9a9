#pragma once
// Dialog: a window built from a template, with the platform's verbs by control id, an event table,
// data exchange with validation, the window menu, modal and modeless use.
#include "platform/ui/controls.h"
#include "platform/ui/dataexchange.h"
#include "platform/ui/dialogtemplate.h"
#include "platform/ui/fonts.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/windowmenu.h"

#include <QDialog>
#include <QString>

namespace ui {

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

// The controls by id, their verbs (item, control<T>, text, enable, check, focus, select, limit) and the
// event table (on, routedEvents) come from Controls<int>: one runtime with the panel's form.
class Dialog : public QDialog, public Controls<int> {
    Q_OBJECT
public:
    explicit Dialog(const DialogTemplate& tmpl, QWidget* owner = nullptr);
    ~Dialog() override;

    // Modal: OnInitDialog, then runs until EndDialog; gives EndDialog's value.
    int DoModal();
    // Modeless: OnInitDialog, then shown unless the template says hidden.
    bool Create();
    void EndDialog(int result);

    using Controls<int>::isEnabled; // a control's, by id
    using QDialog::isEnabled;       // the window's own

    bool UpdateData(bool save = true);

    const DialogTemplate& dialogTemplate() const { return m_template; }
    const BaseUnits& baseUnits() const { return m_base; }
    SystemMenu& systemMenu() { return m_sysMenu; }
    void showSystemMenu(const QPoint& globalPos);
    void setValidationMessages(const ValidationMessages& messages) { m_messages = &messages; }
    const ValidationMessages& validationMessages() const { return *m_messages; }

protected:
    virtual void DoDataExchange(DataExchange&) {}
    virtual bool OnInitDialog(); // UpdateData(false); true lets the first tab stop take the focus
    virtual void OnOK();         // UpdateData(true), then EndDialog(IDOK) when every value is valid
    virtual void OnCancel();     // EndDialog(IDCANCEL)
    virtual void OnSysCommand(unsigned id); // standard handling of the window menu's entries

    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;
    void accept() override;

private:
    void build();
    void initialise();
    void clickDefaultButton();

    const DialogTemplate& m_template;
    BaseUnits m_base{};
    SystemMenu m_sysMenu;
    const ValidationMessages* m_messages;
    bool m_initialised = false;
    bool m_ending = false;
};

} // namespace ui
