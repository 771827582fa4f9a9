#pragma once
// The window menu of a dialog. The title-bar menu belongs to the window manager here, so the dialog
// offers the same menu itself; its commands are routed like the platform's system commands.
#include <QString>
#include <functional>
#include <vector>

class QMenu;
class QPoint;
class QWidget;

namespace ui {

// Window-menu command ids, as the platform numbers them.
enum SysCommand : unsigned {
    ScSize = 0xF000,
    ScMove = 0xF010,
    ScMinimize = 0xF020,
    ScMaximize = 0xF030,
    ScClose = 0xF060,
    ScRestore = 0xF120,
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

    QMenu* menu() const { return m_menu; } // the menu widget itself, for tests; nullptr without a menu

    // The standard entries and the menu widget, on a window that has a window menu. A dialog is never
    // sized or maximised, and is minimised only with a minimise box.
    void create(QWidget* owner, bool minimizeBox);
    // Pops the menu up; a chosen entry's id goes to onCommand. Restore is offered while minimised.
    void popup(const QPoint& globalPos, bool minimized, const std::function<void(unsigned)>& onCommand);

private:
    struct Entry {
        unsigned id;
        QString text;
        bool greyed;
    };
    std::vector<Entry> m_entries;
    QMenu* m_menu = nullptr;
};

} // namespace ui
