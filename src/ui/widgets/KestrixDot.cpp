/*
 * Paints an antialiased disc across a fixed square widget.
 */
#include "ui/widgets/KestrixDot.hpp"

#include <QPainter>

namespace kestrix {

KestrixDot::KestrixDot(int diameter, QColor colour, QWidget* parent) : QWidget(parent), colour_(colour) {
    setFixedSize(diameter, diameter);
}

void KestrixDot::setColour(const QColor& colour) {
    // Setting the colour it already has costs no repaint; a new one is stored before the repaint
    // is requested.
    if (colour == colour_) return;
    colour_ = colour;
    update();
}

void KestrixDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour_);
    painter.drawEllipse(QRectF(rect()));
}

}  // namespace kestrix
