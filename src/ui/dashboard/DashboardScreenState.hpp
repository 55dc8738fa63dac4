#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/AppRoute.hpp"
#include "model/DashboardAlertRule.hpp"
#include "model/Host.hpp"
#include "model/PortForwardRule.hpp"
#include "platform/Date.hpp"
#include "platform/UUID.hpp"
#include "state/Localization.hpp"

namespace kestrix {

class AppState;
class ListOrders;

// The theme colour a dashboard piece is drawn in; the screen maps it to the theme.
enum class DashboardTint { greenLight, amber, red, textSecondary, textPrimary, accentLight };

struct DashboardHostCardSnapshot {
    Host host;
    DashboardHostTelemetry telemetry;
    std::vector<DashboardServiceStatus> services;  // services then custom checks, in service order
    std::vector<DashboardAlertItem> incidents;     // in active-alert order

    friend bool operator==(const DashboardHostCardSnapshot&, const DashboardHostCardSnapshot&) = default;
};

struct DashboardIncidentSnapshot {
    DashboardAlertItem alert;
    Host host;
    DashboardHostTelemetry telemetry;

    friend bool operator==(const DashboardIncidentSnapshot&, const DashboardIncidentSnapshot&) = default;
};

struct DashboardRuleSnapshot {
    std::string id;
    std::string title;
    std::string subtitle;
    DashboardTint tint = DashboardTint::amber;
    std::int64_t affectedHosts = 0;
    std::optional<UUID> sourceRuleID;
    bool isEnabled = true;
    std::string statusLabel;
    DashboardTint statusTint = DashboardTint::accentLight;

    friend bool operator==(const DashboardRuleSnapshot&, const DashboardRuleSnapshot&) = default;
};

struct DashboardViewState {
    std::vector<DashboardHostCardSnapshot> displayedHosts;
    std::int64_t healthyHostsCount = 0;
    std::int64_t warningHostsCount = 0;
    std::int64_t criticalHostsCount = 0;
    std::int64_t staleHostsCount = 0;
    std::int64_t activeTunnelsCount = 0;
    std::vector<DashboardIncidentSnapshot> incidents;
    std::vector<DashboardRuleSnapshot> alertRules;
};

// The localisation tables as the dashboard texts read them.
struct DashboardTexts {
    std::function<std::string(std::string_view key)> text;
    std::function<std::string(std::string_view key, const std::vector<LocalizedArgument>&)> format;

    static DashboardTexts of(const AppState& state);
    // Keys shown as they are, formats filled without a table: what a missing translation looks like.
    static DashboardTexts untranslated();
};

// Everything the view state is built from, read from the application state in one place.
struct DashboardInputs {
    std::vector<Host> hosts;
    std::map<UUID, DashboardHostTelemetry> telemetryByHostID;
    std::vector<DashboardAlertItem> activeAlerts;
    std::vector<DashboardAlertRule> rules;
    std::vector<PortForwardRule> forwards;
    std::map<UUID, PortForwardRuntimeSnapshot> portForwardStatesByRuleID;
    // The telemetry shown for a host never probed.
    std::function<DashboardHostTelemetry(const Host&)> placeholderTelemetry;
};

namespace DashboardScreenState {

using Severity = DashboardAlertItem::Severity;

// critical over offline over stale over warning; the first found wins a tie; none for no alerts.
std::optional<Severity> worstSeverity(const std::vector<DashboardAlertItem>& alerts);
// The worst incident's severity as a bucket, else by probe status, else the reachability.
DashboardReachabilityState healthBucket(const DashboardHostCardSnapshot& card);
// critical 5, offline 4, stale 3, warning 2, online 1.
int hostSortRank(const DashboardHostCardSnapshot& card);
// Stable: rank descending, then host name in the locale's order ignoring case.
void sortHostCards(std::vector<DashboardHostCardSnapshot>& cards, const ListOrders& orders);
// Stable: stopped, degraded, running, unknown, then name in the locale's order ignoring case.
void sortServices(std::vector<DashboardServiceStatus>& services, const ListOrders& orders);

struct BucketCounts {
    std::int64_t healthy = 0;
    std::int64_t warning = 0;
    std::int64_t critical = 0;  // critical and offline
    std::int64_t stale = 0;
    friend bool operator==(const BucketCounts&, const BucketCounts&) = default;
};
BucketCounts bucketCounts(const std::vector<DashboardReachabilityState>& buckets);

// Whole seconds to `now` ("s") below a minute, whole minutes ("m") above; a future date gives "0s".
std::string ageText(Date date, Date now);
// "stale" for a date not after the distant past, else ageText.
std::string lastUpdateAgeText(Date date, Date now);

DashboardViewState makeViewState(const DashboardInputs& inputs, const ListOrders& orders, const DashboardTexts& texts);
// The inputs read from the state.
DashboardInputs inputs(const AppState& state);
DashboardViewState makeViewState(const AppState& state);

// Rule panel.
bool isServiceAlert(const DashboardAlertItem& alert);
std::string conditionText(const DashboardAlertRule& rule);
// A condition text or a rule alert's threshold with its leading condition words ("mai mare decât" …) in
// the language of `texts`; any other text as it is.
std::string localizedConditionWords(const std::string& text, const DashboardTexts& texts);
std::string hostCountText(std::int64_t count, const DashboardTexts& texts);
std::string ruleScopeText(const DashboardAlertRule& rule, const std::vector<Host>& hosts, const DashboardTexts& texts);
std::int64_t ruleAffectedHostCount(const DashboardAlertRule& rule, const std::vector<DashboardAlertItem>& activeAlerts);
DashboardRuleSnapshot userRuleSnapshot(const DashboardAlertRule& rule, const std::vector<Host>& hosts,
                                       const std::vector<DashboardAlertItem>& activeAlerts, const DashboardTexts& texts);
std::vector<DashboardRuleSnapshot> ruleSnapshots(const std::vector<DashboardHostCardSnapshot>& cards,
                                                 const std::vector<DashboardAlertRule>& rules,
                                                 const std::vector<DashboardAlertItem>& activeAlerts,
                                                 const std::vector<Host>& hosts, const DashboardTexts& texts);
// The rule section's title and the text it shows when it has no rows.
std::string ruleSectionTitle(bool hasSavedRules);
std::string ruleSectionEmptyText(bool hasSavedRules);

// Colours and texts of single alerts.
DashboardTint severityTint(Severity severity);
// "CRIT", "OFFLINE", "STALE", "WARN".
std::string severityPillText(Severity severity);

// Host card pieces.
struct Pill {
    std::string text;
    DashboardTint tint = DashboardTint::textSecondary;
    friend bool operator==(const Pill&, const Pill&) = default;
};
// SSH, probe and incidents pills, in that order.
std::vector<Pill> hostStatusPills(const DashboardHostCardSnapshot& card, const DashboardTexts& texts);
DashboardTint bucketTone(DashboardReachabilityState bucket);
// The level colour of a percentage: red from 90, amber from 75, else green.
DashboardTint resourceLevelTint(std::int64_t percent);
// The colour of a host's resource bar and figure: the level colour, grey while the figures are stale.
DashboardTint resourceTint(const DashboardHostTelemetry& telemetry, std::int64_t percent);
std::int64_t clampedPercent(std::int64_t percent);
DashboardTint serviceStateTint(DashboardServiceState state);

struct ChecksSection {
    std::vector<DashboardServiceStatus> shown;  // at most four
    std::int64_t hiddenCount = 0;
    friend bool operator==(const ChecksSection&, const ChecksSection&) = default;
};
ChecksSection checksSection(const std::vector<DashboardServiceStatus>& services);
// The icon, a space and the name.
std::string serviceChipText(const DashboardServiceStatus& status);

std::optional<std::string> hostNotice(const DashboardHostTelemetry& telemetry, const DashboardTexts& texts);
// The notice is drawn in amber for a pending or failed probe.
bool hostNoticeIsWarning(const DashboardHostTelemetry& telemetry);
// Days and hours from one day on, else hours and minutes; zero units left out.
std::string uptimeText(double seconds);
std::string latencyText(std::optional<std::int64_t> milliseconds);
std::string addressText(const Host& host);

enum class HostAction { openTerminal, openSFTP, openRDP, newRuleForHost };
struct HostActionItem {
    HostAction action = HostAction::openTerminal;
    std::string title;
    friend bool operator==(const HostActionItem&, const HostActionItem&) = default;
};
// The card's buttons for the host's preferred console route, "Regula noua" last.
std::vector<HostActionItem> hostActions(const Host& host, AppRoute preferredRoute);
// The card's context menu for the same route.
std::vector<HostActionItem> hostContextMenu(const Host& host, AppRoute preferredRoute);
void performHostAction(AppState& state, const Host& host, HostAction action);

// Incident row.
// "dashboard.incidentLastOk" with the threshold and the age of the last good probe.
std::string incidentDetailText(const DashboardIncidentSnapshot& incident, Date now, const DashboardTexts& texts);
// "RDP" for a host last shown over RDP, else "Terminal".
std::string incidentOpenTitle(AppRoute preferredRoute);
void openIncidentHost(AppState& state, const Host& host);

// The state's dashboard operations the screen calls.
// A refresh pass unless one is running.
void startRefresh(AppState& state);
// The alert rules sheet for a new rule, no host chosen.
void openAlertRules(AppState& state);
// The end of the last refresh pass; none before the first.
std::optional<Date> lastRefreshAt(const AppState& state);

// Rule rows' actions.
void toggleRule(AppState& state, const UUID& ruleID, bool enabled);
void editRule(AppState& state, const UUID& ruleID);
void deleteRule(AppState& state, const UUID& ruleID);

}  // namespace DashboardScreenState

}  // namespace kestrix
