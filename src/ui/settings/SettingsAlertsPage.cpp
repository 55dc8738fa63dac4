/*
 * Builds the alerts settings page: a monitoring group with the polling interval and two switches,
 * and below it a button that starts a new alert rule. The controls read their preferences through
 * lambdas and write back to the app state, so the page keeps no copy of the values.
 */
#include <algorithm>

#include "ui/settings/SettingsPageKit.hpp"
#include "ui/settings/SettingsPages.hpp"

#include <QHBoxLayout>

namespace kestrix {

SettingsPageView* makeAlertsPage(SettingsScreen& screen) {
    auto& state = screen.state();
    auto* page = makePageFrame(screen, SettingsPage::alerts);
    // The entered number is a long long, so it is clamped before the cast to int: 5000000000
    // becomes 100000 instead of a wrapped number.
    auto* polling = integerChip(
        page, [&state] { return state.preferences().dashboardPollingIntervalSeconds; },
        [&state](long long value) { storeDashboardPollingInterval(state, static_cast<int>(std::clamp<long long>(value, -1, 100000))); },
        SettingsNumberRange{5, 300}, screen.text("s"), 86, "settings.alerts.polling");
    auto* toasts = toggle(
        page, [&state] { return state.preferences().dashboardToastNotificationsEnabled; },
        [&state](bool on) { state.setDashboardToastNotificationsEnabled(on); }, "settings.alerts.toasts");
    auto* sound = toggle(
        page, [&state] { return state.preferences().dashboardCriticalSoundEnabled; },
        [&state](bool on) { storePreference(state, &AppPreferences::dashboardCriticalSoundEnabled, on); },
        "settings.alerts.sound");
    page->addSection(settingsGroup(
        screen, "Monitoring",
        {settingsRow(screen, "📡", "Polling interval", "Rata de actualizare metrici", false, polling),
         settingsRow(screen, "🔔", "Toast notifications", "Alerte scurte în interfață", false, toasts),
         settingsRow(screen, "🔊", "Sunet la alertă critică", "Semnal sonor pentru CRIT", true, sound)}));
    // A new rule, with no host chosen: the shell shows the alert rules editor while it is open.
    auto* add = button(screen.text("+ Adaugă regulă de alertă"), KestrixSmallButton::Style::primary, [&state] {
        state.updateViewFlags([](AppStateViewFlags& flags) {
            flags.editingDashboardAlertRuleID.reset();
            flags.preferredDashboardAlertRuleHostID.reset();
            flags.isAlertRulesOpen = true;
        });
    }, "settings.alerts.addRule");
    page->addSection(hbox({add}));
    // The stretch takes the spare width and keeps the button at the left. It must come after hbox,
    // which gives the button its row, and the unchecked cast relies on that row having a
    // horizontal layout.
    static_cast<QHBoxLayout*>(add->parentWidget()->layout())->addStretch(1);
    return page;
}

}  // namespace kestrix
