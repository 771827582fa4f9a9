#include "platform/ui/style.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

namespace ui {

void usePlatformStyle()
{
    static const bool applied = [] {
        if (QStyle* style = QStyleFactory::create(QStringLiteral("Windows")))
            QApplication::setStyle(style);
        return true;
    }();
    (void)applied;
}

} // namespace ui
