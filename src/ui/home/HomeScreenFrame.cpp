#include "ui/home/HomeScreenFrame.hpp"

#include <QPainter>
#include <QPainterPath>

#include "ui/widgets/KestrixLabel.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixVisibleText.hpp"

namespace kestrix {

HomeCardFrame::HomeCardFrame(QColor fill, double radius, QWidget* parent)
    : QWidget(parent), fill_(fill), stroke_(KestrixTheme::border), radius_(radius) {}

void HomeCardFrame::setLook(QColor fill, QColor stroke, double strokeWidth) {
    if (fill_ == fill && stroke_ == stroke && strokeWidth_ == strokeWidth) return;
    fill_ = fill;
    stroke_ = stroke;
    strokeWidth_ = strokeWidth;
    update();
}

void HomeCardFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double inset = strokeWidth_ / 2;
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), radius_, radius_);
    painter.fillPath(outline, fill_);
    painter.setPen(QPen(stroke_, strokeWidth_));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
}

QLabel* homeLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    return plainTextLabel(visibleText(text), font, colour, parent);
}

void setLabelColour(QLabel& label, const QColor& colour) {
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, colour);
    label.setPalette(palette);
}

}  // namespace kestrix
