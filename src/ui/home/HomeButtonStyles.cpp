#include "ui/home/HomeButtonStyles.hpp"

#include <cmath>

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

namespace T = KestrixTheme;

PressedFeedbackButton::PressedFeedbackButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    ease_ = new QVariantAnimation(this);
    ease_->setDuration(animationMilliseconds);
    ease_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(ease_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        amount_ = value.toDouble();
        update();
    });
    connect(this, &QAbstractButton::pressed, this, [this] { follow(true); });
    connect(this, &QAbstractButton::released, this, [this] { follow(false); });
}

bool PressedFeedbackButton::isAnimating() const { return ease_->state() == QAbstractAnimation::Running; }

void PressedFeedbackButton::follow(bool pressed) {
    const double target = pressed ? 1 : 0;
    ease_->stop();
    if (!T::animationsEnabled() || !isVisible()) {
        amount_ = target;
        update();
        return;
    }
    ease_->setStartValue(amount_);
    ease_->setEndValue(target);
    ease_->start();
}

QuickActionButton::QuickActionButton(const QString& title, bool highlighted, QWidget* parent)
    : PressedFeedbackButton(parent), highlighted_(highlighted) {
    setText(title);
    setFont(T::sans(11, QFont::DemiBold));
    setFixedHeight(QuickActionButtonStyle::tileHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize QuickActionButton::sizeHint() const {
    return {static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()))) + 16,
            QuickActionButtonStyle::tileHeight};
}

QSize QuickActionButton::minimumSizeHint() const { return sizeHint(); }

void QuickActionButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(contentOpacity());
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(shape, QuickActionButtonStyle::cornerRadius, QuickActionButtonStyle::cornerRadius);
    if (highlighted_) painter.fillPath(outline, T::withAlpha(T::accent(), 0.11));
    painter.setPen(highlighted_ ? T::accentLight() : T::textMuted);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
    painter.setPen(QPen(hasFocus() ? T::withAlpha(T::accent(), 0.8)
                                   : (highlighted_ ? T::withAlpha(T::accent(), 0.3) : T::border),
                        1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
}

RecentCardButton::RecentCardButton(QWidget* parent) : PressedFeedbackButton(parent) {}

void RecentCardButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    const double scale = contentScale();
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);
    paintContent(painter, QRectF(rect()));
}

QColor TestButtonStyle::background(bool pressed) { return pressed ? T::surfaceHighlight : QColor(Qt::transparent); }

QColor BrowseButtonStyle::background(bool pressed) { return pressed ? T::surfaceHighlight : T::surfaceRaised; }

FormButton::FormButton(const QString& title, Style style, QWidget* parent) : QAbstractButton(parent), style_(style) {
    setText(title);
    setFocusPolicy(Qt::StrongFocus);
    setFont(style == Style::test ? T::sans(10, QFont::Bold) : T::sans(11, QFont::DemiBold));
    setFixedHeight(style == Style::test ? TestButtonStyle::buttonHeight : BrowseButtonStyle::buttonHeight);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QColor FormButton::currentBackground() const {
    return style_ == Style::test ? TestButtonStyle::background(isDown()) : BrowseButtonStyle::background(isDown());
}

QSize FormButton::sizeHint() const {
    const int padding = style_ == Style::test ? TestButtonStyle::horizontalPadding : BrowseButtonStyle::horizontalPadding;
    const int height = style_ == Style::test ? TestButtonStyle::buttonHeight : BrowseButtonStyle::buttonHeight;
    return {static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()))) + 2 * padding, height};
}

void FormButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = style_ == Style::test ? TestButtonStyle::cornerRadius : BrowseButtonStyle::cornerRadius;
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(shape, radius, radius);
    painter.fillPath(outline, currentBackground());
    painter.setClipPath(outline);
    painter.setFont(font());
    painter.setPen(style_ == Style::test ? T::textMuted : T::textSecondary);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
    painter.setClipping(false);
    painter.setPen(QPen(hasFocus() ? T::withAlpha(T::accent(), 0.8) : T::border, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
}

}  // namespace kestrix
