/*
 * Paints a flat background and then one-pixel lines over it, each kept within the widget's bounds.
 */
#include "ui/widgets/KestrixRuledStrip.hpp"

#include <QPainter>

namespace kestrix {

KestrixRuledStrip::KestrixRuledStrip(QColor fill, Qt::Edges lines, QWidget* parent, QColor line)
    : QWidget(parent), fill_(fill), lines_(lines), line_(line) {}

void KestrixRuledStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // With a fully transparent fill nothing is painted, so the parent shows through.
    if (fill_.alpha() > 0) painter.fillRect(rect(), fill_);
    if (lines_ & Qt::TopEdge) painter.fillRect(QRect(0, 0, width(), 1), line_);
    // The last pixel row is height - 1: a strip 20 high draws this line at y 19.
    if (lines_ & Qt::BottomEdge) painter.fillRect(QRect(0, height() - 1, width(), 1), line_);
    if (lines_ & Qt::LeftEdge) painter.fillRect(QRect(0, 0, 1, height()), line_);
    if (lines_ & Qt::RightEdge) painter.fillRect(QRect(width() - 1, 0, 1, height()), line_);
}

}  // namespace kestrix
