/*
 * Runs the alert rule editor and the alert toast inside the whole shell, with AppState in control.
 * Calls such as openAlertRuleEditor() and flashDashboardToast() change the state, settle() lets
 * the shell catch up, and the widgets are then looked up by name; a null result means that the
 * sheet or toast is closed. Saving and deleting are checked in dashboardAlertRules(), not in the
 * sheet. The toast's choice of text is tested first as plain functions over a table, then in the
 * shown widget. ShownShell refers to the fixture's state, so the fixture has to be declared before
 * it.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>

#include "ui/alerts/AlertRulesControls.hpp"
#include "ui/alerts/AlertRulesTestSupport.hpp"
#include "ui/alerts/AlertToastView.hpp"
#include "ui/alerts/AlertToastViewState.hpp"
#include "ui/shell/AppShellView.hpp"
#include "ui/shell/StandardShellParts.hpp"

namespace kestrix {
namespace {

using test::ShellBarsState;

// Fills in what the tests compare and leaves the other fields, such as hostID, at their defaults.
// The id is random, so two rules with the same metric still count as different; the creation date
// is passed in so that a test can check that it survives an update.
DashboardAlertRule savedRule(std::string metricID, std::string title, DashboardRuleMetricKind kind,
                             std::string threshold, double createdAt) {
    DashboardAlertRule rule;
    rule.id = UUID::random();
    rule.metric = {std::move(metricID), std::move(title), kind};
    rule.thresholdValue = std::move(threshold);
    rule.createdAt = Date{createdAt};
    return rule;
}

// The window's shell with its standard parts, as the application builds it.
struct ShownShell {
    explicit ShownShell(AppState& state) : state(state) {
        // Set before the shell is built, so that settle() ends in the final state and the checks
        // on closed widgets and on geometry do not meet a running animation.
        KestrixTheme::setAnimationsEnabled(false);
        shell = std::make_unique<AppShellView>(state, standardShellParts());
        // A fixed size gives the toast's corner position something definite to be measured
        // against.
        shell->resize(1280, 900);
        shell->show();
        ShellBarsState::settle();
    }
    // Searches again on each call instead of keeping a pointer, so it gives null once the sheet is
    // gone.
    AlertRulesModal* sheet() const { return shell->findChild<AlertRulesModal*>("alertRules"); }
    template <typename W = QAbstractButton>
    W* find(const QString& name) const {
        // findChild() gives null both when the name is missing and when the widget has another
        // type. Without a template argument it looks for a button, so labels, fields and menus
        // need their type named.
        return shell->findChild<W*>(name);
    }

    // Not owned: the state has to live longer than the shell built on it.
    AppState& state;
    std::unique_ptr<AppShellView> shell;
};

// Follows one list of rules through create, edit, delete and cancel. The later indexes rest on the
// earlier steps: it starts as cpu, disk and becomes ram, cpu, disk after the first save.
TEST(AlertRulesShell, TheEditorOpensSavesAndDeletesThroughTheState) {
    const auto web = test::alertHost("web-1", "10.0.0.5");
    auto cpu = savedRule("cpu", "CPU %", DashboardRuleMetricKind::resource, "80", 1000);
    auto disk = savedRule("disk", "Disk %", DashboardRuleMetricKind::resource, "90", 2000);
    test::AlertRulesFixture fixture({web}, {cpu, disk});
    auto& state = fixture.state();
    ShownShell shown(state);
    // The sheet is not merely hidden at the start; it does not exist until the editor is opened.
    EXPECT_FALSE(shown.sheet());

    // A new rule for a host starts on that host.
    state.openAlertRuleEditor(std::nullopt, web.id);
    ShellBarsState::settle();
    ASSERT_TRUE(shown.sheet());
    EXPECT_EQ(shown.sheet()->sheetState().draft().hostKey, web.id.uuidString());
    EXPECT_TRUE(shown.find<AlertMenuField>("alertRules.hostMenu")->shownTitle().startsWith("web-1 · "));
    shown.find("alertRules.metric.ram")->click();
    ShellBarsState::settle();
    shown.find("alertRules.save")->click();
    ShellBarsState::settle();
    // Saving must both clear the flag in the state and remove the sheet.
    EXPECT_FALSE(state.viewFlags().isAlertRulesOpen);
    EXPECT_FALSE(shown.sheet());
    ASSERT_EQ(state.dashboardAlertRules().size(), 3u);
    // A new rule goes to the front of the list, which moves cpu to index 1 and disk to index 2.
    EXPECT_EQ(state.dashboardAlertRules()[0].metric.id, "ram");
    EXPECT_EQ(state.dashboardAlertRules()[0].hostID, web.id);

    // Editing a saved rule, then opening another one while the sheet stays: the draft reloads.
    state.openAlertRuleEditor(disk.id, std::nullopt);
    ShellBarsState::settle();
    ASSERT_TRUE(shown.sheet());
    EXPECT_EQ(shown.find<QLabel>("alertRules.title")->text(), "Editeaza regula de alerta");
    EXPECT_EQ(shown.find<QLabel>("alertRules.modePill")->text(), "EDIT");
    EXPECT_TRUE(shown.find("alertRules.delete")->isVisible());
    EXPECT_EQ(shown.find("alertRules.save")->text(), "💾 Actualizeaza regula");
    EXPECT_EQ(shown.find<QLineEdit>("alertRules.resources.threshold")->text(), "90");
    state.openAlertRuleEditor(cpu.id, std::nullopt);
    ShellBarsState::settle();
    // The sheet was not closed in between, so both the rule id and the threshold field must change
    // from disk's values to cpu's, here from 90 to 80.
    EXPECT_EQ(shown.sheet()->sheetState().draft().existingRuleID, cpu.id);
    EXPECT_EQ(shown.find<QLineEdit>("alertRules.resources.threshold")->text(), "80");
    test::saveScreenshot(*shown.sheet(), "alertRules-edit");

    // Update keeps place, id and creation date; delete removes it; both close the sheet.
    auto* threshold = shown.find<QLineEdit>("alertRules.resources.threshold");
    threshold->selectAll();
    QTest::keyClicks(threshold, "75");
    ShellBarsState::settle();
    shown.find("alertRules.save")->click();
    ShellBarsState::settle();
    ASSERT_EQ(state.dashboardAlertRules().size(), 3u);
    // Index 1 is where cpu stood before the update, behind the new ram rule. An update that
    // removed the rule and added it again at the front would fail here.
    EXPECT_EQ(state.dashboardAlertRules()[1].id, cpu.id);
    EXPECT_EQ(state.dashboardAlertRules()[1].thresholdValue, "75");
    EXPECT_EQ(state.dashboardAlertRules()[1].createdAt, Date{1000});
    state.openAlertRuleEditor(disk.id, std::nullopt);
    ShellBarsState::settle();
    shown.find("alertRules.delete")->click();
    ShellBarsState::settle();
    EXPECT_FALSE(shown.sheet());
    ASSERT_EQ(state.dashboardAlertRules().size(), 2u);
    // Disk was last of three. Had ram or cpu been removed instead, disk would now stand at index
    // 1, so this one check shows that the right rule is gone.
    EXPECT_NE(state.dashboardAlertRules()[1].id, disk.id);

    // Cancel and the close button write nothing.
    state.openAlertRuleEditor(std::nullopt, std::nullopt);
    ShellBarsState::settle();
    // The draft is changed before closing, so a close that saved it would show up as a third rule.
    shown.find("alertRules.metric.disk")->click();
    shown.find("alertRules.close")->click();
    ShellBarsState::settle();
    EXPECT_FALSE(state.viewFlags().isAlertRulesOpen);
    EXPECT_FALSE(state.viewFlags().preferredDashboardAlertRuleHostID);
    EXPECT_EQ(state.dashboardAlertRules().size(), 2u);
}

TEST(AlertRulesShell, ARuleForADeletedHostSaysTheHostIsMissing) {
    const auto web = test::alertHost("web-1", "10.0.0.5");
    auto rule = savedRule("cpu", "CPU %", DashboardRuleMetricKind::resource, "80", 1000);
    // A random id matches none of the fixture's hosts, which is how a rule looks after its host
    // has been deleted.
    rule.hostID = UUID::random();
    test::AlertRulesFixture fixture({web}, {rule});
    ShownShell shown(fixture.state());
    fixture.state().openAlertRuleEditor(rule.id, std::nullopt);
    ShellBarsState::settle();
    ASSERT_TRUE(shown.sheet());
    EXPECT_EQ(shown.find<AlertMenuField>("alertRules.hostMenu")->shownTitle(), "Server lipsa");
    EXPECT_EQ(shown.find<QLabel>("alertRules.formula")->text(), "Server lipsa · CPU % mai mare decât 80% → WARNING");
    test::saveScreenshot(*shown.sheet(), "alertRules-missingHost");
    // Nothing was changed in the sheet. Saving must write back the unknown host id and not fall
    // back to web-1 or to all servers.
    shown.find("alertRules.save")->click();
    ShellBarsState::settle();
    EXPECT_EQ(fixture.state().dashboardAlertRules()[0].hostID, rule.hostID) << "the rule keeps its host";
}

TEST(AlertRulesShell, TheToastNamesTheFirstHostNeedingAttention) {
    auto quiet = test::alertHost("quiet", "10.0.0.1");
    quiet.health = Host::Health::offline;
    auto warned = test::alertHost("api-2", "10.0.0.2");
    warned.health = Host::Health::warn;
    warned.alertText = "Disk 91%";
    auto critical = test::alertHost("db-1", "10.0.0.3");
    critical.health = Host::Health::crit;
    // Copied while alertText is still unset, so the two hosts differ in one point: critical has no
    // text, silentCritical has an empty one.
    auto silentCritical = critical;
    silentCritical.alertText = "";
    struct Case {
        std::string name;
        std::vector<Host> hosts;
        std::string title;
        std::string message;
    };
    // An offline host alone does not call for attention. In the third case api-2 is named although
    // db-1 is critical. The last two cases keep missing and empty text apart: a missing text gets
    // the standard sentence, an empty one is shown as it is.
    const std::vector<Case> cases{
        {"none", {}, "Avertizare infrastructură", "Nu există alerte critice active."},
        {"offline only", {quiet}, "Avertizare infrastructură", "Nu există alerte critice active."},
        {"warning text first", {quiet, warned, critical}, "api-2 — atenție", "Disk 91%"},
        {"critical without text", {quiet, critical}, "db-1 — atenție", "Necesită verificare manuală."},
        {"critical with empty text", {silentCritical}, "db-1 — atenție", ""},
    };
    for (const auto& c : cases) {
        // The first two cases find no host, so the title and message functions must also cope with
        // an empty result.
        const auto host = AlertToastViewState::alertHost(c.hosts);
        EXPECT_EQ(AlertToastViewState::titleText(host), c.title) << c.name;
        EXPECT_EQ(AlertToastViewState::messageText(host), c.message) << c.name;
    }

    // In the shell: raised from the state, shown in its corner, hidden by its close button.
    test::AlertRulesFixture fixture({quiet, warned, critical}, {});
    auto& state = fixture.state();
    ShownShell shown(state);
    state.flashDashboardToast();
    ShellBarsState::settle();
    auto* toast = shown.find<AlertToastView>("alertToast");
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->titleLabel()->text(), "api-2 — atenție");
    EXPECT_EQ(toast->messageLabel()->text(), "Disk 91%");
    // The text depends on the clock, so its length is checked and not its value.
    EXPECT_EQ(toast->timeLabel()->text().size(), 8);
    EXPECT_EQ(toast->width(), AlertToastView::toastWidth);
    auto* layer = shown.shell->alertToastLayer();
    // QRect::right() is left + width - 1, the last column inside the rectangle, hence the extra 1.
    // In a shell 1280 wide the layer ends at 1279 less the margin; bottom() works the same way
    // with the height.
    EXPECT_EQ(layer->geometry().right(), shown.shell->width() - AppShellView::toastTrailingMargin - 1);
    EXPECT_EQ(layer->geometry().bottom(), shown.shell->height() - AppShellView::toastBottomMargin - 1);
    test::saveScreenshot(*toast, "alertToast-host");
    toast->closeButton()->click();
    ShellBarsState::settle();
    // The button works through the state: the flag is cleared and the toast is removed, so the
    // pointer taken above is not used again.
    EXPECT_FALSE(state.viewFlags().showToast);
    EXPECT_FALSE(shown.find<AlertToastView>("alertToast"));
}

// With neither hosts nor alerts the toast still appears when raised, and falls back to its general
// title and message.
TEST(AlertRulesShell, TheToastWithoutAlertsSaysSo) {
    test::AlertRulesFixture fixture({}, {});
    auto& state = fixture.state();
    ShownShell shown(state);
    state.flashDashboardToast();
    ShellBarsState::settle();
    auto* toast = shown.find<AlertToastView>("alertToast");
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->titleLabel()->text(), "Avertizare infrastructură");
    EXPECT_EQ(toast->messageLabel()->text(), "Nu există alerte critice active.");
    test::saveScreenshot(*toast, "alertToast-none");
}

// The window's toast never says there is no critical alert while the dashboard lists one.
TEST(AlertRulesShell, TheToastNamesACriticalAlertTheDashboardLists) {
    // The id joins host and message, which keeps the three alerts below distinct. The random
    // hostID ties them to no host in the fixture, so the title has to come from hostName.
    const auto alertOf = [](DashboardAlertItem::Severity severity, std::string host, std::string message) {
        DashboardAlertItem alert;
        alert.id = host + message;
        alert.hostID = UUID::random();
        alert.hostName = std::move(host);
        alert.message = std::move(message);
        alert.severity = severity;
        return alert;
    };
    const auto warning = alertOf(DashboardAlertItem::Severity::warning, "api-2", "CPU la 80%");
    const auto critical = alertOf(DashboardAlertItem::Severity::critical, "db-1", "postgres este oprit");
    const auto offline = alertOf(DashboardAlertItem::Severity::offline, "cache", "Host offline");
    auto flagged = test::alertHost("web", "10.0.0.4");
    flagged.health = Host::Health::crit;
    flagged.alertText = "Disk 95%";
    struct Case {
        std::string name;
        std::vector<Host> hosts;
        std::vector<DashboardAlertItem> alerts;
        std::string title;
        std::string message;
    };
    // Warnings are passed over, and the first alert that counts supplies the text. An offline
    // alert counts here, unlike an offline host in the table of the test above. A host that needs
    // attention goes before the alerts, so "Disk 95%" wins over the stopped postgres.
    const std::vector<Case> cases{
        {"warnings only", {}, {warning}, "Avertizare infrastructură", "Nu există alerte critice active."},
        {"first critical", {}, {warning, critical, offline}, "db-1 — atenție", "postgres este oprit"},
        {"offline counts", {}, {offline}, "cache — atenție", "Host offline"},
        {"the flagged host first", {flagged}, {critical}, "web — atenție", "Disk 95%"},
    };
    for (const auto& c : cases) {
        const auto host = AlertToastViewState::alertHost(c.hosts);
        // The choice has two steps: the host found first is handed in here, and the title and
        // message are then made from both results.
        const auto alert = AlertToastViewState::dashboardAlert(host, c.alerts);
        EXPECT_EQ(AlertToastViewState::titleText(host, alert), c.title) << c.name;
        EXPECT_EQ(AlertToastViewState::messageText(host, alert), c.message) << c.name;
    }

    test::AlertRulesFixture fixture({}, {});
    auto& state = fixture.state();
    ShownShell shown(state);
    state.flashDashboardToast();
    ShellBarsState::settle();
    auto* toast = shown.find<AlertToastView>("alertToast");
    ASSERT_TRUE(toast);
    // The alerts arrive while the toast is already on screen. It is not raised again, and the
    // labels are read through the same pointer, so the existing widget has to update itself.
    state.setDashboardActiveAlerts({warning, critical});
    ShellBarsState::settle();
    EXPECT_EQ(toast->titleLabel()->text(), "db-1 — atenție");
    EXPECT_EQ(toast->messageLabel()->text(), "postgres este oprit");
    test::saveScreenshot(*toast, "alertToast-dashboardCritical");

    // A toast on screen follows a language switch, and the switch back.
    const struct {
        AppLanguage language;
        const char* title;
        const char* message;
    } languages[] = {
        {AppLanguage::english, "db-1 — attention", "postgres is stopped"},
        {AppLanguage::german, "db-1 — Achtung", "postgres ist gestoppt"},
        {AppLanguage::romanian, "db-1 — atenție", "postgres este oprit"},
    };
    for (const auto& row : languages) {
        state.setAppLanguage(row.language);
        ShellBarsState::settle();
        // The window builds its parts anew for the language.
        toast = shown.find<AlertToastView>("alertToast");
        ASSERT_TRUE(toast);
        EXPECT_EQ(toast->titleLabel()->text().toStdString(), row.title);
        EXPECT_EQ(toast->messageLabel()->text().toStdString(), row.message);
        if (row.language == AppLanguage::german) test::saveScreenshot(*toast, "alertToast-german");
    }
    // Both changes are made before a single settle(). With the alerts gone the toast stays up and
    // returns to the general text, which must be in English too.
    state.setDashboardActiveAlerts({});
    state.setAppLanguage(AppLanguage::english);
    ShellBarsState::settle();
    toast = shown.find<AlertToastView>("alertToast");
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->titleLabel()->text(), "Infrastructure warning");
    EXPECT_EQ(toast->messageLabel()->text(), "No critical alerts are active.");
}

}  // namespace
}  // namespace kestrix
