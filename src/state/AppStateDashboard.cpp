/*
 * Holds the dashboard's telemetry, active alerts and alert rules, and announces a change after the
 * new value is in place. Rule changes are also written to the preferences and followed by
 * startDashboardRefreshLoop, in that order, so the loop starts from the new rules. Telemetry and
 * active alerts stay in memory here.
 */
#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "model/JSONCoding.hpp"
#include "platform/Text.hpp"
#include "state/AppState.hpp"
#include "state/AppStateStorage.hpp"

namespace kestrix {

void AppState::setDashboardTelemetryByHostID(std::map<UUID, DashboardHostTelemetry> telemetry) {
    dashboardTelemetryByHostID_ = std::move(telemetry);
    announce(AppStateField::dashboardTelemetry);
}

void AppState::setDashboardActiveAlerts(std::vector<DashboardAlertItem> alerts) {
    dashboardActiveAlerts_ = std::move(alerts);
    announce(AppStateField::dashboardActiveAlerts);
}

// Announced under the telemetry field, so whoever watches telemetry also hears of a new refresh
// time.
void AppState::setDashboardLastRefreshAt(Date date) {
    dashboardLastRefreshAt_ = date;
    announce(AppStateField::dashboardTelemetry);
}

// An unknown rule ID changes nothing: no announcement, no write, no new loop.
void AppState::setDashboardAlertRule(const UUID& ruleID, bool enabled) {
    const auto found = std::find_if(dashboardAlertRules_.begin(), dashboardAlertRules_.end(),
                                    [&](const DashboardAlertRule& rule) { return rule.id == ruleID; });
    if (found == dashboardAlertRules_.end()) return;
    found->isEnabled = enabled;
    announce(AppStateField::dashboardAlertRules);
    saveDashboardAlertRules();
    startDashboardRefreshLoop();
}

void AppState::setDashboardAlertRules(std::vector<DashboardAlertRule> rules) {
    dashboardAlertRules_ = std::move(rules);
    announce(AppStateField::dashboardAlertRules);
    saveDashboardAlertRules();
    startDashboardRefreshLoop();
}

// The imported list replaces the present one. A rule with a script body, or one that runs its
// remediation by itself, comes in disabled and has to be enabled by hand; a body of blanks does
// not count as a script.
void AppState::importDashboardAlertRules(std::vector<DashboardAlertRule> rules) {
    for (auto& rule : rules) {
        const bool carriesScript = rule.customScriptBody && !text::trimmingWhitespaceAndNewlines(*rule.customScriptBody).empty();
        if (carriesScript || rule.autoExecRemediation) rule.isEnabled = false;
    }
    setDashboardAlertRules(std::move(rules));
}

// The unreadable mark goes after the write, so when encoding throws, both the mark and the old
// value remain.
void AppState::saveDashboardAlertRules() {
    try {
        preferencesDefaults_->setValue(alertRulesKey, jsonBytes(arrayToJSON(dashboardAlertRules_, storedDates)));
        unreadableKeys_.erase(alertRulesKey);
    } catch (const nlohmann::json::exception&) {
        // The previous stored value stays.
    }
}

// Both IDs are written even when none, which clears what an earlier opening left.
void AppState::openAlertRuleEditor(std::optional<UUID> ruleID, std::optional<UUID> hostID) {
    updateViewFlags([&](AppStateViewFlags& flags) {
        flags.editingDashboardAlertRuleID = ruleID;
        flags.preferredDashboardAlertRuleHostID = hostID;
        flags.isAlertRulesOpen = true;
    });
}

// Gives a copy, which later changes to the rule list do not reach.
std::optional<DashboardAlertRule> AppState::dashboardAlertRule(const std::optional<UUID>& ruleID) const {
    if (!ruleID) return std::nullopt;
    const auto found = std::find_if(dashboardAlertRules_.begin(), dashboardAlertRules_.end(),
                                    [&](const DashboardAlertRule& rule) { return rule.id == *ruleID; });
    if (found == dashboardAlertRules_.end()) return std::nullopt;
    return *found;
}

}  // namespace kestrix
