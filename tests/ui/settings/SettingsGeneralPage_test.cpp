#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "SettingsTestState.hpp"
#include "ui/settings/SettingsBuildingBlocks.hpp"
#include "ui/widgets/KestrixToggle.hpp"

namespace kestrix {
namespace {

using test::SettingsFixture;

// A typed value, what the setter keeps and the settings file then holds; the field shows the kept value
// again after a restart.
struct FieldCase {
    const char* field;
    const char* typed;
    const char* key;
    double expected;
};

TEST(SettingsGeneralPage, TypedNumbersAreLimitedStoredAndSurviveARestart) {
    const FieldCase cases[] = {
        {"settings.terminalFontSize", "25", "terminal.fontSize", 20},
        {"settings.terminalFontSize", "9", "terminal.fontSize", 10},
        {"settings.terminalFontSize", "13.5", "terminal.fontSize", 13.5},
        {"settings.terminalLineHeight", "0.5", "terminal.lineHeightMultiplier", 1},
        {"settings.terminalLineHeight", "3", "terminal.lineHeightMultiplier", 2.2},
        {"settings.terminalScrollback", "100", "terminal.scrollbackLines", 500},
        {"settings.terminalScrollback", "50000", "terminal.scrollbackLines", 20000},
        {"settings.sshTimeout", "0", "ssh.operationTimeoutSeconds", 1},
        {"settings.sshKeepalive", "-5", "ssh.keepaliveIntervalSeconds", 0},
        {"settings.sshRetryAttempts", "9", "ssh.autoReconnectAttempts", 5},
        {"settings.sshRetryAttempts", "0", "ssh.autoReconnectAttempts", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " <- " + c.typed);
        SettingsFixture f;
        f.typeInto(c.field, c.typed);
        EXPECT_DOUBLE_EQ(f.storedNumber(c.key), c.expected);
        const auto shown = f.find<QLineEdit>(c.field)->text();
        f.restart();
        EXPECT_EQ(f.find<QLineEdit>(c.field)->text(), shown);
        EXPECT_DOUBLE_EQ(f.find<QLineEdit>(c.field)->text().toDouble(), c.expected);
    }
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
        EXPECT_EQ(lines.size() > 1 ? lines[1].toStdString() : std::string(), step.note);
        if (std::string(step.typed) == "150000") f.shoot("general-scrollback-kept");
    }
}

TEST(SettingsGeneralPage, NumberFieldsCommitOnlyWhenEditingFinishes) {
    SettingsFixture f;
    auto* field = f.find<QLineEdit>("settings.sshTimeout");
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, "4");
    f.settle();
    // "4" on the way to "45" is neither stored nor written.
    EXPECT_EQ(f.state->preferences().sshOperationTimeoutSeconds, 15);
    EXPECT_EQ(f.storedText("ssh.operationTimeoutSeconds"), "<absent>");
    QTest::keyClicks(field, "5");
    f.state->setTerminalFontSize(14);  // a refresh while typing keeps the typed text
    f.settle();
    EXPECT_EQ(field->text(), "45");
    // Losing the focus commits, as Return does.
    f.find<QLineEdit>("settings.sshKeepalive")->setFocus();
    f.settle();
    EXPECT_EQ(f.state->preferences().sshOperationTimeoutSeconds, 45);
    EXPECT_DOUBLE_EQ(f.storedNumber("ssh.operationTimeoutSeconds"), 45);
}

TEST(SettingsGeneralPage, UnreadableOrUnchangedTextWritesNothing) {
    SettingsFixture f;
    f.typeInto("settings.terminalScrollback", "lots");
    EXPECT_EQ(f.state->preferences().terminalScrollbackLines, 10000);
    EXPECT_EQ(f.find<QLineEdit>("settings.terminalScrollback")->text(), "10000");
    f.typeInto("settings.terminalFontSize", "12.5");
    EXPECT_EQ(f.storedText("terminal.fontSize"), "<absent>");
}

TEST(SettingsGeneralPage, AutoReconnectSwitchDimsTheRetryFieldAndIsStored) {
    SettingsFixture f;
    auto* chip = qobject_cast<SettingsFieldChip*>(f.find<QLineEdit>("settings.sshRetryAttempts")->parentWidget());
    ASSERT_TRUE(chip);
    EXPECT_TRUE(chip->fieldEnabled());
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
    EXPECT_FALSE(f.find<QLineEdit>("settings.sshRetryAttempts")->isEnabled());
}

// A menu label too long for its picker is cut and shown whole when hovered; a label that fits shows none.
TEST(SettingsGeneralPage, ACutMenuLabelShowsWholeWhenHovered) {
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
    EXPECT_EQ(transport->currentItems().front().title, "✓ Auto");
    EXPECT_TRUE(transport->choose("Kestrix custom"));
    f.settle();
    EXPECT_EQ(transport->label(), "Kestrix custom");
    EXPECT_EQ(f.storedText("ssh.transportPreference"), "custom");

    auto* semantic = f.find<SettingsMenuPicker>("settings.semanticColors");
    EXPECT_EQ(semantic->label(), "Rich");
    EXPECT_TRUE(semantic->choose("Minimal"));
    f.settle();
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
