/*
 * Sizes and paints the closed face of a drop-down: a title and a glyph centred as one group inside
 * a rounded frame. shownTitle() is where the title is cut to the width left over, and both the
 * painting and hoverText() go through it, so the tip appears exactly when the drawn title differs
 * from the full one. The title keeps the widget's font and the glyph its own, so each is measured
 * with its own metrics.
 */
#include "ui/widgets/KestrixCompactSelectLabel.hpp"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "ui/widgets/KestrixSmallButton.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixVisibleText.hpp"

namespace kestrix {

namespace T = KestrixTheme;

namespace {

const QString glyph = QStringLiteral("▼");

}  // namespace

KestrixCompactSelectLabel::KestrixCompactSelectLabel(const QString& title, int minWidth, int maxWidth, int height,
                                                     QWidget* parent)
    : QAbstractButton(parent), glyphFont_(T::sans(8, QFont::Bold)) {
    setText(visibleText(title));
    setFont(T::sans(11, QFont::Medium));
    setFocusPolicy(Qt::StrongFocus);
    setMinimumWidth(minWidth);
    // A maximum below the minimum is raised to it: 120 and 80 give 120 for both. std::clamp in
    // sizeHint() needs its bounds in this order.
    setMaximumWidth(std::max(minWidth, maxWidth));
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString KestrixCompactSelectLabel::shownTitle() const {
    const double glyphWidth = QFontMetricsF(glyphFont_).horizontalAdvance(glyph);
    // At width 120 with a glyph 8 wide, 120 - 20 - 5 - 8 leaves 87 for the title.
    const double available = width() - 2.0 * horizontalPadding - spacing - glyphWidth;
    return QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, std::max(0.0, available));
}

QString KestrixCompactSelectLabel::hoverText() const {
    if (!toolTip().isEmpty()) return toolTip();
    return shownTitle() == text() ? QString() : text();
}

bool KestrixCompactSelectLabel::event(QEvent* event) {
    // Only a label without a tool tip of its own is answered here; otherwise the base class shows
    // the one that was set.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        answerToolTip(event, hoverText(), this);
        return true;
    }
    return QAbstractButton::event(event);
}

QSize KestrixCompactSelectLabel::sizeHint() const {
    const double content = QFontMetricsF(font()).horizontalAdvance(text()) + spacing +
                           QFontMetricsF(glyphFont_).horizontalAdvance(glyph);
    // Rounded up so that a fractional text width does not lose its last part and get cut at the
    // hinted size.
    const int wide = static_cast<int>(std::ceil(content)) + 2 * horizontalPadding;
    return {std::clamp(wide, minimumWidth(), maximumWidth()), height()};
}

QSize KestrixCompactSelectLabel::minimumSizeHint() const { return {minimumWidth(), height()}; }

void KestrixCompactSelectLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(shape, 8, 8);
    painter.fillPath(outline, T::surfaceRaised);
    painter.setClipPath(outline);

    const QString title = shownTitle();
    const QFontMetricsF titleMetrics(font());
    const QFontMetricsF glyphMetrics(glyphFont_);
    const double titleWidth = titleMetrics.horizontalAdvance(title);
    const double glyphWidth = glyphMetrics.horizontalAdvance(glyph);
    const double content = titleWidth + spacing + glyphWidth;
    // Centres the group, but never starts left of the padding: at width 120, content of 60 starts
    // at 30, while content of 110 starts at 10 instead of 5.
    const double left = std::max<double>(horizontalPadding, (width() - content) / 2);
    painter.setPen(T::textSecondary);
    painter.setFont(font());
    painter.drawText(QRectF(left, 0, titleWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     title);
    painter.setFont(glyphFont_);
    painter.drawText(QRectF(left + titleWidth + spacing, 0, glyphWidth + 1, height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, glyph);

    // The clip follows the middle of the border line, so it has to go first or the outer half of
    // the stroke would be lost.
    painter.setClipping(false);
    painter.setPen(QPen(hasFocus() ? T::withAlpha(T::accent(), 0.8) : T::border, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
}

}  // namespace kestrix
