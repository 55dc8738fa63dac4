#pragma once

#include <QAbstractButton>

class QVariantAnimation;

namespace kestrix {

// A switch in the accent colour: `isChecked` is its value, `toggled` reports each change.
class KestrixToggle : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int trackWidth = 34;
    static constexpr int trackHeight = 19;
    static constexpr int knobSize = 13;
    static constexpr int knobInset = 2;
    static constexpr int animationMilliseconds = 180;

    explicit KestrixToggle(bool isOn = false, QWidget* parent = nullptr);

    // 0 with the knob at the leading edge, 1 at the trailing edge; in between while it slides.
    double knobPosition() const { return position_; }
    bool isAnimating() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void moveKnob(bool on);

    double position_ = 0;
    QVariantAnimation* slide_ = nullptr;
};

}  // namespace kestrix
