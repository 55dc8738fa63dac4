/*
 * Drives the general settings page through a SettingsFixture: text is typed, switches are clicked
 * and menu entries chosen, and the effect is read back from the widgets, from the preferences in
 * f.state or from the stored file. Where a value has to last, restart() follows and the widgets
 * are looked up anew. Number fields refuse a value outside their range and keep the old one,
 * except the scrollback field, which moves it to the nearer limit. The hover test alone does
 * without a fixture and builds its picker directly.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "SettingsTestState.hpp"
#include "ui/settings/SettingsBuildingBlocks.hpp"
#include "ui/widgets/KestrixToggle.hpp"

namespace kestrix {
namespace {

using test::SettingsFixture;

// A typed value inside the field's range is stored as typed and shown again after a restart; one outside it,
// or a text that is no number, stores nothing, and the row says what it kept.
struct FieldCase {
    const char* field;
    const char* typed;
    // The path below "app.preferences.": storedNumber() takes it as it stands, while contains()
    // needs the prefix put in front.
    const char* key;
    std::optional<double> stored;  // none: nothing is stored
    const char* note;              // "%1": the value shown before; empty for none
};

// Climbs from the widget itself through its parents until it meets a row. Without an enclosing row
// the loop ends on null and the cast returns null, which callers here dereference unchecked, so
// pass only widgets that sit in a row.
SettingsRow* rowOf(QWidget* widget) {
    while (widget && !qobject_cast<SettingsRow*>(widget)) widget = widget->parentWidget();
    return qobject_cast<SettingsRow*>(widget);
}

TEST(SettingsGeneralPage, TypedNumbersInRangeAreStoredAndOthersAreKeptWithAWord) {
    // The scrollback cases differ from the rest: 100 is stored as 500 and 50000 as 20000, with no
    // note on the row, because that field tells of the change in its subtitle. Limits are part of
    // the range, as the keepalive shows: 0 is stored and -1 is refused with 0 named as the
    // minimum.
    const FieldCase cases[] = {
        {"settings.terminalFontSize", "13.5", "terminal.fontSize", 13.5, ""},
        {"settings.terminalFontSize", "25", "terminal.fontSize", std::nullopt,
         "25 e în afara intervalului 10.0–20.0: se păstrează %1"},
        {"settings.terminalFontSize", "9", "terminal.fontSize", std::nullopt,
         "9 e în afara intervalului 10.0–20.0: se păstrează %1"},
        {"settings.terminalFontSize", "abc", "terminal.fontSize", std::nullopt, "„abc” nu e un număr: se păstrează %1"},
        {"settings.terminalLineHeight", "1.8", "terminal.lineHeightMultiplier", 1.8, ""},
        {"settings.terminalLineHeight", "25341", "terminal.lineHeightMultiplier", std::nullopt,
         "25341 e în afara intervalului 1.00–2.20: se păstrează %1"},
        {"settings.terminalLineHeight", "0.5", "terminal.lineHeightMultiplier", std::nullopt,
         "0.5 e în afara intervalului 1.00–2.20: se păstrează %1"},
        {"settings.terminalScrollback", "100", "terminal.scrollbackLines", 500, ""},
        {"settings.terminalScrollback", "50000", "terminal.scrollbackLines", 20000, ""},
        {"settings.sshTimeout", "40", "ssh.operationTimeoutSeconds", 40, ""},
        {"settings.sshTimeout", "0", "ssh.operationTimeoutSeconds", std::nullopt, "0 e sub minimul de 1: se păstrează %1"},
        {"settings.sshKeepalive", "-1", "ssh.keepaliveIntervalSeconds", std::nullopt,
         "-1 e sub minimul de 0: se păstrează %1"},
        {"settings.sshKeepalive", "0", "ssh.keepaliveIntervalSeconds", 0, ""},
        {"settings.sshRetryAttempts", "999", "ssh.autoReconnectAttempts", std::nullopt,
         "999 e în afara intervalului 1–5: se păstrează %1"},
        {"settings.sshRetryAttempts", "0", "ssh.autoReconnectAttempts", std::nullopt,
         "0 e în afara intervalului 1–5: se păstrează %1"},
        {"settings.sshRetryAttempts", "4", "ssh.autoReconnectAttempts", 4, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " <- " + c.typed);
        // A new fixture for each case, since the file must start without the key: with 13.5 still
        // stored from the first case, contains() would be true for the refused 25.
        SettingsFixture f;
        auto* field = f.find<QLineEdit>(c.field);
        // Must be read before typing: it is both the text a refused field returns to and the value
        // that fills "%1" in the expected note.
        const auto before = field->text();
        f.typeInto(c.field, QString::fromUtf8(c.typed));
        EXPECT_EQ(f.file()->contains("app.preferences." + std::string(c.key)), c.stored.has_value());
        // An empty optional must not be dereferenced, and a refused case has no number in the file
        // to compare.
        if (c.stored) {
            EXPECT_DOUBLE_EQ(f.storedNumber(c.key), *c.stored);
        }
        EXPECT_EQ(field->text(), c.stored ? field->text() : before) << "a refused value shows what was kept";
        // In a case without a note arg() finds no "%1" to replace, so the expected text stays
        // empty and the row must have no note either.
        EXPECT_EQ(rowOf(field)->note(), QString::fromUtf8(c.note).arg(before));
        // The string_view makes this compare characters; two plain const char pointers would be
        // compared by address.
        if (std::string_view(c.typed) == "25341") f.shoot("general-line-height-kept");
        const auto shown = field->text();
        f.restart();
        // The field is looked up again because the earlier pointer belongs to the screen from
        // before the restart.
        EXPECT_EQ(f.find<QLineEdit>(c.field)->text(), shown);
        if (c.stored) {
            EXPECT_DOUBLE_EQ(f.find<QLineEdit>(c.field)->text().toDouble(), *c.stored);
        }
    }
}

// A value typed in range after a refused one is stored and takes the note away.
TEST(SettingsGeneralPage, AValueInRangeAfterARefusedOneClearsTheNote) {
    SettingsFixture f;
    auto* field = f.find<QLineEdit>("settings.sshRetryAttempts");
    f.typeInto("settings.sshRetryAttempts", "999");
    EXPECT_FALSE(rowOf(field)->note().isEmpty());
    // The label has to remain a child of the row even while there is no note, because the result
    // of findChild() is dereferenced here and again after the note is gone; only its visibility
    // changes.
    EXPECT_TRUE(rowOf(field)->findChild<QLabel*>("settings.row.note")->isVisible());
    f.typeInto("settings.sshRetryAttempts", "4");
    EXPECT_TRUE(rowOf(field)->note().isEmpty());
    EXPECT_FALSE(rowOf(field)->findChild<QLabel*>("settings.row.note")->isVisible());
    EXPECT_DOUBLE_EQ(f.storedNumber("ssh.autoReconnectAttempts"), 4);
}

// The scrollback field says which range it keeps, and a number typed outside it says what was kept instead,
// also when that is the value already stored.
TEST(SettingsGeneralPage, TheScrollbackFieldShowsItsRangeAndWhatItKeeps) {
    SettingsFixture f;
    auto* row = f.find<SettingsRow>("settings.terminalScrollbackRow");
    EXPECT_EQ(row->subtitle(), "Linii de history păstrate · Între 500 și 20000 de linii");
    struct Step {
        const char* typed;
        int kept;
        const char* note;  // the second line of the subtitle; empty for none
    };
    // The steps share one fixture, so their order matters. 200000 stores 20000; 150000 then ends
    // at the same 20000, so nothing changes in the preferences and the message must still appear.
    // 5000 is in range and clears it, and 100 brings it back with the lower limit.
    const Step steps[] = {
        {"200000", 20000, "200000 e în afara intervalului: se păstrează 20000"},
        {"150000", 20000, "150000 e în afara intervalului: se păstrează 20000"},
        {"5000", 5000, ""},
        {"100", 500, "100 e în afara intervalului: se păstrează 500"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.typed);
        f.typeInto("settings.terminalScrollback", step.typed);
        EXPECT_EQ(f.state->preferences().terminalScrollbackLines, step.kept);
        EXPECT_EQ(f.find<QLineEdit>("settings.terminalScrollback")->text().toInt(), step.kept);
        const auto lines = row->subtitle().split('\n');
        EXPECT_EQ(lines.front(), "Linii de history păstrate · Între 500 și 20000 de linii");
        // A subtitle without a message splits into a single line, so the size is checked before
        // the second is read. For 5000 there is no second line and the empty string is compared
        // with the empty note.
        EXPECT_EQ(lines.size() > 1 ? lines[1].toStdString() : std::string(), step.note);
        if (std::string(step.typed) == "150000") f.shoot("general-scrollback-kept");
    }
}

TEST(SettingsGeneralPage, NumberFieldsCommitOnlyWhenEditingFinishes) {
    SettingsFixture f;
    auto* field = f.find<QLineEdit>("settings.sshTimeout");
    field->setFocus();
    // Selecting the old text lets the first key replace it; otherwise the digits would be added to
    // the 15 already there.
    field->selectAll();
    QTest::keyClicks(field, "4");
    f.settle();
    // "4" on the way to "45" is neither stored nor written.
    EXPECT_EQ(f.state->preferences().sshOperationTimeoutSeconds, 15);
    // storedText() answers "<absent>" when the file has no value under the key, so this tells
    // "never written" apart from "written with the old value".
    EXPECT_EQ(f.storedText("ssh.operationTimeoutSeconds"), "<absent>");
    QTest::keyClicks(field, "5");
    f.state->setTerminalFontSize(14);  // a refresh while typing keeps the typed text
    f.settle();
    EXPECT_EQ(field->text(), "45");
    // Losing the focus commits, as Return does.
    f.find<QLineEdit>("settings.sshKeepalive")->setFocus();
    f.settle();
    // Both digits arrive as one value: the preference goes from 15 straight to 45, and 4 is never
    // seen in it.
    EXPECT_EQ(f.state->preferences().sshOperationTimeoutSeconds, 45);
    EXPECT_DOUBLE_EQ(f.storedNumber("ssh.operationTimeoutSeconds"), 45);
}

TEST(SettingsGeneralPage, UnreadableOrUnchangedTextWritesNothing) {
    SettingsFixture f;
    f.typeInto("settings.terminalScrollback", "lots");
    // Text that is no number is refused even by the scrollback field, which would have clamped a
    // number: the 10000 in effect stays and is shown again.
    EXPECT_EQ(f.state->preferences().terminalScrollbackLines, 10000);
    EXPECT_EQ(f.find<QLineEdit>("settings.terminalScrollback")->text(), "10000");
    // 12.5 is the size already in effect. Typing it again must leave the file without the key, so
    // a value that was never changed is not written down.
    f.typeInto("settings.terminalFontSize", "12.5");
    EXPECT_EQ(f.storedText("terminal.fontSize"), "<absent>");
}

TEST(SettingsGeneralPage, AutoReconnectSwitchDimsTheRetryFieldAndIsStored) {
    SettingsFixture f;
    // The chip is the direct parent of the line edit. If a container came between them the cast
    // would give null, and the assertion ends the test before chip is dereferenced.
    auto* chip = qobject_cast<SettingsFieldChip*>(f.find<QLineEdit>("settings.sshRetryAttempts")->parentWidget());
    ASSERT_TRUE(chip);
    EXPECT_TRUE(chip->fieldEnabled());
    // The switch starts on, so one click turns it off; mouseClick() without a position hits the
    // centre of the widget.
    QTest::mouseClick(f.find<KestrixToggle>("settings.sshAutoReconnect"), Qt::LeftButton);
    f.settle();
    EXPECT_FALSE(f.state->preferences().sshAutoReconnectEnabled);
    EXPECT_FALSE(f.storedBool("ssh.autoReconnectEnabled"));
    EXPECT_FALSE(chip->fieldEnabled());
    EXPECT_DOUBLE_EQ(chip->chipOpacity(), 0.62);
    f.shoot("general-reconnect-off");
    QTest::mouseClick(f.find<KestrixToggle>("settings.sshAgent"), Qt::LeftButton);
    f.settle();
    EXPECT_FALSE(f.storedBool("ssh.agentEnabled"));
    f.restart();
    EXPECT_FALSE(f.find<KestrixToggle>("settings.sshAutoReconnect")->isChecked());
    EXPECT_FALSE(f.find<KestrixToggle>("settings.sshAgent")->isChecked());
    // Asked of the line edit found after the restart, as chip points into the earlier screen. The
    // stored switch alone must disable the new field, without a click.
    EXPECT_FALSE(f.find<QLineEdit>("settings.sshRetryAttempts")->isEnabled());
}

// A menu label too long for its picker is cut and shown whole when hovered; a label that fits shows none.
TEST(SettingsGeneralPage, ACutMenuLabelShowsWholeWhenHovered) {
    // The picker gets no items, because the hover text depends on the label set below and not on a
    // choice from the menu.
    SettingsMenuPicker picker(110, [] { return std::vector<SettingsMenuPicker::Item>{}; });
    picker.setLabel(QStringLiteral("Standardmäßig die eingebaute Bibliothek"));
    EXPECT_EQ(picker.hoverText(), QStringLiteral("Standardmäßig die eingebaute Bibliothek"));
    picker.setLabel(QStringLiteral("Auto"));
    EXPECT_TRUE(picker.hoverText().isEmpty());
}

TEST(SettingsGeneralPage, MenusMarkTheCurrentChoiceAndStoreTheNewOne) {
    SettingsFixture f;
    auto* transport = f.find<SettingsMenuPicker>("settings.sshTransport");
    EXPECT_EQ(transport->label(), "Auto");
    // The check mark belongs to the title in the open menu only; label() and the argument of
    // choose() go without it.
    EXPECT_EQ(transport->currentItems().front().title, "✓ Auto");
    EXPECT_TRUE(transport->choose("Kestrix custom"));
    f.settle();
    EXPECT_EQ(transport->label(), "Kestrix custom");
    // The file holds a token, not the menu title: "Kestrix custom" is stored as "custom", and
    // "Minimal" further down as "minimal". Changing a title must leave the token alone, or stored
    // choices would no longer match.
    EXPECT_EQ(f.storedText("ssh.transportPreference"), "custom");

    auto* semantic = f.find<SettingsMenuPicker>("settings.semanticColors");
    EXPECT_EQ(semantic->label(), "Rich");
    EXPECT_TRUE(semantic->choose("Minimal"));
    f.settle();
    // The rows share this object name, so all subtitles on the page are collected and one of them
    // has to carry the text for the new choice.
    const auto subtitles = f.screen->pageView()->findChildren<QLabel*>("settings.row.subtitle");
    EXPECT_TRUE(std::any_of(subtitles.begin(), subtitles.end(),
                            [](QLabel* label) { return label->text() == "Doar stări și erori"; }));
    EXPECT_EQ(f.storedText("terminal.semanticColorMode"), "minimal");
    f.restart();
    EXPECT_EQ(f.find<SettingsMenuPicker>("settings.semanticColors")->label(), "Minimal");
    EXPECT_EQ(f.find<SettingsMenuPicker>("settings.sshTransport")->label(), "Kestrix custom");
}

}  // namespace
}  // namespace kestrix
