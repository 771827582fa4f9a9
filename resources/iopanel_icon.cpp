#include "resources/iopanel_icon.h"

#include <QPainter>
#include <QPixmap>

namespace iopanel_res {

QPixmap drawIcon(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size / 32.0;
    p.scale(s, s);

    // The panel body in the window's light cyan with a dark rim.
    p.setPen(QPen(QColor(0, 64, 96), 1.5));
    p.setBrush(QColor(128, 255, 255));
    p.drawRoundedRect(QRectF(2, 4, 28, 24), 3, 3);

    // Six input lamps, alternately lit, as the first tab shows OPEN and SHORT.
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 6; ++i) {
        p.setBrush(i % 2 == 0 ? QColor(0, 170, 0) : QColor(0, 80, 0));
        p.drawEllipse(QPointF(6.5 + i * 3.8, 11), 1.5, 1.5);
    }

    // Three output switches below: a slot and its lever.
    for (int i = 0; i < 3; ++i) {
        const qreal x = 7 + i * 8;
        p.setBrush(QColor(0, 64, 96));
        p.drawRoundedRect(QRectF(x, 17, 4, 8), 1.5, 1.5);
        p.setBrush(i == 1 ? QColor(220, 40, 40) : QColor(255, 255, 255));
        p.drawEllipse(QPointF(x + 2, i == 1 ? 19 : 23), 1.5, 1.5);
    }
    return pixmap;
}

QIcon panelIcon()
{
    QIcon icon;
    for (int size : {16, 32, 48})
        icon.addPixmap(drawIcon(size));
    return icon;
}

} // namespace iopanel_res
