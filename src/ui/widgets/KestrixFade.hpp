#pragma once

#include <functional>

#include <QObject>

class QVariantAnimation;
class QWidget;

namespace kestrix {

// A level between 0 and 1 that follows an on/off look (hover, pressed, active) of one widget: eased over
// the given time while the theme's animations are on and the widget is shown, at once otherwise. The
// widget is repainted at every step; paint code blends with `level()`.
class KestrixFade final : public QObject {
public:
    KestrixFade(QWidget& widget, int milliseconds);

    void setOn(bool on);
    bool isOn() const { return on_; }
    double level() const { return level_; }

private:
    QWidget& widget_;
    QVariantAnimation* animation_;
    bool on_ = false;
    double level_ = 0;
};

// `colour` at `level` of its own opacity.
QColor fadedColour(const QColor& colour, double level);
// The colour `level` of the way from `from` to `to`.
QColor mixedColour(const QColor& from, const QColor& to, double level);

}  // namespace kestrix
