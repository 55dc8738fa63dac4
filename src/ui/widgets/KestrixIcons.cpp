/*
 * Paints two small icons into transparent pixmaps at twice their logical size, so they stay sharp
 * on dense screens.
 */
#include "ui/widgets/KestrixIcons.hpp"

#include <QPainter>
#include <QPixmap>

namespace kestrix {

QIcon copyIcon(const QColor& colour, const QColor& ground) {
    QPixmap pixmap(28, 28);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 2.4));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(3, 3, 15, 17), 3, 3);
    // The ground fill covers the rear page's lines where the two pages overlap.
    painter.setBrush(ground);
    painter.drawRoundedRect(QRectF(10, 8, 15, 17), 3, 3);
    painter.end();
    // Set after painting, so the coordinates above are in pixels; 28 pixels then show as 14
    // logical units.
    pixmap.setDevicePixelRatio(2);
    return QIcon(pixmap);
}

QIcon clearIcon(const QColor& colour) {
    constexpr int side = 16;
    constexpr qreal ratio = 2;
    QPixmap pixmap(side * ratio, side * ratio);
    // Set before painting, so the coordinates below are in logical units of a 16 by 16 square.
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(2, 2, 12, 12));
    // Clear mode erases what the pen touches, leaving a see-through cross whatever the pen's
    // colour.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.setPen(QPen(Qt::black, 1.4, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(5.8, 5.8), QPointF(10.2, 10.2));
    painter.drawLine(QPointF(10.2, 5.8), QPointF(5.8, 10.2));
    painter.end();
    return QIcon(pixmap);
}

}  // namespace kestrix
