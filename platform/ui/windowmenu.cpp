#include "platform/ui/windowmenu.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeySequence>
#include <QMenu>

namespace ui {

void SystemMenu::appendSeparator()
{
    m_entries.push_back({0, QString(), false});
}

void SystemMenu::appendItem(unsigned id, const QString& text)
{
    m_entries.push_back({id, text, false});
}

void SystemMenu::greyPosition(int position, bool greyed)
{
    if (position >= 0 && position < count())
        m_entries[static_cast<size_t>(position)].greyed = greyed;
}

int SystemMenu::count() const
{
    return static_cast<int>(m_entries.size());
}

QString SystemMenu::textAt(int position) const
{
    return position >= 0 && position < count() ? m_entries[static_cast<size_t>(position)].text : QString();
}

unsigned SystemMenu::idAt(int position) const
{
    return position >= 0 && position < count() ? m_entries[static_cast<size_t>(position)].id : 0;
}

bool SystemMenu::isGreyed(int position) const
{
    return position >= 0 && position < count() && m_entries[static_cast<size_t>(position)].greyed;
}

void SystemMenu::create(QWidget* owner, bool minimizeBox)
{
    const auto tr = [](const char* text) { return QCoreApplication::translate("ui::Dialog", text); };
    appendItem(ScRestore, tr("&Restore"));
    appendItem(ScMove, tr("&Move"));
    appendItem(ScSize, tr("&Size"));
    appendItem(ScMinimize, tr("Mi&nimize"));
    appendItem(ScMaximize, tr("Ma&ximize"));
    appendSeparator();
    appendItem(ScClose, tr("&Close\tAlt+F4"));
    greyPosition(0);
    greyPosition(2);
    greyPosition(3, !minimizeBox);
    greyPosition(4);
    m_menu = new QMenu(owner);
    m_menu->setObjectName(QStringLiteral("systemmenu"));
}

void SystemMenu::popup(const QPoint& globalPos, bool minimized, const std::function<void(unsigned)>& onCommand)
{
    if (!m_menu)
        return;
    m_menu->clear();
    for (int i = 0; i < count(); ++i) {
        const unsigned id = idAt(i);
        if (!id) {
            m_menu->addSeparator();
            continue;
        }
        QAction* action = m_menu->addAction(textAt(i).section(QLatin1Char('\t'), 0, 0));
        const QString shortcut = textAt(i).section(QLatin1Char('\t'), 1);
        if (!shortcut.isEmpty())
            action->setShortcut(QKeySequence(shortcut));
        action->setEnabled(!isGreyed(i) || (i == 0 && minimized));
        action->setData(id);
        QObject::connect(action, &QAction::triggered, m_menu, [onCommand, id] { onCommand(id); });
    }
    m_menu->popup(globalPos);
}

} // namespace ui
