/*
 * Turns on/off switches into a level that paint code can blend with. setOn() either starts the
 * animation, whose value steps store the level and request a repaint, or writes the final level
 * directly. The fade is a child of its widget, so it is deleted along with it.
 */
#include "ui/widgets/KestrixFade.hpp"

#include <QColor>
#include <QEasingCurve>
#include <QVariantAnimation>
#include <QWidget>

#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

KestrixFade::KestrixFade(QWidget& widget, int milliseconds)
    : QObject(&widget), widget_(widget), animation_(new QVariantAnimation(this)) {
    animation_->setDuration(milliseconds);
    animation_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        level_ = value.toDouble();
        widget_.update();
    });
}

void KestrixFade::setOn(bool on) {
    if (on_ == on) return;
    on_ = on;
    const double target = on ? 1.0 : 0.0;
    animation_->stop();
    if (KestrixTheme::animationsEnabled() && widget_.isVisible()) {
        // Starts from the current level, so a reversal does not jump: switched off at 0.4, it runs
        // from 0.4 to 0.
        animation_->setStartValue(level_);
        animation_->setEndValue(target);
        animation_->start();
    } else {
        level_ = target;
        widget_.update();
    }
}

// An alpha of 0.5 at level 0.5 becomes 0.25.
QColor fadedColour(const QColor& colour, double level) { return KestrixTheme::withAlpha(colour, colour.alphaF() * level); }

QColor mixedColour(const QColor& from, const QColor& to, double level) {
    const auto mix = [level](float a, float b) { return a + (b - a) * static_cast<float>(level); };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()), mix(from.blueF(), to.blueF()),
                            mix(from.alphaF(), to.alphaF()));
}

}  // namespace kestrix
