/*
 * Sizes and paints a small violet button whose look depends on three states: enabled, pressed and
 * focused. The fixed size policy holds it to its size hint, which follows the text, so a new title
 * changes its width.
 */
#include "ui/terminal/AIComposerButton.hpp"

#include <cmath>

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

namespace T = KestrixTheme;

AIComposerButton::AIComposerButton(const QString& title, QWidget* parent) : QAbstractButton(parent) {
    setText(title);
    setFont(T::sans(10, QFont::Bold));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize AIComposerButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    // Rounded up so the text is not cut: 30.2 becomes 31, plus 20 of padding, which makes 51.
    // `height` is the class constant here, not `QWidget::height()`.
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))) + 2 * horizontalPadding, height};
}

void AIComposerButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(frame, cornerRadius, cornerRadius);
    const double fill = isDown() ? 0.25 : 0.15;
    // A disabled button gets the faintest fill, whatever the pressed state says.
    painter.fillPath(shape, isEnabled() ? T::withAlpha(T::violet, fill) : T::withAlpha(T::violet, 0.08));
    painter.setPen(QPen(T::withAlpha(T::violet, hasFocus() ? 0.6 : 0.25), 1));
    painter.drawPath(shape);
    painter.setClipPath(shape);
    painter.setFont(font());
    painter.setPen(isEnabled() ? T::violetLight : T::withAlpha(T::violetLight, 0.5));
    painter.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace kestrix
