#include "platform/ui/cursor.h"

#include <QApplication>
#include <QCursor>

namespace ui {

void showWaitCursor()
{
    if (!QApplication::overrideCursor())
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

void showArrowCursor()
{
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

} // namespace ui
