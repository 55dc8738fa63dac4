/*
 * Drives the small widgets as a user would, with clicks and keys, and compares their sizes, texts
 * and painted pixels with expected values. Most tests put a widget on a stage, a window in the
 * theme's background colour, and show it before measuring. Expected colours are computed by laying
 * translucent theme colours over that background. The accent and the animation switch are shared
 * by the whole program, so the fixture resets both after a test. The key mapping test at the end
 * needs no widget and works on a bare event.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include "ui/widgets/KestrixCompactSelectLabel.hpp"
#include "ui/widgets/KestrixKeyPress.hpp"
#include "ui/widgets/KestrixPill.hpp"
#include "ui/widgets/KestrixSearchField.hpp"
#include "ui/widgets/KestrixSmallButton.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixToggle.hpp"

namespace kestrix {
namespace {

namespace T = KestrixTheme;
using Style = KestrixSmallButton::Style;

// Puts the accent and the animation switch back after each case.
class Components : public testing::Test {
protected:
    void TearDown() override {
        T::setAccentIndex(0);
        T::setAnimationsEnabled(true);
    }
};

// A window painted in the theme's background, holding its children in one row.
struct Stage {
    // Declared before `row`, whose initialiser takes its address. The window owns the layout and
    // the widgets added to it, so they are deleted with the stage.
    QWidget window;
    QHBoxLayout* row = new QHBoxLayout(&window);

    Stage() {
        window.setAutoFillBackground(true);
        row->setContentsMargins(8, 8, 8, 8);
    }
    // Hands the widget back under its own type, so a test can create, place and keep it in one
    // line. Adding it to the layout makes the window its parent.
    template <typename W>
    W* add(W* widget) {
        row->addWidget(widget);
        return widget;
    }
    // Needed before reading sizes or pixels: the layout gives the widgets their final geometry
    // when the window is shown.
    void show() {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
};

// `top` laid over `bottom` as the painter blends them.
QColor over(const QColor& top, const QColor& bottom) {
    // `bottom` counts as opaque, and so is the result. For red 99 at alpha 0.11 over red 10 this
    // gives 99 * 0.11 + 10 * 0.89 = 19.8, so about 20.
    const double a = top.alphaF();
    const auto mix = [a](double t, double b) { return t * a + b * (1 - a); };
    return QColor::fromRgbF(static_cast<float>(mix(top.redF(), bottom.redF())),
                            static_cast<float>(mix(top.greenF(), bottom.greenF())),
                            static_cast<float>(mix(top.blueF(), bottom.blueF())));
}

// The default tolerance takes up the rounding to 8-bit channels, which may differ between the
// painter and `over`.
void expectNear(const QColor& actual, const QColor& expected, int tolerance = 2) {
    EXPECT_NEAR(actual.red(), expected.red(), tolerance) << actual.name().toStdString() << " vs " << expected.name().toStdString();
    EXPECT_NEAR(actual.green(), expected.green(), tolerance) << actual.name().toStdString() << " vs " << expected.name().toStdString();
    EXPECT_NEAR(actual.blue(), expected.blue(), tolerance) << actual.name().toStdString() << " vs " << expected.name().toStdString();
}

// Renders the widget afresh on each call, so it shows the current state without waiting for a
// repaint. The point counts image pixels, which match widget coordinates at a device pixel ratio
// of 1.
QColor pixelOf(QWidget& widget, QPoint at) { return widget.grab().toImage().pixelColor(at); }

TEST_F(Components, PillShowsMarkupAsWrittenAndKeepsItsWholeWidth) {
    const QString markup = QStringLiteral("<b>x</b>");
    const QString longText = QStringLiteral("PRODUCTION-DATABASE-EU-WEST-REPLICA-07");
    Stage stage;
    auto* tag = stage.add(new KestrixPill(markup, T::greenLight, T::greenTint, T::green));
    auto* wide = stage.add(new KestrixPill(longText, T::amber, T::amberTint, T::amber));
    stage.show();

    EXPECT_EQ(tag->textFormat(), Qt::PlainText);
    EXPECT_EQ(tag->text(), markup);
    const QFontMetricsF metrics(tag->font());
    // The bounds leave some freedom in the padding: a text 50 pixels wide needs a pill from 64 to
    // 79 pixels wide.
    EXPECT_GE(tag->width(), metrics.horizontalAdvance(markup) + 14);
    EXPECT_LT(tag->width(), metrics.horizontalAdvance(markup) + 30);
    // No layout may squeeze it below its whole text.
    EXPECT_GE(wide->minimumSizeHint().width(), QFontMetricsF(wide->font()).horizontalAdvance(longText) + 14);
    EXPECT_EQ(wide->width(), wide->sizeHint().width());
    // The height must not depend on the length of the text.
    EXPECT_EQ(wide->height(), tag->height());
}

// Codes below 0x20 become the picture at U+2400 plus the code, so a line feed (0x0A) shows as
// U+240A and escape (0x1B) as U+241B. Delete has its own picture at U+2421. The C1 control 0x85
// has none and becomes the replacement character U+FFFD.
TEST_F(Components, ControlCharactersInDataShowAsPictures) {
    struct Case {
        const char* name;
        QString data;
        QString shown;
    };
    // The second row passes its length of 7, because the text holds a nul at which fromUtf16 would
    // otherwise stop.
    const std::vector<Case> cases{
        {"line feed and escape", QStringLiteral("db\n01\x1b[31m"), QStringLiteral("db␊01␛[31m")},
        {"tab, return and nul", QString::fromUtf16(u"a\tb\rc\0d", 7), QStringLiteral("a␉b␍c␀d")},
        {"delete and a C1 control", QString::fromUtf16(u"x\x7Fy\x85z"), QStringLiteral("x␡y\uFFFDz")},
        {"printable text unchanged", QStringLiteral("Producție <b>x</b> 🚀"), QStringLiteral("Producție <b>x</b> 🚀")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Stage stage;
        auto* pill = stage.add(new KestrixPill(c.data, T::textSecondary, T::surfaceRaised, T::border));
        auto* button = stage.add(new KestrixSmallButton(c.data, Style::defaultStyle, {}));
        auto* select = stage.add(new KestrixCompactSelectLabel(c.data, 80, 400, 26));
        // Here the data goes in as the glyph, not as the placeholder, so the icon label is what
        // gets checked.
        auto* search = stage.add(new KestrixSearchField({QString(), c.data, T::sans(12, QFont::Normal), T::textPrimary, 30, 8, 10, 6}));
        // Wide enough that the select label need not cut its title, which would change the text
        // under test.
        stage.window.resize(1400, 60);
        stage.show();
        EXPECT_EQ(pill->text(), c.shown);
        EXPECT_EQ(button->text(), c.shown);
        EXPECT_EQ(select->shownTitle(), c.shown);
        ASSERT_NE(search->iconLabel(), nullptr);
        EXPECT_EQ(search->iconLabel()->text(), c.shown);
        // One line: a second one would add at least the line height again.
        const int oneLine = KestrixPill(QStringLiteral("x"), {}, {}, {}).sizeHint().height();
        EXPECT_LT(pill->height(), 2 * oneLine - 4);
    }
}

TEST_F(Components, SmallButtonRunsItsActionOnClickAndSpace) {
    // The action captures this counter by reference, so it has to outlive the button.
    int runs = 0;
    Stage stage;
    auto* button = stage.add(new KestrixSmallButton(QStringLiteral("Conectează"), Style::primary, [&runs] { ++runs; }));
    button->setObjectName(QStringLiteral("connect"));
    stage.show();
    // Clicks near the corner instead of on the title, so the whole area of the button has to
    // react.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(runs, 1);
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(button->height(), 22);
}

// Checks the style table and the painted result separately: first the text colour that `colors`
// returns, then the pixels of the fill and of the title.
TEST_F(Components, SmallButtonStylesPaintTheirFillAndText) {
    struct Case {
        const char* name;
        Style style;
        int accentIndex;
        QColor text;
        QColor fill;
    };
    const QColor ground = T::background;
    // The primary style appears under two accents because its colours follow the accent, while the
    // other styles keep theirs. Fills are an 11 % tint over the background, and the default style
    // has no fill, so the bare background is expected.
    const std::vector<Case> cases{
        {"default", Style::defaultStyle, 0, T::rgb(0x40405A), ground},
        {"primary in indigo", Style::primary, 0, T::rgb(0x818CF8), over(T::rgb(0x6366F1, 0.11), ground)},
        {"primary in red", Style::primary, 3, T::rgb(0xF87171), over(T::rgb(0xEF4444, 0.11), ground)},
        {"green", Style::green, 0, T::rgb(0x34D399), over(T::rgb(0x10B981, 0.11), ground)},
        {"amber", Style::amber, 0, T::rgb(0xF59E0B), over(T::rgb(0xF59E0B, 0.11), ground)},
        {"danger", Style::danger, 0, T::rgb(0xF87171), over(T::rgb(0xEF4444, 0.11), ground)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Comes before `colors` and before painting, since the primary style depends on the
        // current accent.
        T::setAccentIndex(c.accentIndex);
        EXPECT_EQ(KestrixSmallButton::colors(c.style).text, c.text);
        Stage stage;
        auto* button = stage.add(new KestrixSmallButton(QStringLiteral("██████"), c.style, {}));
        stage.show();
        const QImage picture = button->grab().toImage();
        // Four pixels in from the left is still padding, and 11 is the middle of the 22-pixel
        // height, so this point shows the fill without any title.
        expectNear(picture.pixelColor(4, 11), c.fill);
        // The title is solid blocks, so its middle row holds the text colour over the fill.
        const QColor ink = over(c.text, c.fill);
        // Starts at the greatest distance that two colours can have, summed over three channels.
        int nearest = 255 * 3;
        // Searches between the paddings for the pixel closest to the expected ink. A single close
        // one is enough, as the edges of the blocks may be smoothed. The limit of 6 below allows
        // about 2 per channel.
        for (int x = KestrixSmallButton::horizontalPadding; x < button->width() - KestrixSmallButton::horizontalPadding; ++x) {
            const QColor at = picture.pixelColor(x, 11);
            nearest = std::min(nearest, std::abs(at.red() - ink.red()) + std::abs(at.green() - ink.green()) +
                                            std::abs(at.blue() - ink.blue()));
        }
        EXPECT_LE(nearest, 6) << ink.name().toStdString();
    }
}

TEST_F(Components, ADisabledSmallButtonPaintsItsStyleDimmed) {
    T::setAccentIndex(0);
    Stage stage;
    auto* button = stage.add(new KestrixSmallButton(QStringLiteral("██████"), Style::primary, {}));
    stage.show();
    // Both pictures are read at the same point, so only the enabled state can make the colours
    // differ.
    const int middle = button->width() / 2;
    const QColor enabledInk = button->grab().toImage().pixelColor(middle, 11);
    button->setEnabled(false);
    const QColor disabledInk = button->grab().toImage().pixelColor(middle, 11);
    const QColor ground = T::background;
    // Dimming applies to the fill and the text alike. The fill's alpha becomes 0.11 times the
    // opacity, so an opacity of 0.5 would give 0.055. The dimmed text then lies over that already
    // dimmed fill.
    const QColor fill = over(T::rgb(0x6366F1, 0.11 * KestrixSmallButton::disabledOpacity), ground);
    // The tolerance is wider because the rounding of two blends adds up.
    expectNear(disabledInk, over(T::rgb(0x818CF8, KestrixSmallButton::disabledOpacity), fill), 4);
    EXPECT_NE(disabledInk, enabledInk);
}

// A title that lacks room is scaled down first, to 82 % at the least, and is cut only if that is
// still too wide.
TEST_F(Components, SmallButtonTitleShrinksThenEndsInAnEllipsis) {
    const QString title = QStringLiteral("Deconectează toate sesiunile");
    KestrixSmallButton button(title, Style::defaultStyle, {});
    // Measured with the button's own font, so the cases hold whatever width the installed face
    // gives the title.
    const double natural = QFontMetricsF(button.font()).horizontalAdvance(title);
    struct Case {
        const char* name;
        double textRoom;
        double scale;
        bool elided;
    };
    // With a natural width of 200 pixels, a room of 180 gives scale 0.9 and 164.5 gives 0.82, both
    // uncut. A room of 120 would need 0.6, so the scale stays at 0.82 and the title is cut.
    const std::vector<Case> cases{
        {"fits", natural + 2, 1.0, false},
        {"shrinks to 90 %", natural * 0.9, 0.9, false},
        {"shrinks to 82 %", natural * 0.82 + 0.5, 0.82, false},
        {"cut after shrinking", natural * 0.6, 0.82, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Widths are whole pixels, so the room is rounded up, which moves the scale slightly:
        // 180.36 becomes 181, and 181 / 200.4 is 0.903, within the tolerance of 0.01.
        button.resize(static_cast<int>(std::ceil(c.textRoom)) + 2 * KestrixSmallButton::horizontalPadding, 40);
        const auto fit = button.titleFit();
        EXPECT_NEAR(fit.scale, c.scale, 0.01);
        EXPECT_EQ(fit.elided, c.elided);
        // The resize asked for a height of 40, so this shows that the height is fixed.
        EXPECT_EQ(button.height(), 22);
        // A cut title shows whole when hovered.
        EXPECT_EQ(button.hoverText(), c.elided ? title : QString());
    }
    // The button still has the width of the last case, so its title is cut and there is something
    // to show on hover.
    button.show();
    QHelpEvent hover(QEvent::ToolTip, QPoint(4, 4), button.mapToGlobal(QPoint(4, 4)));
    // Sending the event directly avoids moving the mouse and waiting for the hover delay.
    QCoreApplication::sendEvent(&button, &hover);
    EXPECT_EQ(QToolTip::text(), title);
    QToolTip::hideText();
    // A tool tip of the button's own wins.
    button.setToolTip(QStringLiteral("Închide toate sesiunile deschise"));
    // The title is still cut here, so the button's own tip really takes the place of the full
    // title.
    EXPECT_EQ(button.hoverText(), QStringLiteral("Închide toate sesiunile deschise"));
}

TEST_F(Components, SearchFieldClearButtonEmptiesTheText) {
    Stage stage;
    auto* field = stage.add(new KestrixSearchField(
        {QStringLiteral("Caută gazde…"), QStringLiteral("⌕"), T::sans(12, QFont::Normal), T::textPrimary, 30, 8, 10, 6}));
    stage.window.resize(300, 60);
    stage.show();
    // A clear button may exist without being on offer, so a button counts only if it is both
    // visible and enabled. The lambda searches again on each call, which lets the test compare
    // before typing, after typing and after clearing.
    const auto shownButtons = [field] {
        std::vector<QToolButton*> shown;
        for (auto* button : field->lineEdit()->findChildren<QToolButton*>()) {
            if (button->isVisible() && button->isEnabled()) shown.push_back(button);
        }
        return shown;
    };
    EXPECT_TRUE(shownButtons().empty());
    QSignalSpy changes(field, &KestrixSearchField::textChanged);
    QTest::keyClicks(field->lineEdit(), QStringLiteral("db-01"));
    EXPECT_EQ(field->text(), QStringLiteral("db-01"));
    ASSERT_FALSE(changes.isEmpty());
    // Typing can send a signal for each key, so the last one is compared with the whole text.
    EXPECT_EQ(changes.last().at(0).toString(), QStringLiteral("db-01"));

    const auto shown = shownButtons();
    // Also makes sure that front() below has an element.
    ASSERT_EQ(shown.size(), 1u);
    QTest::mouseClick(shown.front(), Qt::LeftButton);
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_TRUE(changes.last().at(0).toString().isEmpty());
    EXPECT_TRUE(shownButtons().empty());
}

TEST_F(Components, SearchFieldGlyphTakesRoomOnlyWhenGiven) {
    struct Case {
        const char* name;
        QString icon;
        bool glyph;
    };
    // The markup row shows that the glyph is drawn as typed, like any other text.
    const std::vector<Case> cases{
        {"no glyph", QString(), false},
        {"empty glyph", QStringLiteral(""), false},
        {"glyph", QStringLiteral("⌕"), true},
        {"markup as glyph", QStringLiteral("<i>q</i>"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Stage stage;
        auto* field = stage.add(new KestrixSearchField({QStringLiteral("Caută"), c.icon, T::sans(12, QFont::Normal),
                                                        T::textPrimary, 30, 8, 12, 6}));
        stage.window.resize(300, 60);
        stage.show();
        if (!c.glyph) {
            EXPECT_EQ(field->iconLabel(), nullptr);
            // With no glyph there is no label and no gap either, so the text starts right at the
            // left inset of 12.
            EXPECT_EQ(field->lineEdit()->x(), 12);
            continue;
        }
        ASSERT_NE(field->iconLabel(), nullptr);
        EXPECT_EQ(field->iconLabel()->textFormat(), Qt::PlainText);
        EXPECT_EQ(field->iconLabel()->text(), c.icon);
        EXPECT_EQ(field->iconLabel()->x(), 12);
        // QRect::right() is the last pixel inside the rectangle, so one more is added before the
        // gap of 8. A label at 12 that is 10 wide has its right edge at 21, and the text starts at
        // 30.
        EXPECT_EQ(field->lineEdit()->x(), field->iconLabel()->geometry().right() + 1 + 8);
        EXPECT_EQ(field->height(), 30);
    }
}

TEST_F(Components, SelectLabelWidthStaysWithinItsBoundsAndCutsLongTitles) {
    struct Case {
        const char* name;
        QString title;
        // A width of -1 stands for a size set by the font, which is only required to lie strictly
        // between the two bounds.
        int width;
        bool cut;
    };
    const std::vector<Case> cases{
        {"short title at the least width", QStringLiteral("ro"), 80, false},
        {"middling title at its own width", QStringLiteral("Toate gazdele"), -1, false},
        {"long title at the greatest width", QStringLiteral("Toate gazdele din folderul Producție"), 160, true},
        {"markup title as written", QStringLiteral("<b>x</b>"), -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Stage stage;
        // The stretch takes the spare width of the window, so the label gets the width it asks
        // for. The label is then inserted at 0, in front of the stretch.
        stage.row->addStretch();
        auto* label = new KestrixCompactSelectLabel(c.title, 80, 160, 26);
        stage.row->insertWidget(0, label);
        stage.show();
        EXPECT_EQ(label->height(), 26);
        if (c.width > 0) {
            EXPECT_EQ(label->width(), c.width);
        } else {
            EXPECT_GT(label->width(), 80);
            EXPECT_LT(label->width(), 160);
        }
        // Where the cut falls depends on the font, so only the ellipsis at the end is checked, not
        // the exact text.
        if (c.cut) {
            EXPECT_TRUE(label->shownTitle().endsWith(QStringLiteral("…")));
        } else {
            EXPECT_EQ(label->shownTitle(), c.title);
        }
        // A cut title shows whole when hovered.
        EXPECT_EQ(label->hoverText(), c.cut ? c.title : QString());
    }
}

TEST_F(Components, ToggleFlipsAtOnceWithAnimationsOff) {
    T::setAnimationsEnabled(false);
    Stage stage;
    auto* toggle = stage.add(new KestrixToggle(false));
    stage.show();
    QSignalSpy flips(toggle, &QAbstractButton::toggled);
    // Both points lie inside the knob when it rests at their end of the track: 8 pixels from the
    // left, or 9 back from the track's width. When the knob is at the other end, the same point
    // shows the track.
    const QPoint leadingKnob(2 + 6, 9);
    const QPoint trailingKnob(KestrixToggle::trackWidth - 2 - 7, 9);

    // Switched off, the knob is at the left and the free end shows the grey track. After the click
    // the knob covers the right point, and the left one shows the track in the accent colour.
    expectNear(pixelOf(*toggle, leadingKnob), Qt::white);
    expectNear(pixelOf(*toggle, trailingKnob), T::surfaceActive);

    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(toggle->isChecked());
    // Checked right after the click with no waiting, so the knob must have jumped within it.
    EXPECT_FALSE(toggle->isAnimating());
    EXPECT_EQ(toggle->knobPosition(), 1.0);
    expectNear(pixelOf(*toggle, trailingKnob), Qt::white);
    expectNear(pixelOf(*toggle, leadingKnob), T::accent());

    toggle->setFocus();
    QTest::keyClick(toggle, Qt::Key_Space);
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_EQ(toggle->knobPosition(), 0.0);
    // Two flips are needed before the entries below can be read. It also shows that a click or key
    // press sends one signal and not several.
    ASSERT_EQ(flips.size(), 2);
    EXPECT_TRUE(flips[0].at(0).toBool());
    EXPECT_FALSE(flips[1].at(0).toBool());
}

// Relies on animations being on, the state to which the fixture's tear-down returns the switch.
// The checked state changes at once, and only the knob lags behind.
TEST_F(Components, ToggleSlidesWithAnimationsOn) {
    Stage stage;
    auto* toggle = stage.add(new KestrixToggle(false));
    stage.show();
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(toggle->isAnimating());
    // Read straight after the click, before the slide can run to its end, so the exact position is
    // left open.
    EXPECT_LT(toggle->knobPosition(), 1.0);
}

TEST(KeyPress, SpecialKeysMapWhateverTheModifiers) {
    using Key = KestrixKeyPress::Key;
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        // Empty for a key that must be left to others.
        std::optional<Key> mapped;
    };
    // Return and the keypad's Enter have different key codes but map to the same key. Shift with
    // Tab arrives in Qt as a key code of its own, Backtab, and is not mapped, although Shift with
    // another mapped key makes no difference.
    const std::vector<Case> cases{
        {"escape", Qt::Key_Escape, {}, Key::escape},
        {"return", Qt::Key_Return, {}, Key::enter},
        {"keypad enter", Qt::Key_Enter, Qt::KeypadModifier, Key::enter},
        {"up", Qt::Key_Up, {}, Key::up},
        {"down", Qt::Key_Down, {}, Key::down},
        {"left", Qt::Key_Left, {}, Key::left},
        {"right", Qt::Key_Right, {}, Key::right},
        {"tab", Qt::Key_Tab, {}, Key::tab},
        {"ctrl escape", Qt::Key_Escape, Qt::ControlModifier, Key::escape},
        {"shift down", Qt::Key_Down, Qt::ShiftModifier, Key::down},
        {"letter a", Qt::Key_A, {}, std::nullopt},
        {"space", Qt::Key_Space, {}, std::nullopt},
        {"backtab", Qt::Key_Backtab, Qt::ShiftModifier, std::nullopt},
        {"home", Qt::Key_Home, {}, std::nullopt},
        {"f1", Qt::Key_F1, {}, std::nullopt},
        {"delete", Qt::Key_Delete, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<KestrixKeyPress> seen;
        QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers);
        // Qt creates events as accepted, so the flag is cleared first. Otherwise an accepted event
        // would not show that the handler took it, and the check for ignored keys would fail.
        event.setAccepted(false);
        const auto result = handleMappedKeyPress(event, [&seen](const KestrixKeyPress& press) { seen.push_back(press); });
        if (c.mapped) {
            EXPECT_EQ(result, KeyPressResult::handled);
            EXPECT_TRUE(event.isAccepted());
            // The callback must run exactly once, and before the function returns, since `seen` is
            // read right away.
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(seen[0].key, *c.mapped);
        } else {
            EXPECT_EQ(result, KeyPressResult::ignored);
            // An ignored key stays unaccepted, so that Qt can pass it on to the parent widget.
            EXPECT_FALSE(event.isAccepted());
            EXPECT_TRUE(seen.empty());
        }
    }
}

}  // namespace
}  // namespace kestrix
