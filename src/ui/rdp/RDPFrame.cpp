/*
 * Paints a configurable panel background from one Look, in the order fill, stroke, hairline, so
 * that later layers cover earlier ones.
 */
#include "ui/rdp/RDPFrame.hpp"

#include <algorithm>
#include <utility>

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace kestrix {

RDPFrame::RDPFrame(Look look, QWidget* parent) : QWidget(parent), look_(std::move(look)) {}

void RDPFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so the half-pixel inset keeps a stroke of width 1 inside the
    // widget and sharp.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Limits the radius to half the shorter side: 999 on a wide frame 24 high becomes 23 / 2 =
    // 11.5.
    const double radius = std::min(look_.radius, std::min(bounds.width(), bounds.height()) / 2);
    QPainterPath shape;
    shape.addRoundedRect(bounds, radius, radius);
    // A gradient without an end colour falls back to the solid fill.
    if (look_.gradient != Gradient::none && look_.fillEnd) {
        QLinearGradient gradient(bounds.topLeft(),
                                 look_.gradient == Gradient::diagonal ? bounds.bottomRight() : bounds.topRight());
        gradient.setColorAt(0, look_.fill);
        gradient.setColorAt(1, *look_.fillEnd);
        painter.fillPath(shape, gradient);
    } else if (look_.fill.isValid()) {
        painter.fillPath(shape, look_.fill);
    }
    if (look_.stroke) {
        painter.setPen(QPen(*look_.stroke, look_.strokeWidth));
        painter.drawPath(shape);
    }
    if (look_.hairline != Edge::none) {
        const int y = look_.hairline == Edge::top ? 0 : height() - 1;
        // Spans the full width and ignores the rounded corners.
        painter.fillRect(QRect(0, y, width(), 1), look_.hairlineColor);
    }
}

}  // namespace kestrix
