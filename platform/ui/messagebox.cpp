#include "platform/ui/messagebox.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

namespace ui {

namespace {
MessageBoxObserver& observer()
{
    static MessageBoxObserver instance;
    return instance;
}
QString& nameOverride()
{
    static QString name;
    return name;
}
} // namespace

void messageBox(QWidget* owner, const QString& text, const QString& caption, MessageIcon icon)
{
    if (observer()) {
        observer()({owner, text, caption, icon});
        return;
    }
    QMessageBox::Icon qtIcon = QMessageBox::NoIcon;
    switch (icon) {
    case MessageIcon::None: qtIcon = QMessageBox::NoIcon; break;
    case MessageIcon::Exclamation: qtIcon = QMessageBox::Warning; break;
    case MessageIcon::Error: qtIcon = QMessageBox::Critical; break;
    case MessageIcon::Information: qtIcon = QMessageBox::Information; break;
    }
    QMessageBox box(qtIcon, caption, text, QMessageBox::Ok, owner);
    box.setObjectName(QStringLiteral("messagebox"));
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void setMessageBoxObserver(MessageBoxObserver newObserver)
{
    observer() = std::move(newObserver);
}

QString programName()
{
    if (!nameOverride().isEmpty())
        return nameOverride();
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

void setProgramName(const QString& name)
{
    nameOverride() = name;
}

} // namespace ui
