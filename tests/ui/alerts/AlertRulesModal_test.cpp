/*
 * Drives the alert rule sheet through its own widgets, looked up by object name, and checks both
 * what they show and the draft behind them in sheetState(). A test that opens the sheet first
 * builds a fixture from hosts and saved rules, then shows the sheet over fixture.state(); the
 * fixture is declared first, so it is destroyed last. Input arrives as clicks, key presses or menu
 * actions. Where a test acts on a widget directly, ShellBarsState::settle() runs before the
 * results that depend on it are read. The expected texts are Romanian literals, so a change of
 * wording fails here.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QHelpEvent>
#include <QMenu>
#include <QToolTip>
#include <QPlainTextEdit>

#include "ui/alerts/AlertRulesTestSupport.hpp"
#include "ui/alerts/AlertRulesControls.hpp"
#include "ui/widgets/KestrixPill.hpp"
#include "ui/widgets/KestrixSearchField.hpp"
#include "ui/widgets/KestrixToggle.hpp"

namespace kestrix {
namespace {

using namespace test;
using Scope = AlertRulesModalState::MonitoringScope;

// Matches on the shown text of an action, not on the option's value, and triggers the first exact
// match. ASSERT_NE leaves just this helper, so after a null menu the calling test still runs on; a
// title that is not in the menu is recorded as a failure and changes nothing.
void chooseMenuValue(AlertMenuField* menu, const QString& title) {
    ASSERT_NE(menu, nullptr);
    for (auto* action : menu->menu()->actions()) {
        if (action->text() == title) {
            // The return after the trigger also keeps the loop from touching the action list
            // again, in case the choice leads to the menu being refilled.
            action->trigger();
            ShellBarsState::settle();
            return;
        }
    }
    ADD_FAILURE() << "no item " << title.toStdString();
}

// A menu field too narrow for its label cuts it and shows it whole when hovered; a label that fits shows none.
TEST(AlertRulesModal, ACutMenuLabelShowsWholeWhenHovered) {
    const QString whole = QStringLiteral("produktions-datenbank-primär-frankfurt · PROD");
    AlertMenuField field;
    // The value is "db" and the label is the long text; the hover text has to be the label.
    field.setOptions({{"db", whole.toStdString()}}, "db", QStringLiteral("—"));
    // 140 pixels for 45 characters leaves about 3 pixels each, too little for the whole label.
    field.resize(140, AlertMenuField::fieldHeight);
    field.show();
    ShellBarsState::settle();
    EXPECT_EQ(field.hoverText(), whole);
    // A real tooltip event comes after the pointer has rested on the widget, so the test sends one
    // by hand. sendEvent() delivers it before returning, which is why the tooltip can be read on
    // the next line.
    QHelpEvent hover(QEvent::ToolTip, QPoint(10, 10), field.mapToGlobal(QPoint(10, 10)));
    QCoreApplication::sendEvent(&field, &hover);
    EXPECT_EQ(QToolTip::text(), whole);
    // The tooltip is shared by the whole application, so it is put away before the test goes on.
    QToolTip::hideText();
    field.resize(900, AlertMenuField::fieldHeight);
    // No settle() comes between the resize and this check: the hover text must follow the new
    // width at once.
    EXPECT_TRUE(field.hoverText().isEmpty());
}

// With no saved rule given, the sheet opens in create mode on a rule that is already complete: all
// servers, CPU above 85%, warning. That is why saving is possible before anything is typed.
TEST(AlertRulesModal, NewRuleOpensOnTheResourceDefaults) {
    const auto web = alertHost("web-1", "10.0.0.5");
    AlertRulesFixture fixture({web}, {});
    ShownAlertRulesSheet shown(fixture.state());
    EXPECT_EQ(shown.labelText("alertRules.title"), "Regula de alerta");
    EXPECT_EQ(shown.labelText("alertRules.enabledPill"), "ACTIVA");
    EXPECT_EQ(shown.labelText("alertRules.modePill"), "CREATE");
    EXPECT_EQ(shown.find<AlertMenuField>("alertRules.hostMenu")->shownTitle(), "Toate serverele");
    EXPECT_TRUE(shown.find<AlertOptionCard>("alertRules.scope.resources")->isSelected());
    EXPECT_TRUE(shown.find<AlertOptionCard>("alertRules.metric.cpu")->isSelected());
    EXPECT_TRUE(shown.find<AlertSelectionChip>("alertRules.preset.85")->isSelected());
    // The test card and the delete button exist but are hidden, so the checks ask for visibility
    // and not for a missing widget.
    EXPECT_FALSE(shown.find<QWidget>("alertRules.testCard")->isVisible());
    EXPECT_FALSE(shown.find("alertRules.delete")->isVisible());
    EXPECT_TRUE(shown.find("alertRules.save")->isEnabled());
    EXPECT_EQ(shown.find("alertRules.save")->text(), "💾 Salveaza regula");
    EXPECT_EQ(shown.labelText("alertRules.formula"), "Toate serverele · CPU % mai mare decât 85% → WARNING");
    shown.screenshot("resources");

    // A threshold that is not a whole number disables saving.
    auto* threshold = shown.find<QLineEdit>("alertRules.resources.threshold");
    // Selecting the text first makes the typed keys replace the 85 instead of adding to it.
    threshold->selectAll();
    QTest::keyClicks(threshold, "9 0");
    ShellBarsState::settle();
    EXPECT_FALSE(shown.find("alertRules.save")->isEnabled());
    // The chip follows the field's text: once that is no longer 85, the preset loses its
    // selection. The click on 95 below goes the other way, from chip to field, and makes the draft
    // valid again.
    EXPECT_FALSE(shown.find<AlertSelectionChip>("alertRules.preset.85")->isSelected());
    shown.click("alertRules.preset.95");
    EXPECT_EQ(threshold->text(), "95");
    EXPECT_TRUE(shown.find("alertRules.save")->isEnabled());

    // Pausing shows at once in the pill and the preview.
    shown.click("alertRules.toggle.isEnabled");
    EXPECT_EQ(shown.labelText("alertRules.enabledPill"), "PAUZATA");
    // The flag is read from the draft, with no save before it.
    EXPECT_FALSE(shown.sheet->sheetState().draft().isEnabled);
}

// One sheet goes through the scopes in turn and its draft is carried along, so the steps depend on
// their order. The name typed for the custom service, for instance, is still there when the script
// modes are checked.
TEST(AlertRulesModal, EachScopeShowsItsSection) {
    const auto web = alertHost("web-1", "10.0.0.5");
    AlertRulesFixture fixture({web}, {});
    ShownAlertRulesSheet shown(fixture.state());

    shown.click("alertRules.scope.hostState");
    // Choosing the scope is enough to change the metric; no signal has been picked yet.
    EXPECT_EQ(shown.sheet->sheetState().draft().metricID, "reachability");
    EXPECT_EQ(shown.labelText("alertRules.hostState.thresholdTitle"), "Stare host");
    EXPECT_EQ(shown.find<AlertMenuField>("alertRules.hostState.reachabilityThreshold")->menu()->actions().size(), 5);
    shown.screenshot("hostState-reachability");
    // The signal decides how the threshold is entered: reachability offers a menu of states, "Last
    // update" a text field in seconds. The title, the visible field and the wording of the formula
    // must all change with it.
    chooseMenuValue(shown.find<AlertMenuField>("alertRules.hostState.signal"), "Last update");
    EXPECT_EQ(shown.labelText("alertRules.hostState.thresholdTitle"), "Prag (sec)");
    EXPECT_TRUE(shown.find<QLineEdit>("alertRules.hostState.freshnessThreshold")->isVisible());
    EXPECT_EQ(shown.labelText("alertRules.formula"), "Toate serverele · Last update mai vechi decât 60s → WARNING");
    shown.screenshot("hostState-freshness");

    shown.click("alertRules.scope.commonServices");
    EXPECT_EQ(shown.labelText("alertRules.commonServices.thresholdTitle"), "Stare serviciu");
    shown.screenshot("commonServices", shown.find<QWidget>("alertRules.serviceSearch"));

    shown.click("alertRules.scope.customService");
    EXPECT_TRUE(shown.find<QWidget>("alertRules.testCard")->isVisible());
    EXPECT_FALSE(shown.find("alertRules.save")->isEnabled()) << "a custom monitor needs a name";
    auto* name = shown.find<QLineEdit>("alertRules.customName");
    QTest::keyClicks(name, "billing-worker");
    ShellBarsState::settle();
    // The metric ID is built from the typed name: "billing-worker" gives
    // "service:custom:billing-worker".
    EXPECT_EQ(shown.sheet->sheetState().draft().metricID, "service:custom:billing-worker");
    EXPECT_EQ(shown.labelText("alertRules.custom.thresholdTitle"), "Stare asteptata");
    EXPECT_TRUE(shown.find("alertRules.save")->isEnabled());
    shown.screenshot("customService-service", shown.find<QWidget>("alertRules.customName"));

    shown.click("alertRules.mode.bash");
    auto* script = shown.find<QPlainTextEdit>("alertRules.script");
    EXPECT_TRUE(script->isVisible());
    EXPECT_FALSE(shown.find("alertRules.save")->isEnabled()) << "a script check needs a script";
    // The template chips share one object name, so they are collected as a list. The count is
    // asserted because the list is indexed right after.
    auto templates = shown.sheet->findChildren<AlertSelectionChip*>("alertRules.template");
    ASSERT_EQ(templates.size(), 2);
    templates[0]->click();
    ShellBarsState::settle();
    // Chips and template texts are paired by position: the first chip must insert entry 0 of the
    // bash templates.
    EXPECT_EQ(script->toPlainText().toStdString(),
              AlertRulesTexts::customScriptTemplates(AlertRulesModalState::CustomMonitorMode::bash)[0].text);
    // The script was the last thing missing, since the name from the service mode still counts.
    EXPECT_TRUE(shown.find("alertRules.save")->isEnabled());
    EXPECT_EQ(shown.labelText("alertRules.custom.thresholdTitle"), "Rezultat script");
    shown.screenshot("customService-bash", script);

    shown.click("alertRules.mode.python");
    EXPECT_EQ(script->toPlainText().toStdString(),
              AlertRulesTexts::customScriptTemplates(AlertRulesModalState::CustomMonitorMode::bash)[0].text)
        << "switching the language keeps the script";
    // The expected-state button and the threshold menu set the same value, so a click on one must
    // show in the other.
    shown.click("alertRules.expected.degraded");
    EXPECT_EQ(shown.find<AlertMenuField>("alertRules.custom.serviceThreshold")->shownTitle(), "degraded");
    shown.screenshot("customService-python", shown.find<QWidget>("alertRules.test.run"));
}

// A service name reaches systemctl, service and pgrep on the hosts: one no unit may carry is refused where
// it is typed, with the reason under the field.
TEST(AlertRulesModal, AServiceNameNoUnitMayCarryCannotBeSaved) {
    const auto web = alertHost("web-1", "10.0.0.5");
    AlertRulesFixture fixture({web}, {});
    ShownAlertRulesSheet shown(fixture.state());
    shown.click("alertRules.scope.customService");
    auto* name = shown.find<QLineEdit>("alertRules.customName");
    auto* problem = shown.find<QLabel>("alertRules.customNameProblem");
    struct Case {
        const char* typed;
        bool accepted;
    };
    // The refused names have a leading dash, which a command could read as an option, a space, or
    // a semicolon, which a shell takes as the end of a command. The accepted one shows that "@"
    // and "." within a name are allowed.
    for (const auto& c : {Case{"-Hattacker.invalid", false}, Case{"Billing Worker", false}, Case{"nginx;reboot", false},
                          Case{"getty@tty1.service", true}}) {
        // Adds the typed name to a failure message, as the checks below are the same for all
        // cases.
        SCOPED_TRACE(c.typed);
        name->selectAll();
        QTest::keyClicks(name, QString::fromUtf8(c.typed));
        ShellBarsState::settle();
        EXPECT_EQ(shown.find("alertRules.save")->isEnabled(), c.accepted);
        // The reason under the field and the save button must disagree: one is there exactly when
        // the other is not available.
        EXPECT_EQ(problem->isVisible(), !c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(problem->text().toStdString(), invalidServiceNameMessage);
            shown.screenshot("customService-invalidName", name->parentWidget());
        }
    }
    // A script check's name is only a label.
    shown.click("alertRules.mode.bash");
    name->selectAll();
    QTest::keyClicks(name, "db check");
    ShellBarsState::settle();
    // "db check" has a space, just like the refused "Billing Worker", yet in bash mode no problem
    // is shown.
    EXPECT_FALSE(problem->isVisible());
}

// The remediation toggle shows the exact commands it would run before it can be switched on.
TEST(AlertRulesModal, TheRemediationToggleShowsWhatItWillRun) {
    const auto web = alertHost("web-1", "10.0.0.5");
    AlertRulesFixture fixture({web}, {});
    ShownAlertRulesSheet shown(fixture.state());
    auto* toggle = shown.find<KestrixToggle>("alertRules.toggle.autoExecRemediation");
    auto* heading = shown.find<QLabel>("alertRules.remediationCommands.heading");
    auto* list = shown.find<QLabel>("alertRules.remediationCommands.list");
    // The sheet opens on a CPU rule, which has no commands: the heading says so, the list is
    // hidden and the toggle is locked.
    EXPECT_EQ(heading->text(), "Nu există o remediere automată pentru acest monitor.");
    EXPECT_FALSE(list->isVisible());
    EXPECT_FALSE(toggle->isEnabled()) << "a CPU rule restarts nothing";

    shown.click("alertRules.scope.commonServices");
    shown.click("alertRules.service.service:nginx");
    EXPECT_EQ(heading->text(), "Pe host rulează, în ordine, până reușește una:");
    // The order matters because the first command that succeeds ends the sequence: systemctl comes
    // before service, and each is tried plainly before it is tried through sudo. With -n sudo
    // fails instead of waiting for a password, and "--" ends the options, so what follows is read
    // as a name.
    EXPECT_EQ(list->text(), "systemctl restart -- 'nginx'\nsudo -n systemctl restart -- 'nginx'\n"
                            "service 'nginx' restart\nsudo -n service 'nginx' restart");
    EXPECT_TRUE(list->isVisible());
    EXPECT_TRUE(toggle->isEnabled());
    shown.screenshot("remediation-nginx", list->parentWidget());
    toggle->click();
    ShellBarsState::settle();
    EXPECT_TRUE(shown.sheet->sheetState().draft().autoExecRemediation);

    shown.click("alertRules.scope.customService");
    // Remediation is still switched on from the nginx step while the monitor changes; the commands
    // must follow the new name.
    QTest::keyClicks(shown.find<QLineEdit>("alertRules.customName"), "billing-worker");
    ShellBarsState::settle();
    EXPECT_TRUE(list->text().startsWith("systemctl restart -- 'billing-worker'\n")) << list->text().toStdString();
    // Switched on, it can always be switched off again.
    shown.click("alertRules.scope.resources");
    // The CPU rule again has no commands, but the toggle stays usable while it is on. Once
    // switched off it locks, as it was when the sheet opened.
    EXPECT_TRUE(toggle->isEnabled());
    toggle->click();
    ShellBarsState::settle();
    EXPECT_FALSE(toggle->isEnabled());
}

TEST(AlertRulesModal, HostSearchKeepsTheChosenHostShown) {
    const auto web = alertHost("web-1", "10.0.0.5");
    const auto db = alertHost("db-1", "10.0.0.6");
    AlertRulesFixture fixture({web, db}, {});
    ShownAlertRulesSheet shown(fixture.state());
    // The menu is searched by label, so the label is taken from the sheet's own options. The check
    // below confirms that index 1 is db-1.
    chooseMenuValue(shown.find<AlertMenuField>("alertRules.hostMenu"),
                    QString::fromStdString(shown.sheet->sheetState().hostOptions()[1].label));
    EXPECT_EQ(shown.sheet->sheetState().draft().hostKey, db.id.uuidString());
    auto* search = shown.find<KestrixSearchField>("alertRules.hostSearch");
    search->setText("web");
    ShellBarsState::settle();
    auto* menu = shown.find<AlertMenuField>("alertRules.hostMenu");
    ASSERT_EQ(menu->options().size(), 1u);
    EXPECT_EQ(menu->options()[0].value, web.id.uuidString());
    // The filter narrows what the menu offers, not what is chosen: db-1 is no longer among the
    // options, yet it stays in the title and in the draft.
    EXPECT_TRUE(menu->shownTitle().startsWith("db-1 · ")) << menu->shownTitle().toStdString();
    EXPECT_EQ(shown.sheet->sheetState().draft().hostKey, db.id.uuidString());
    search->setText("nothing");
    ShellBarsState::settle();
    // A search without a match leaves nothing to choose, so the menu is disabled.
    EXPECT_FALSE(menu->isEnabled());
}

}  // namespace
}  // namespace kestrix
