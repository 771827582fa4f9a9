#include "resources/demo_icon.h"

#include <QPainter>
#include <QPixmap>

namespace demo_res {

QPixmap drawIcon(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);

    // The module's case.
    p.setPen(QPen(QColor(0x1f, 0x3a, 0x5f), 1.2));
    p.setBrush(QColor(0x3d, 0x6e, 0xa8));
    p.drawRoundedRect(QRectF(3, 7, 26, 18), 2.5, 2.5);

    // Terminal block along the top edge.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2e, 0xa0, 0x4a));
    for (int i = 0; i < 6; ++i)
        p.drawRect(QRectF(5.5 + i * 3.6, 4, 2.6, 4));

    // Network jack at the bottom.
    p.setBrush(QColor(0xe8, 0xe8, 0xe8));
    p.drawRect(QRectF(12, 19, 8, 6));
    p.setBrush(QColor(0x30, 0x30, 0x30));
    p.drawRect(QRectF(14, 20.5, 4, 3));

    // Link lamp.
    p.setBrush(QColor(0xff, 0xc8, 0x20));
    p.drawEllipse(QPointF(24.5, 12.5), 1.8, 1.8);

    // The letter T on the front.
    p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(6.5, 11), QPointF(14.5, 11));
    p.drawLine(QPointF(10.5, 11), QPointF(10.5, 17.5));
    return pixmap;
}

QIcon demoIcon()
{
    QIcon icon;
    for (int size : {16, 32, 48})
        icon.addPixmap(drawIcon(size));
    return icon;
}

} // namespace demo_res
