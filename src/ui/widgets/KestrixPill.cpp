/*
 * Draws a capsule behind an ordinary QLabel. The text colour lives in the palette, where QLabel
 * picks it up, while the fill and border are kept in members for the widget's own painting.
 */
#include "ui/widgets/KestrixPill.hpp"

#include <QPainter>
#include <QPainterPath>

#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixVisibleText.hpp"

namespace kestrix {

KestrixPill::KestrixPill(const QString& text, QColor fg, QColor bg, QColor border, QWidget* parent)
    : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setAlignment(Qt::AlignCenter);
    QFont font = KestrixTheme::sans(9, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    setFont(font);
    // These margins count towards the label's size hint, which the fixed size policy then holds,
    // so they pad the text on each side.
    setContentsMargins(7, 2, 7, 2);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setColors(fg, bg, border);
    setText(visibleText(text));
}

void KestrixPill::setColors(QColor fg, QColor bg, QColor border) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, fg);
    setPalette(palette);
    bg_ = bg;
    border_ = border;
    update();
}

void KestrixPill::paintEvent(QPaintEvent* event) {
    {
        // This painter must end with its block, because QLabel opens its own on the same widget
        // afterwards. The capsule comes first so that the text lies on top.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const double radius = shape.height() / 2;
        painter.setPen(QPen(border_, 1));
        painter.setBrush(bg_);
        painter.drawRoundedRect(shape, radius, radius);
    }
    QLabel::paintEvent(event);
}

}  // namespace kestrix
