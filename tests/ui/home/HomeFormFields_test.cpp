/*
 * Checks the home form's text, secure and menu fields and its buttons by building the widgets
 * directly and sending them keys, mouse presses and menu triggers. Fonts and heights are compared
 * with the theme and the style structs, so a change there moves both sides of a check. The button
 * tests read the colour, opacity or scale that the widget reports, not its pixels. Animations are
 * a global switch, so the tests that depend on it set it before they build a button.
 */
#include <gtest/gtest.h>

#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include "ui/home/HomeButtonStyles.hpp"
#include "ui/home/HomeFormFields.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {
namespace {

TEST(HomeFormFields, MonoAndInterfaceFieldsDifferOnlyInTheFace) {
    KestrixTextField plain("Hostname / IP", "", false);
    KestrixTextField mono("22", "22", true);
    EXPECT_EQ(mono.font(), KestrixTheme::mono(12, QFont::Normal));
    EXPECT_EQ(plain.font(), KestrixTheme::sans(12, QFont::Normal));
    // With equal style sheets, the face can come just from the font. The height is looked up for
    // each face separately.
    EXPECT_EQ(plain.styleSheet(), mono.styleSheet());
    EXPECT_EQ(plain.height(), KestrixTextFieldStyle::height(false));
    EXPECT_EQ(mono.height(), KestrixTextFieldStyle::height(true));
    EXPECT_EQ(plain.placeholderText(), "Hostname / IP");
    EXPECT_EQ(mono.text(), "22");
}

TEST(HomeFormFields, EveryKeystrokeReachesTheOwnerAndAnEmptyPlaceholderShowsNoPrompt) {
    KestrixTextField field("", "", false);
    // textEdited is emitted for typing and not for setText, so two keys give two signals.
    QSignalSpy edits(&field, &QLineEdit::textEdited);
    QTest::keyClicks(&field, "ab");
    EXPECT_EQ(edits.count(), 2);
    EXPECT_EQ(field.text(), "ab");
    EXPECT_TRUE(field.placeholderText().isEmpty());
}

TEST(HomeFormFields, SecureFieldsHideTheirTextAndUseTheInterfaceFace) {
    KestrixSecureField field("Parolă SSH");
    EXPECT_EQ(field.echoMode(), QLineEdit::Password);
    EXPECT_EQ(field.font(), KestrixTheme::sans(12, QFont::Normal));
    EXPECT_EQ(field.height(), KestrixTextFieldStyle::height(false));
}

// The field is not limited to its options: a value outside the list is shown as it is and gets no
// menu entry of its own.
TEST(HomeFormFields, MenuFieldShowsAnyValueAndEachChoiceIsReported) {
    struct Case {
        const char* name;
        QStringList options;
        QString initial;
        int choose;  // -1: none
        QString shown;
        int reports;
    };
    const std::vector<Case> cases{
        {"a value outside the list stays", {"NLA", "TLS", "Classic"}, "Kerberos", -1, "Kerberos", 0},
        {"an entry is chosen", {"NLA", "TLS", "Classic"}, "NLA", 2, "Classic", 1},
        {"the current value chosen again is reported", {"NLA", "TLS"}, "NLA", 0, "NLA", 1},
        {"an empty list keeps the value", {}, "1920×1080", -1, "1920×1080", 0},
    };
    for (const auto& c : cases) {
        KestrixMenuField field(c.options, c.initial);
        QSignalSpy chosen(&field, &KestrixMenuField::valueChosen);
        // Fatal, because the next line indexes the actions by `choose`.
        ASSERT_EQ(field.menu()->actions().size(), c.options.size()) << c.name;
        // Triggering the action stands for a click without opening the menu. Index 2 of NLA, TLS,
        // Classic shows "Classic" and reports once; index 0 while NLA is current reports once too,
        // so an owner must expect a value it already has.
        if (c.choose >= 0) field.menu()->actions().at(c.choose)->trigger();
        EXPECT_EQ(field.value(), c.shown) << c.name;
        EXPECT_EQ(chosen.count(), c.reports) << c.name;
        EXPECT_EQ(field.height(), KestrixMenuField::fieldHeight) << c.name;
    }
}

TEST(HomeFormFields, MenuEntriesWithAmpersandsShowAsWritten) {
    KestrixMenuField field({"R&D"}, "R&D");
    // Qt takes a single & in an action's text as a shortcut mark, so it is doubled there. The
    // value has to come from the option and not from that text, or it would read "R&&D".
    EXPECT_EQ(field.menu()->actions().front()->text(), "R&&D");
    field.menu()->actions().front()->trigger();
    EXPECT_EQ(field.value(), "R&D");
}

TEST(HomeButtonStyles, PressingChangesTheBackgroundWhateverTheEnabledState) {
    struct Case {
        FormButton::Style style;
        QColor resting;
        int height;
    };
    const std::vector<Case> cases{
        {FormButton::Style::test, QColor(Qt::transparent), TestButtonStyle::buttonHeight},
        {FormButton::Style::browse, KestrixTheme::surfaceRaised, BrowseButtonStyle::buttonHeight},
    };
    for (const auto& c : cases) {
        FormButton button("Test", c.style);
        button.show();
        EXPECT_EQ(button.height(), c.height);
        EXPECT_EQ(button.currentBackground(), c.resting);
        // The press and the release are sent apart, so the colour can be read while the button is
        // held down.
        QTest::mousePress(&button, Qt::LeftButton);
        EXPECT_EQ(button.currentBackground(), KestrixTheme::surfaceHighlight);
        QTest::mouseRelease(&button, Qt::LeftButton);
        EXPECT_EQ(button.currentBackground(), c.resting);
        button.setEnabled(false);
        // A disabled widget ignores the mouse, so the pressed state is set directly.
        button.setDown(true);
        EXPECT_EQ(button.currentBackground(), KestrixTheme::surfaceHighlight) << "a disabled button looks the same";
    }
}

TEST(HomeButtonStyles, PressedTilesDimAndCardsShrinkAtOnceWithoutAnimations) {
    // With animations off the final values are there right after the press, with no step in
    // between to wait for.
    KestrixTheme::setAnimationsEnabled(false);
    QuickActionButton tile("⚡ Multi-Exec", false);
    tile.show();
    EXPECT_DOUBLE_EQ(tile.contentOpacity(), 1.0);
    QTest::mousePress(&tile, Qt::LeftButton);
    EXPECT_FALSE(tile.isAnimating());
    EXPECT_DOUBLE_EQ(tile.contentOpacity(), 0.72);
    QTest::mouseRelease(&tile, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(tile.contentOpacity(), 1.0);

    // What the card draws does not matter here, so its painting is empty; the scale comes from the
    // base class.
    struct Card : RecentCardButton {
        void paintContent(QPainter&, const QRectF&) override {}
    } card;
    card.resize(150, 104);
    card.show();
    QTest::mousePress(&card, Qt::LeftButton);
    // At 0.98 a card of 150 by 104 comes to about 147 by 102.
    EXPECT_DOUBLE_EQ(card.contentScale(), 0.98);
    QTest::mouseRelease(&card, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(card.contentScale(), 1.0);
}

TEST(HomeButtonStyles, WithAnimationsThePressEasesIn) {
    KestrixTheme::setAnimationsEnabled(true);
    QuickActionButton tile("Ctrl+Shift+K Paletă", true);
    tile.show();
    QTest::mousePress(&tile, Qt::LeftButton);
    // Checks that the animation has started and leaves out the opacity, which would depend on
    // timing.
    EXPECT_TRUE(tile.isAnimating());
    QTest::mouseRelease(&tile, Qt::LeftButton);
    // Switched off again so that later tests see final values at once.
    KestrixTheme::setAnimationsEnabled(false);
}

}  // namespace
}  // namespace kestrix
