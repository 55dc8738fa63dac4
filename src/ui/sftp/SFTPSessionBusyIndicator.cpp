/*
 * Draws a faint full ring with a brighter arc turning over it; the widget's own timer advances the
 * angle and repaints, started by the show event and stopped by the hide event.
 */
#include "ui/sftp/SFTPSessionBusyIndicator.hpp"

#include <cmath>

#include <QPainter>

#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

namespace T = KestrixTheme;

SFTPSessionBusyIndicator::SFTPSessionBusyIndicator(QWidget* parent) : QWidget(parent) {
    setObjectName("sftpBusyIndicator");
    const int side = static_cast<int>(std::lround(naturalSize * scale));
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // 12 degrees every 40 ms makes 30 steps a turn, about 1.2 s.
    spin_.setInterval(40);
    connect(&spin_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 12) % 360;
        update();
    });
}

void SFTPSessionBusyIndicator::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    spin_.start();
}

void SFTPSessionBusyIndicator::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    spin_.stop();
}

void SFTPSessionBusyIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double pen = 3.0 * scale;
    const QRectF ring = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    painter.setPen(QPen(T::withAlpha(T::accentLight(), 0.2), pen));
    painter.drawEllipse(ring);
    painter.setPen(QPen(T::accentLight(), pen, Qt::SolidLine, Qt::RoundCap));
    // drawArc counts sixteenths of a degree counter-clockwise, so the negative start angle turns
    // the 100-degree arc clockwise.
    painter.drawArc(ring, -angle_ * 16, 100 * 16);
}

}  // namespace kestrix
