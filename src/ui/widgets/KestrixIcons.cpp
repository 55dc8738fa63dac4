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
    painter.setBrush(ground);
    painter.drawRoundedRect(QRectF(10, 8, 15, 17), 3, 3);
    painter.end();
    pixmap.setDevicePixelRatio(2);
    return QIcon(pixmap);
}

}  // namespace kestrix
