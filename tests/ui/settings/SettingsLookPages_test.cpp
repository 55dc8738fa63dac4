/*
 * Clicks through the appearance, language and shortcuts pages and checks the widgets, the
 * preferences and the stored file, then restarts to see what was kept. A page has to be opened
 * with open() before its widgets are looked up, and again after restart(). The shortcut tests go
 * through the helpers in a fixed order: beginCapture() puts a row into recording, press() sends it
 * a key, and keyCap() and feedback() read the outcome. The accent and the animation switch also
 * live in KestrixTheme, which is reached by static calls and outlives a fixture.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>

#include "SettingsTestState.hpp"
#include "ui/settings/SettingsBuildingBlocks.hpp"
#include "ui/widgets/KestrixToggle.hpp"

namespace kestrix {
namespace {

using test::SettingsFixture;

TEST(SettingsAppearancePage, SwatchChoosesThePaletteEverywhereAndIsKept) {
    SettingsFixture f;
    f.open(SettingsPage::appearance);
    f.shoot("appearance");
    QTest::mouseClick(f.find<QAbstractButton>("settings.accentSwatch.0"), Qt::LeftButton);
    f.settle();
    EXPECT_EQ(f.storedText("appearance.accentChoice"), "<absent>");  // the chosen one again writes nothing
    QTest::mouseClick(f.find<QAbstractButton>("settings.accentSwatch.3"), Qt::LeftButton);
    f.settle();
    EXPECT_DOUBLE_EQ(f.storedNumber("appearance.accentChoice"), 3);
    EXPECT_EQ(KestrixTheme::accent(), KestrixTheme::rgb(0xEF4444));
    f.shoot("appearance-red");
    // Puts the theme back to the first accent before the restart, so the 3 expected afterwards has
    // to come from what was stored and cannot be one left over in the theme.
    KestrixTheme::setAccentIndex(0);
    f.restart();
    EXPECT_EQ(f.state->preferences().appearanceAccentChoice, 3);
}

TEST(SettingsAppearancePage, AnimationsSwitchReachesTheThemeAndSurvivesARestart) {
    SettingsFixture f;
    // The flag is shared by the whole process and may be off by now. Switching it on first makes
    // the later check prove that the click turned it off.
    KestrixTheme::setAnimationsEnabled(true);
    f.open(SettingsPage::appearance);
    QTest::mouseClick(f.find<KestrixToggle>("settings.animations"), Qt::LeftButton);
    f.settle();
    EXPECT_FALSE(KestrixTheme::animationsEnabled());
    EXPECT_FALSE(f.storedBool("appearance.animationsEnabled"));
    f.restart();
    f.open(SettingsPage::appearance);
    EXPECT_FALSE(f.find<KestrixToggle>("settings.animations")->isChecked());
}

TEST(SettingsLanguagePage, LanguageAndFormatsAreChosenStoredAndKept) {
    SettingsFixture f;
    f.open(SettingsPage::language);
    f.shoot("language");
    QTest::mouseClick(f.find<QAbstractButton>("settings.language.ro"), Qt::LeftButton);
    f.settle();
    // Romanian is already the language in use, so choosing it again writes nothing, as with the
    // accent swatch.
    EXPECT_EQ(f.storedText("localization.language"), "<absent>");
    QTest::mouseClick(f.find<QAbstractButton>("settings.language.en"), Qt::LeftButton);
    f.settle();
    EXPECT_EQ(f.storedText("localization.language"), "en");
    // The screen speaks the new language at once.
    EXPECT_EQ(f.screen->pageView()->findChild<QLabel*>("settings.page.title")->text(),
              QString::fromStdString(f.state->localizedText("Limbă")));
    // The title above is compared with whatever localizedText() returns, so an untranslated
    // "Limbă" would pass there; this makes sure that a translation was really found.
    EXPECT_NE(QString::fromStdString(f.state->localizedText("Limbă")), "Limbă");

    auto* date = f.find<SettingsMenuPicker>("settings.dateFormat");
    EXPECT_EQ(date->label(), "DD/MM/YYYY");
    EXPECT_EQ(date->currentItems().front().title, "✓ DD/MM/YYYY");
    EXPECT_TRUE(date->choose("YYYY-MM-DD"));
    auto* time = f.find<SettingsMenuPicker>("settings.timeFormat");
    EXPECT_TRUE(time->choose("12h"));
    f.settle();
    // Formats are stored as names, not as their labels: "YYYY-MM-DD" becomes "yearMonthDay" and
    // "12h" becomes "twelveHour". After the restart they must map back to the same labels.
    EXPECT_EQ(f.storedText("localization.dateFormat"), "yearMonthDay");
    EXPECT_EQ(f.storedText("localization.timeFormat"), "twelveHour");
    f.shoot("language-english");
    f.restart();
    f.open(SettingsPage::language);
    EXPECT_EQ(f.find<SettingsMenuPicker>("settings.dateFormat")->label(), "YYYY-MM-DD");
    EXPECT_EQ(f.find<SettingsMenuPicker>("settings.timeFormat")->label(), "12h");
    EXPECT_EQ(f.state->preferences().appLanguage, AppLanguage::english);
}

// Returns the combination shown in the action's row. "<recording>" stands for a cap that was not
// found, which also covers a missing row, so a misspelt action looks like a running capture.
QString keyCap(const SettingsFixture& f, const std::string& action) {
    auto* row = f.find<QWidget>("settings.shortcut." + action);
    auto* cap = row ? row->findChild<QLabel*>("settings.shortcut.keyCap") : nullptr;
    return cap ? cap->text() : QStringLiteral("<recording>");
}

QString feedback(const SettingsFixture& f) { return f.find<QLabel>("settings.shortcut.feedback")->text(); }

// Needs the shortcuts page open. The button is searched inside the action's row, because the rows
// use the same object name for it.
void beginCapture(SettingsFixture& f, const std::string& action) {
    auto* row = f.find<QWidget>("settings.shortcut." + action);
    QTest::mouseClick(row->findChild<QAbstractButton*>("settings.shortcut.change"), Qt::LeftButton);
    f.settle();
}

// Sends the key straight to the recorder, so the keyboard focus does not matter, but a capture
// must be running. A failed assertion leaves only this helper; the calling test goes on and may
// report further failures. The text is passed separately because a hand-made event does not derive
// it from the key.
void press(SettingsFixture& f, Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text) {
    auto* recorder = f.find<QWidget>("settings.shortcut.recorder");
    ASSERT_TRUE(recorder);
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(recorder, &event);
    f.settle();
}

TEST(SettingsShortcutsPage, CapturedCombinationsAreCheckedStoredAndKept) {
    SettingsFixture f;
    f.open(SettingsPage::shortcuts);
    f.shoot("shortcuts");
    // Remembered so that the palette's shortcut can be shown to be untouched after the others were
    // changed.
    const auto paletteCap = keyCap(f, "commandPalette");

    beginCapture(f, "splitView");
    EXPECT_EQ(keyCap(f, "splitView"), "<recording>");
    // Confirms by the recording label that the cap is gone because of a capture and not because
    // the row is missing.
    EXPECT_TRUE(f.find<QWidget>("settings.shortcut.splitView")->findChild<QLabel*>("settings.shortcut.recording"));
    EXPECT_EQ(feedback(f), "Alege noua combinație pentru Split View.");
    f.shoot("shortcuts-recording");
    // Another row's "Schimbă" moves the capture there.
    beginCapture(f, "multiExec");
    EXPECT_NE(keyCap(f, "splitView"), "<recording>");
    EXPECT_EQ(keyCap(f, "multiExec"), "<recording>");
    // The palette's combination is taken.
    press(f, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier, "K");
    EXPECT_EQ(feedback(f), "Combinația este deja folosită de Command Palette.");
    // A taken combination ends the capture and the row shows its earlier shortcut again, which is
    // why the next step has to begin a new one.
    EXPECT_EQ(keyCap(f, "multiExec"), "Ctrl+Shift+M");

    beginCapture(f, "splitView");
    // Neither a key without a token nor Shift alone makes a combination: capture goes on.
    press(f, Qt::Key_F5, Qt::ControlModifier, "");
    press(f, Qt::Key_A, Qt::ShiftModifier, "A");
    EXPECT_EQ(keyCap(f, "splitView"), "<recording>");
    // Escape alone is not taken as a shortcut: it ends the capture that the two rejected keys left
    // running.
    press(f, Qt::Key_Escape, Qt::NoModifier, "");
    EXPECT_EQ(feedback(f), "Captura shortcut-ului a fost anulată.");

    beginCapture(f, "splitView");
    press(f, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, "S");
    EXPECT_EQ(keyCap(f, "splitView"), "Ctrl+Shift+S");
    EXPECT_EQ(feedback(f), "Shortcut actualizat: Ctrl+Shift+S");
    EXPECT_EQ(keyCap(f, "commandPalette"), paletteCap);
    f.shoot("shortcuts-updated");

    f.restart();
    f.open(SettingsPage::shortcuts);
    // Differs from the default Ctrl+Shift+D, so seeing it after the restart proves that it was
    // stored.
    EXPECT_EQ(keyCap(f, "splitView"), "Ctrl+Shift+S");
    QTest::mouseClick(f.find<QWidget>("settings.shortcut.splitView")->findChild<QAbstractButton*>("settings.shortcut.reset"),
                      Qt::LeftButton);
    f.settle();
    EXPECT_EQ(feedback(f), "Shortcut resetat la valoarea implicită.");
    EXPECT_EQ(keyCap(f, "splitView"), "Ctrl+Shift+D");
    // Restarts once more because the reset has to last too: a Ctrl+Shift+S still in the file would
    // return here.
    f.restart();
    f.open(SettingsPage::shortcuts);
    EXPECT_EQ(keyCap(f, "splitView"), "Ctrl+Shift+D");
}

TEST(SettingsShortcutsPage, CaptureSurvivesSwitchingPagesButNotANewScreen) {
    SettingsFixture f;
    f.open(SettingsPage::shortcuts);
    beginCapture(f, "commandHistory");
    f.open(SettingsPage::general);
    f.open(SettingsPage::shortcuts);
    // The running capture is not lost with the page: leaving for the general page and coming back
    // finds the row still recording.
    EXPECT_EQ(keyCap(f, "commandHistory"), "<recording>");
    f.restart();
    f.open(SettingsPage::shortcuts);
    EXPECT_EQ(keyCap(f, "commandHistory"), "Ctrl+Shift+H");
    // isVisibleTo() asks whether the label would show if the screen did, so the result does not
    // depend on the screen itself being shown.
    EXPECT_FALSE(f.find<QLabel>("settings.shortcut.feedback")->isVisibleTo(f.screen.get()));
}

}  // namespace
}  // namespace kestrix
