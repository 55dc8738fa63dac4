/*
 * Checks how a fade's level follows its on/off target, at once or over time, and how colours mix
 * by such a level. The two fade tests set the theme's shared animation switch through a guard that
 * restores the earlier value when its scope ends.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include "ui/widgets/KestrixFade.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {
namespace {

struct AnimationSwitch {
    // The old value is read in the initialiser, before the body overwrites it.
    explicit AnimationSwitch(bool on) : before(KestrixTheme::animationsEnabled()) { KestrixTheme::setAnimationsEnabled(on); }
    ~AnimationSwitch() { KestrixTheme::setAnimationsEnabled(before); }
    bool before;
};

TEST(KestrixFade, WithAnimationsOffOrAHiddenWidgetTheLookChangesAtOnce) {
    for (const bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "shown, animations off" : "hidden, animations on");
        // The inverted flag leaves one reason per pass to skip easing: a hidden widget, or
        // animations off.
        AnimationSwitch animations(!shown);
        QWidget widget;
        if (shown) widget.show();
        KestrixFade fade(widget, 150);
        fade.setOn(true);
        EXPECT_EQ(fade.level(), 1.0);
        fade.setOn(false);
        EXPECT_EQ(fade.level(), 0.0);
    }
}

TEST(KestrixFade, WithAnimationsOnTheLevelEasesToTheTargetAndTurnsBackFromWhereItIs) {
    AnimationSwitch animations(true);
    QWidget widget;
    widget.show();
    KestrixFade fade(widget, 150);
    fade.setOn(true);
    EXPECT_LT(fade.level(), 1.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fade.level() > 0.0 && fade.level() < 1.0; }, 5000));
    const double midway = fade.level();
    fade.setOn(false);
    EXPECT_TRUE(fade.isOn() == false);
    // A restart from 1.0 on turning back would exceed the level just read.
    EXPECT_LE(fade.level(), midway);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fade.level() == 0.0; }, 5000));
}

TEST(KestrixFade, ColoursBlendByLevel) {
    const QColor from = QColor::fromRgbF(0, 0, 0, 1);
    const QColor to = QColor::fromRgbF(1, 0.5, 0, 0.5);
    EXPECT_EQ(mixedColour(from, to, 0).rgba(), from.rgba());
    EXPECT_EQ(mixedColour(from, to, 1).rgba(), to.rgba());
    EXPECT_NEAR(mixedColour(from, to, 0.5).redF(), 0.5, 0.01);
    // Alpha runs from 1 to 0.5, so half way is 0.75.
    EXPECT_NEAR(mixedColour(from, to, 0.5).alphaF(), 0.75, 0.01);
    EXPECT_NEAR(fadedColour(to, 0.5).alphaF(), 0.25, 0.01);
    EXPECT_EQ(fadedColour(to, 0).alpha(), 0);
}

}  // namespace
}  // namespace kestrix
