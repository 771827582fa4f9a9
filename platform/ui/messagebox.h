#pragma once
// The one way every program shows a message: owner, text, caption, icon, a single OK button.
#include <QString>
#include <functional>

class QWidget;

namespace ui {

enum class MessageIcon { None, Exclamation, Error, Information };

struct MessageBoxRecord {
    QWidget* owner; // nullptr for a box without owner window
    QString text;
    QString caption;
    MessageIcon icon;
};

// Shows a real modal box (or hands it to the observer) and returns when it is dismissed.
void messageBox(QWidget* owner, const QString& text, const QString& caption, MessageIcon icon = MessageIcon::None);

// Tests: the observer receives every box instead of it being shown and answers it at once by returning.
// An empty function shows real boxes again.
using MessageBoxObserver = std::function<void(const MessageBoxRecord&)>;
void setMessageBoxObserver(MessageBoxObserver observer);

// The program's name, the caption of most boxes: the executable's base name ("demo", "iopanel", "tessivo").
// Programs and their tests set it once at start; until then it is the running executable's base name.
QString programName();
void setProgramName(const QString& name);

} // namespace ui
