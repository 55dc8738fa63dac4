/*
 * Implements a compact button that makes a long title fit in two steps: first it shrinks the text,
 * then it cuts it. titleFit() makes that decision for both painting and hoverText(), so a tip with
 * the full title appears only when part of it is cut. Clicks run the stored action.
 * answerToolTip() is a free function, shared with other widgets that work out their hover text on
 * demand.
 */
#include "ui/widgets/KestrixSmallButton.hpp"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixVisibleText.hpp"

namespace kestrix {

namespace T = KestrixTheme;

KestrixSmallButton::Colors KestrixSmallButton::colors(Style style) {
    switch (style) {
    case Style::defaultStyle:
        return {T::textMuted, QColor(Qt::transparent), T::border};
    case Style::primary:
        return {T::accentLight(), T::withAlpha(T::accent(), 0.11), T::withAlpha(T::accent(), 0.3)};
    case Style::green:
        return {T::greenLight, T::greenTint, T::withAlpha(T::green, 0.3)};
    case Style::amber:
        return {T::amber, T::amberTint, T::withAlpha(T::amber, 0.3)};
    case Style::danger:
        return {T::rgb(0xF87171), T::redTint, T::withAlpha(T::red, 0.3)};
    }
    // Reached only by a value outside the enumerators, which gets the default look.
    return {T::textMuted, QColor(Qt::transparent), T::border};
}

KestrixSmallButton::KestrixSmallButton(const QString& title, Style style, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), style_(style), action_(std::move(action)) {
    setText(visibleText(title));
    setFont(T::sans(11, QFont::DemiBold));
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(labelHeight);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // A button may be built without an action; calling an empty std::function would throw.
        if (action_) action_();
    });
}

void KestrixSmallButton::setStyle(Style style) {
    style_ = style;
    update();
}

KestrixSmallButton::TitleFit KestrixSmallButton::titleFit() const {
    const double available = width() - 2.0 * horizontalPadding;
    const double natural = QFontMetricsF(font()).horizontalAdvance(text());
    if (natural <= available) return {};
    // With 60 available, a title 75 wide gets scale 0.8. If the minimum were 0.8, a title 100 wide
    // would stop there and still need 80, so it would also be cut.
    const double scale = std::max(minimumScale, available / natural);
    return {scale, natural * scale > available};
}

QString KestrixSmallButton::hoverText() const {
    if (!toolTip().isEmpty()) return toolTip();
    return titleFit().elided ? text() : QString();
}

// The event must be a tool tip event, since it is cast to QHelpEvent without a check. Empty text
// hides any tip still showing and leaves the event ignored.
void answerToolTip(QEvent* event, const QString& text, QWidget* widget) {
    if (text.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
    } else {
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text, widget);
    }
}

bool KestrixSmallButton::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        answerToolTip(event, hoverText(), this);
        return true;
    }
    return QAbstractButton::event(event);
}

QSize KestrixSmallButton::sizeHint() const {
    const double natural = QFontMetricsF(font()).horizontalAdvance(text());
    return {static_cast<int>(std::ceil(natural)) + 2 * horizontalPadding, labelHeight};
}

void KestrixSmallButton::setDisabledOpacity(double opacity) {
    disabledOpacity_ = opacity;
    update();
}

QSize KestrixSmallButton::minimumSizeHint() const {
    const double ellipsis = QFontMetricsF(font()).horizontalAdvance(QStringLiteral("…"));
    // Leaves room for just an ellipsis, so a layout may squeeze the button well below its title's
    // natural width.
    return {static_cast<int>(std::ceil(ellipsis)) + 2 * horizontalPadding, labelHeight};
}

void KestrixSmallButton::paintEvent(QPaintEvent*) {
    const Colors look = colors(style_);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A disabled button keeps its style, dimmed.
    if (!isEnabled()) painter.setOpacity(disabledOpacity_);
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(shape, 6, 6);
    painter.fillPath(outline, look.fill);
    painter.setClipPath(outline);

    const TitleFit fit = titleFit();
    const double available = width() - 2.0 * horizontalPadding;
    QString shown = text();
    if (fit.elided) {
        // The cut is measured before scaling, so the limit is divided by the scale: 60 available
        // at scale 0.8 leaves 75 units of unscaled text.
        shown = QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, available / fit.scale);
    }
    painter.save();
    const QPointF centre = QRectF(rect()).center();
    // Moving the origin to the centre, scaling and moving back shrinks the text around the middle
    // of the button instead of its top left corner.
    painter.translate(centre);
    painter.scale(fit.scale, fit.scale);
    painter.translate(-centre);
    const double wide = available / fit.scale;
    // The box is widened by the same factor, so once scaled it spans exactly the available width.
    const QRectF textBox(centre.x() - wide / 2, 0, wide, labelHeight);
    painter.setPen(look.text);
    painter.drawText(textBox, Qt::AlignCenter | Qt::TextSingleLine, shown);
    painter.restore();

    // As the clip runs along the middle of the outline, it is lifted to let the border show at its
    // full width.
    painter.setClipping(false);
    painter.setPen(QPen(hasFocus() ? T::withAlpha(T::accent(), 0.8) : look.outline, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
}

}  // namespace kestrix
