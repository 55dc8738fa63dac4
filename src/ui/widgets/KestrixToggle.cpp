/*
 * Draws a switch whose value is the button's checked state and whose look depends on one number,
 * `position_`. A change of state reaches `moveKnob`, which either jumps or starts the slide; each
 * animation step stores the new position and requests a repaint, and `paintEvent` derives the
 * colours and the knob's place from it.
 */
#include "ui/widgets/KestrixToggle.hpp"

#include <QPainter>
#include <QVariantAnimation>

#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

namespace T = KestrixTheme;

namespace {

// Blends alpha as well, so the outline goes from the translucent border to the opaque accent.
QColor mix(const QColor& from, const QColor& to, double t) {
    const auto blend = [t](float a, float b) { return a + static_cast<float>(t) * (b - a); };
    return QColor::fromRgbF(blend(from.redF(), to.redF()), blend(from.greenF(), to.greenF()),
                            blend(from.blueF(), to.blueF()), blend(from.alphaF(), to.alphaF()));
}

}  // namespace

KestrixToggle::KestrixToggle(bool isOn, QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(trackWidth, trackHeight);
    slide_ = new QVariantAnimation(this);
    slide_->setDuration(animationMilliseconds);
    slide_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        position_ = value.toDouble();
        update();
    });
    // The initial state is set before `toggled` is connected, so a new switch appears in place
    // instead of sliding there.
    setChecked(isOn);
    position_ = isOn ? 1 : 0;
    connect(this, &QAbstractButton::toggled, this, &KestrixToggle::moveKnob);
}

bool KestrixToggle::isAnimating() const { return slide_->state() == QAbstractAnimation::Running; }

QSize KestrixToggle::sizeHint() const { return {trackWidth, trackHeight}; }

void KestrixToggle::moveKnob(bool on) {
    const double target = on ? 1 : 0;
    // Stopped first, so a running slide cannot overwrite a position set directly below.
    slide_->stop();
    if (!T::animationsEnabled() || !isVisible()) {
        position_ = target;
        update();
        return;
    }
    // Starts from where the knob is: a switch flipped back at 0.4 slides on from 0.4 without a
    // jump.
    slide_->setStartValue(position_);
    slide_->setEndValue(target);
    slide_->start();
}

void KestrixToggle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the 1-pixel outline inside the widget and on whole pixels.
    const QRectF track = QRectF(0, 0, trackWidth, trackHeight).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor fill = mix(T::surfaceActive, T::accent(), position_);
    const QColor outline = mix(T::border, T::accent(), position_);
    painter.setPen(QPen(hasFocus() ? T::accentLight() : outline, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(track, 10, 10);

    // 34 - 4 - 13 leaves 17 pixels of travel, so the knob's left edge runs from 2 to 19.
    const double travel = trackWidth - 2.0 * knobInset - knobSize;
    const QRectF knob(knobInset + travel * position_, (trackHeight - knobSize) / 2.0, knobSize, knobSize);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(knob);
}

}  // namespace kestrix
