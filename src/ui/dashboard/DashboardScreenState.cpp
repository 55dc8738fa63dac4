/*
 * Turns the hosts, telemetry, alerts, rules and forwards held by AppState into the plain values a
 * dashboard draws: sorted cards, incidents, tile counts, rule rows, texts and tints. Data runs one
 * way: inputs gathers it from the state, and makeViewState joins it by host id. The worst incident
 * of a card decides its health bucket, and that bucket drives both the card order and the tile
 * counts. Nothing is remembered between calls, and ages are worked out against a time the caller
 * passes in. User actions go the other way, through small functions that call back into AppState.
 */
#include "ui/dashboard/DashboardScreenState.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>

#include "platform/RawValue.hpp"
#include "monitoring/DashboardAlertEvaluation.hpp"
#include "monitoring/DashboardProbe.hpp"
#include "monitoring/DashboardStateAccess.hpp"
#include "state/AppState.hpp"
#include "state/ListOrders.hpp"

namespace kestrix {

// Both lambdas hold a reference to the state, so the result must not outlive it. makeViewState
// uses it only as a temporary within one call.
DashboardTexts DashboardTexts::of(const AppState& state) {
    return {[&state](std::string_view key) { return state.localizedText(key); },
            [&state](std::string_view key, const std::vector<LocalizedArgument>& arguments) {
                return state.localizedFormat(key, arguments);
            }};
}

// Needs no AppState: a lookup answers with the key itself, and a format call uses the key as its
// own pattern.
DashboardTexts DashboardTexts::untranslated() {
    return {[](std::string_view key) { return std::string(key); },
            [](std::string_view key, const std::vector<LocalizedArgument>& arguments) {
                return formatLocalized(key, arguments);
            }};
}

namespace DashboardScreenState {

namespace {

// Offline and stale rank above warning, so a host that is both offline and short of memory is
// treated as offline. Only the order of the numbers counts, as worstSeverity just compares them.
int severityPrecedence(Severity severity) {
    switch (severity) {
        case Severity::critical: return 4;
        case Severity::offline: return 3;
        case Severity::stale: return 2;
        case Severity::warning: return 1;
    }
    // Reached only by a value outside the enumeration, which then ranks below every real severity.
    return 0;
}

// No severity leads to online, so a host with even one incident can never be counted as healthy.
DashboardReachabilityState bucketOf(Severity severity) {
    switch (severity) {
        case Severity::warning: return DashboardReachabilityState::warning;
        case Severity::critical: return DashboardReachabilityState::critical;
        case Severity::offline: return DashboardReachabilityState::offline;
        case Severity::stale: return DashboardReachabilityState::stale;
    }
    return DashboardReachabilityState::warning;
}

// Follows the order of severityPrecedence, with online added at the bottom. If one of the two
// changes alone, the card order no longer agrees with the severity that worstSeverity picks.
int bucketRank(DashboardReachabilityState bucket) {
    switch (bucket) {
        case DashboardReachabilityState::critical: return 5;
        case DashboardReachabilityState::offline: return 4;
        case DashboardReachabilityState::stale: return 3;
        case DashboardReachabilityState::warning: return 2;
        case DashboardReachabilityState::online: return 1;
    }
    return 1;
}

// The highest weight is listed first. Since checksSection keeps only the head of the list, this
// order decides which checks stay in view on a card with many of them.
int serviceWeight(DashboardServiceState state) {
    switch (state) {
        case DashboardServiceState::stopped: return 4;
        case DashboardServiceState::degraded: return 3;
        case DashboardServiceState::running: return 2;
        case DashboardServiceState::unknown: return 1;
    }
    return 1;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) { return caseInsensitiveEqual(a, b); }

// Counts hosts, not alerts: two matching alerts on one host and one on another give 2, because the
// set drops the repeated id.
std::int64_t distinctHosts(const std::vector<const DashboardAlertItem*>& alerts,
                           const std::function<bool(const DashboardAlertItem&)>& matches) {
    std::set<UUID> hosts;
    for (const auto* alert : alerts) {
        if (matches(*alert)) hosts.insert(alert->hostID);
    }
    return static_cast<std::int64_t>(hosts.size());
}

}  // namespace

// An empty list gives no value, which healthBucket and hostStatusPills take to mean that there are
// no incidents.
std::optional<Severity> worstSeverity(const std::vector<DashboardAlertItem>& alerts) {
    std::optional<Severity> worst;
    for (const auto& alert : alerts) {
        if (!worst || severityPrecedence(alert.severity) > severityPrecedence(*worst)) worst = alert.severity;
    }
    return worst;
}

DashboardReachabilityState healthBucket(const DashboardHostCardSnapshot& card) {
    // Incidents overrule the telemetry: a host whose probe is fresh and which is reachable still
    // lands in critical while it has a critical alert.
    if (const auto worst = worstSeverity(card.incidents)) return bucketOf(*worst);
    // Without incidents the probe status decides first. A pending or failed probe gives warning
    // even if the telemetry says online; the reachability counts only when the probe is fresh or
    // the host does not support one.
    switch (card.telemetry.probeStatus) {
        case DashboardProbeStatus::pending:
        case DashboardProbeStatus::failed: return DashboardReachabilityState::warning;
        case DashboardProbeStatus::stale: return DashboardReachabilityState::stale;
        case DashboardProbeStatus::fresh:
        case DashboardProbeStatus::unsupported: return card.telemetry.reachability;
    }
    return card.telemetry.reachability;
}

int hostSortRank(const DashboardHostCardSnapshot& card) { return bucketRank(healthBucket(card)); }

void sortHostCards(std::vector<DashboardHostCardSnapshot>& cards, const ListOrders& orders) {
    // The rank is worked out once per card, since healthBucket walks all its incidents and a
    // comparator would repeat that many times. Sorting small pairs with pointers also spares
    // moving whole cards around during the sort.
    std::vector<std::pair<int, DashboardHostCardSnapshot*>> ranked;
    ranked.reserve(cards.size());
    for (auto& card : cards) ranked.emplace_back(hostSortRank(card), &card);
    // The sort is stable, so cards with equal rank and names that neither precede the other keep
    // their incoming order and do not swap places between refreshes.
    std::stable_sort(ranked.begin(), ranked.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first > b.first;
        return orders.textBefore(a.second->host.name, b.second->host.name);
    });
    std::vector<DashboardHostCardSnapshot> sorted;
    sorted.reserve(cards.size());
    // The pointers lead into the cards vector, so it must keep its size and storage up to this
    // point. Its elements are moved from here on, until the sorted vector replaces them.
    for (auto& entry : ranked) sorted.push_back(std::move(*entry.second));
    cards = std::move(sorted);
}

// The worst state comes first, then the name decides. Equal entries keep the order in which
// makeViewState appended them, so a service stands before a custom check of the same name and
// state.
void sortServices(std::vector<DashboardServiceStatus>& services, const ListOrders& orders) {
    std::stable_sort(services.begin(), services.end(), [&](const auto& a, const auto& b) {
        const int wa = serviceWeight(a.state);
        const int wb = serviceWeight(b.state);
        if (wa != wb) return wa > wb;
        return orders.textBefore(a.name, b.name);
    });
}

// Offline hosts are added to the critical figure. For example, online, critical, offline and stale
// give 1 healthy, 2 critical and 1 stale. Each bucket raises one counter, so the four add up to
// the number of buckets.
BucketCounts bucketCounts(const std::vector<DashboardReachabilityState>& buckets) {
    BucketCounts counts;
    for (const auto bucket : buckets) {
        switch (bucket) {
            case DashboardReachabilityState::online: ++counts.healthy; break;
            case DashboardReachabilityState::warning: ++counts.warning; break;
            case DashboardReachabilityState::critical:
            case DashboardReachabilityState::offline: ++counts.critical; break;
            case DashboardReachabilityState::stale: ++counts.stale; break;
        }
    }
    return counts;
}

// Minutes are the largest unit: 59.9 seconds read "59s", 60 read "1m" and 7200 read "120m". The
// cap before the cast matters because turning a double beyond the range of int64 into an integer
// is undefined.
std::string ageText(Date date, Date now) {
    const double elapsed = now.timeIntervalSince(date);
    // Truncated toward zero; a date in the future, or no number at all, reads as no time.
    const std::int64_t seconds =
        std::isfinite(elapsed) && elapsed > 0 ? static_cast<std::int64_t>(std::min(elapsed, 9.0e18)) : 0;
    if (seconds < 60) return std::to_string(seconds) + "s";
    return std::to_string(seconds / 60) + "m";
}

std::string lastUpdateAgeText(Date date, Date now) {
    // A date no later than dashboardDistantPast stands for no update at all, so a word is returned
    // in place of an enormous number of minutes.
    if (!(date > dashboardDistantPast)) return "stale";
    return ageText(date, now);
}

DashboardViewState makeViewState(const DashboardInputs& inputs, const ListOrders& orders, const DashboardTexts& texts) {
    // Grouping the alerts once up front lets each host find its own with one lookup. Within a host
    // they keep the order of activeAlerts.
    std::unordered_map<UUID, std::vector<DashboardAlertItem>> alertsByHost;
    for (const auto& alert : inputs.activeAlerts) alertsByHost[alert.hostID].push_back(alert);

    DashboardViewState view;
    view.displayedHosts.reserve(inputs.hosts.size());
    for (const auto& host : inputs.hosts) {
        DashboardHostCardSnapshot card;
        card.host = host;
        // Stored telemetry wins. The placeholder function may be left empty, and then the card
        // keeps its default telemetry.
        if (const auto found = inputs.telemetryByHostID.find(host.id); found != inputs.telemetryByHostID.end()) {
            card.telemetry = found->second;
        } else if (inputs.placeholderTelemetry) {
            card.telemetry = inputs.placeholderTelemetry(host);
        }
        // Services and custom checks become one list, so they are sorted together and share the
        // limit that checksSection sets.
        card.services = card.telemetry.services;
        card.services.insert(card.services.end(), card.telemetry.customChecks.begin(), card.telemetry.customChecks.end());
        sortServices(card.services, orders);
        if (const auto found = alertsByHost.find(host.id); found != alertsByHost.end()) card.incidents = found->second;
        view.displayedHosts.push_back(std::move(card));
    }
    // Must run after the incidents are set, because the rank depends on them, and before cardsByID
    // is filled, because that map points at the elements of this vector and sorting replaces them.
    sortHostCards(view.displayedHosts, orders);

    // The first card of a host id wins, should the catalogue ever hold one twice.
    std::unordered_map<UUID, const DashboardHostCardSnapshot*> cardsByID;
    for (const auto& card : view.displayedHosts) cardsByID.emplace(card.host.id, &card);
    // Walks the alerts, not the cards, so the incidents follow the order of activeAlerts whatever
    // the card order. An alert whose host has no card is left out.
    for (const auto& alert : inputs.activeAlerts) {
        const auto found = cardsByID.find(alert.hostID);
        if (found == cardsByID.end()) continue;
        view.incidents.push_back({alert, found->second->host, found->second->telemetry});
    }

    std::vector<DashboardReachabilityState> buckets;
    buckets.reserve(view.displayedHosts.size());
    for (const auto& card : view.displayedHosts) buckets.push_back(healthBucket(card));
    // The healthy, warning and critical figures come from the buckets, while the stale figure
    // below comes from the probe status. The four tiles therefore need not add up to the number of
    // hosts.
    const auto counts = bucketCounts(buckets);
    view.healthyHostsCount = counts.healthy;
    view.warningHostsCount = counts.warning;
    view.criticalHostsCount = counts.critical;
    // The tile counts what it names: every card whose probe is stale, also one an offline alert counts as critical.
    view.staleHostsCount = std::count_if(view.displayedHosts.begin(), view.displayedHosts.end(), [](const auto& card) {
        return card.telemetry.probeStatus == DashboardProbeStatus::stale;
    });

    // Starts from the saved forwards, so a state whose rule no longer exists is not counted, nor
    // is a forward that has no state yet.
    for (const auto& rule : inputs.forwards) {
        const auto found = inputs.portForwardStatesByRuleID.find(rule.id);
        if (found != inputs.portForwardStatesByRuleID.end() && found->second.status == PortForwardStatus::active) {
            ++view.activeTunnelsCount;
        }
    }

    view.alertRules = ruleSnapshots(view.displayedHosts, inputs.rules, inputs.activeAlerts, inputs.hosts, texts);
    return view;
}

// Works by exclusion: a metric that is not in this list, such as the name of a service, counts as
// a service alert. A new built-in metric has to be added here, or its alerts turn up in the
// service health row.
bool isServiceAlert(const DashboardAlertItem& alert) {
    static constexpr std::string_view others[] = {"CPU",    "RAM",    "Disk",         "ssh",
                                                  "probe",  "status", "reachability", "last update"};
    return std::none_of(std::begin(others), std::end(others),
                        [&](std::string_view metric) { return equalsIgnoringCase(alert.metric, metric); });
}

std::string conditionText(const DashboardAlertRule& rule) {
    // The unit depends on the kind of metric: a threshold of 90 becomes "90%" for a resource and
    // "90s" for freshness, and stays bare for other kinds.
    std::string value = rule.thresholdValue;
    if (rule.metric.kind == DashboardRuleMetricKind::resource) value += "%";
    if (rule.metric.kind == DashboardRuleMetricKind::freshness) value += "s";
    const auto words = conditionPhrase(rule.condition);
    std::string severity(rawValue(rule.severity));
    // The lambda takes an unsigned char because std::toupper is undefined for negative values,
    // which a plain char can hold.
    std::transform(severity.begin(), severity.end(), severity.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return words + " " + value + " → " + severity;
}

// Expects text that starts with an untranslated phrase, as conditionText makes it. Only that
// phrase is translated; the threshold and severity after it are carried over unchanged, and text
// with no known phrase comes back as it was.
std::string localizedConditionWords(const std::string& text, const DashboardTexts& texts) {
    for (const auto condition : {DashboardRuleCondition::greaterThan, DashboardRuleCondition::lessThan,
                                 DashboardRuleCondition::equals, DashboardRuleCondition::notUpdatedFor}) {
        const auto words = conditionPhrase(condition);
        // The space in the comparison makes sure a whole phrase matched and not just the start of
        // a longer word. The remainder is cut after the phrase itself, so it brings that space
        // along.
        if (text.starts_with(words + " ")) return texts.text(words) + text.substr(words.size());
    }
    return text;
}

// Zero and one have texts of their own because their wording differs from the plural; the number
// is passed on only for the other counts.
std::string hostCountText(std::int64_t count, const DashboardTexts& texts) {
    if (count == 0) return texts.text("dashboard.hostCount.zero");
    if (count == 1) return texts.text("dashboard.hostCount.one");
    return texts.format("dashboard.hostCount.many", {count});
}

std::string ruleScopeText(const DashboardAlertRule& rule, const std::vector<Host>& hosts, const DashboardTexts& texts) {
    if (!rule.hostID) return texts.text("dashboard.allServers");
    for (const auto& host : hosts) {
        if (host.id == *rule.hostID) return host.name;
    }
    // The rule still watches the deleted host only, as the editor shows it.
    return texts.text("Server lipsa");
}

// Links alerts to a rule by id: those that belong to it start with the rule's UUID string. UUID
// strings are all equally long, so one rule's id cannot be the beginning of another's. A host with
// several such alerts counts once.
std::int64_t ruleAffectedHostCount(const DashboardAlertRule& rule, const std::vector<DashboardAlertItem>& activeAlerts) {
    const auto prefix = rule.id.uuidString();
    std::set<UUID> hosts;
    for (const auto& alert : activeAlerts) {
        if (alert.id.starts_with(prefix)) hosts.insert(alert.hostID);
    }
    return static_cast<std::int64_t>(hosts.size());
}

DashboardRuleSnapshot userRuleSnapshot(const DashboardAlertRule& rule, const std::vector<Host>& hosts,
                                       const std::vector<DashboardAlertItem>& activeAlerts, const DashboardTexts& texts) {
    DashboardRuleSnapshot row;
    row.id = rule.id.uuidString();
    row.title = rule.metric.title + " — " + ruleScopeText(rule, hosts, texts);
    // A paused rule shows no affected hosts, even if alerts it raised earlier are still in the
    // active list.
    row.affectedHosts = rule.isEnabled ? ruleAffectedHostCount(rule, activeAlerts) : 0;
    row.subtitle =
        texts.format("dashboard.ruleSubtitle.current",
                     {localizedConditionWords(conditionText(rule), texts), hostCountText(row.affectedHosts, texts)});
    row.tint = severityTint(rule.severity);
    // Ties the row to the saved rule it came from. The automatic rows in ruleSnapshots do not set
    // this field.
    row.sourceRuleID = rule.id;
    row.isEnabled = rule.isEnabled;
    row.statusLabel = rule.isEnabled ? "ACTIVA" : "PAUZATA";
    row.statusTint = rule.isEnabled ? DashboardTint::greenLight : DashboardTint::textSecondary;
    return row;
}

std::vector<DashboardRuleSnapshot> ruleSnapshots(const std::vector<DashboardHostCardSnapshot>& cards,
                                                 const std::vector<DashboardAlertRule>& rules,
                                                 const std::vector<DashboardAlertItem>& activeAlerts,
                                                 const std::vector<Host>& hosts, const DashboardTexts& texts) {
    std::vector<DashboardRuleSnapshot> rows;
    // A single saved rule, even a paused one, replaces all the automatic rows. The cards matter
    // only to the automatic rows below.
    if (!rules.empty()) {
        rows.reserve(rules.size());
        for (const auto& rule : rules) rows.push_back(userRuleSnapshot(rule, hosts, activeAlerts, texts));
        return rows;
    }

    // Alerts of hosts without a card are filtered out first. The counts below are compared with
    // the number of cards, and a stray host would distort that comparison.
    std::set<UUID> displayed;
    for (const auto& card : cards) displayed.insert(card.host.id);
    const auto shownCount = static_cast<std::int64_t>(cards.size());
    std::vector<const DashboardAlertItem*> alerts;
    for (const auto& alert : activeAlerts) {
        if (displayed.contains(alert.hostID)) alerts.push_back(&alert);
    }
    // The returned lambda keeps only a view of the metric name, so the name must outlive it. The
    // string literals passed below do.
    const auto metricIs = [](std::string_view metric) {
        return [metric](const DashboardAlertItem& alert) { return equalsIgnoringCase(alert.metric, metric); };
    };
    // With 3 cards, a count of 3 reads as all servers, while a count of 2 goes through
    // hostCountText.
    const auto scope = [&](std::int64_t count) {
        return count == shownCount ? texts.text("dashboard.allServers") : hostCountText(count, texts);
    };
    const auto autoRow = [&](std::string id, std::string title, std::string subtitle, DashboardTint tint,
                             std::int64_t count) {
        // A condition that touches no host gets no row, so with no matching alerts the list stays
        // empty.
        if (count <= 0) return;
        DashboardRuleSnapshot row;
        row.id = std::move(id);
        row.title = std::move(title);
        row.subtitle = std::move(subtitle);
        row.tint = tint;
        row.affectedHosts = count;
        row.isEnabled = true;
        row.statusLabel = "AUTO";
        row.statusTint = DashboardTint::accentLight;
        rows.push_back(std::move(row));
    };

    const auto disk = distinctHosts(alerts, metricIs("Disk"));
    const auto cpu = distinctHosts(alerts, metricIs("CPU"));
    const auto ram = distinctHosts(alerts, metricIs("RAM"));
    // Chosen by severity, not by metric, so an offline or stale alert counts here whatever it was
    // raised for. One host can appear in several of these counts.
    const auto reachability = distinctHosts(alerts, [](const DashboardAlertItem& alert) {
        return alert.severity == Severity::offline || alert.severity == Severity::stale;
    });
    const auto service = distinctHosts(alerts, [](const DashboardAlertItem& alert) { return isServiceAlert(alert); });
    autoRow("disk-critical", "Disk Critical — " + scope(disk), "disk > 90% → CRIT", DashboardTint::red, disk);
    autoRow("cpu-high", "CPU High — " + scope(cpu), "cpu > 75% → WARN", DashboardTint::amber, cpu);
    autoRow("ram-warning", "RAM Warning — " + scope(ram), "ram > 75% → WARN", DashboardTint::accentLight, ram);
    autoRow("reachability-offline", "Reachability Lost — " + scope(reachability), "offline / stale",
            DashboardTint::textSecondary, reachability);
    // autoRow would drop a zero count as well, but its arguments are evaluated first; this test
    // spares the text lookups when there is nothing to show.
    if (service > 0) {
        autoRow("service-health", texts.format("dashboard.serviceHealthTitle", {scope(service)}),
                texts.text("dashboard.serviceHealthSubtitle"), DashboardTint::amber, service);
    }
    return rows;
}

// The flag mirrors the split in ruleSnapshots: saved rules, or the automatic rows that stand in
// when there are none. ruleSectionEmptyText takes the same flag, so pass both the same answer.
std::string ruleSectionTitle(bool hasSavedRules) { return hasSavedRules ? "REGULI CONFIGURATE" : "REGULI AUTO ACTIVE"; }

std::string ruleSectionEmptyText(bool hasSavedRules) {
    return hasSavedRules ? "Nicio regula configurata in acest moment." : "Nicio regula auto activa in acest moment.";
}

// Offline and stale share the grey tint, though both outrank the amber warning in
// severityPrecedence. The tint therefore does not show the ranking.
DashboardTint severityTint(Severity severity) {
    switch (severity) {
        case Severity::warning: return DashboardTint::amber;
        case Severity::critical: return DashboardTint::red;
        case Severity::offline:
        case Severity::stale: return DashboardTint::textSecondary;
    }
    return DashboardTint::textSecondary;
}

std::string severityPillText(Severity severity) {
    switch (severity) {
        case Severity::critical: return "CRIT";
        case Severity::offline: return "OFFLINE";
        case Severity::stale: return "STALE";
        case Severity::warning: return "WARN";
    }
    return "WARN";
}

// Gives three pills in a fixed order: connection, probe, incidents. Each step below adds exactly
// one for any listed status.
std::vector<Pill> hostStatusPills(const DashboardHostCardSnapshot& card, const DashboardTexts& texts) {
    std::vector<Pill> pills;
    const auto add = [&](std::string_view key, DashboardTint tint) { pills.push_back({texts.text(key), tint}); };
    const auto& telemetry = card.telemetry;
    // A login problem hides the connection status, since it tells more than a plain failure would.
    // Missing credentials are tested before a refused login, so they win if both are set.
    if (telemetry.lacksCredentials) {
        add("SSH NO LOGIN", DashboardTint::amber);
    } else if (telemetry.loginRefused) {
        // A wait counts only while the host is still connecting. If the status has moved on, the
        // switch below reports that status and the wait is ignored.
        add("SSH REFUSED", DashboardTint::red);
    } else if (telemetry.connectionWait && telemetry.connectionStatus == DashboardConnectionStatus::connecting) {
        add("SSH WAITING", DashboardTint::amber);
    } else {
        switch (telemetry.connectionStatus) {
            case DashboardConnectionStatus::connected: add("SSH OK", DashboardTint::greenLight); break;
            case DashboardConnectionStatus::connecting: add("SSH CONNECTING", DashboardTint::amber); break;
            case DashboardConnectionStatus::disconnected: add("SSH DOWN", DashboardTint::red); break;
            case DashboardConnectionStatus::failed: add("SSH FAILED", DashboardTint::red); break;
            case DashboardConnectionStatus::unavailable: add("SSH N/A", DashboardTint::textSecondary); break;
        }
    }
    switch (telemetry.probeStatus) {
        case DashboardProbeStatus::fresh: add("Probe FRESH", DashboardTint::greenLight); break;
        case DashboardProbeStatus::pending:
            add(telemetry.connectionWait ? "Probe WAITING" : "Probe PENDING", DashboardTint::amber);
            break;
        case DashboardProbeStatus::failed: add("Probe FAILED", DashboardTint::amber); break;
        case DashboardProbeStatus::stale: add("Probe STALE", DashboardTint::textSecondary); break;
        case DashboardProbeStatus::unsupported: add("Probe N/A", DashboardTint::textSecondary); break;
    }
    if (const auto worst = worstSeverity(card.incidents)) {
        const auto count = static_cast<std::int64_t>(card.incidents.size());
        // The count covers all incidents, but the tint follows the worst one: two warnings and one
        // critical alert give a red pill that counts 3.
        pills.push_back({texts.format("%lld incidente", {count}), severityTint(*worst)});
    } else {
        add("Fara incidente", DashboardTint::greenLight);
    }
    return pills;
}

// Offline is drawn grey here, although bucketCounts adds it to the critical figure.
DashboardTint bucketTone(DashboardReachabilityState bucket) {
    switch (bucket) {
        case DashboardReachabilityState::online: return DashboardTint::greenLight;
        case DashboardReachabilityState::warning: return DashboardTint::amber;
        case DashboardReachabilityState::critical: return DashboardTint::red;
        case DashboardReachabilityState::offline:
        case DashboardReachabilityState::stale: return DashboardTint::textSecondary;
    }
    return DashboardTint::textSecondary;
}

// Both limits are inclusive: 74 is green, 75 and 89 are amber, 90 is red.
DashboardTint resourceLevelTint(std::int64_t percent) {
    if (percent >= 90) return DashboardTint::red;
    if (percent >= 75) return DashboardTint::amber;
    return DashboardTint::greenLight;
}

DashboardTint resourceTint(const DashboardHostTelemetry& telemetry, std::int64_t percent) {
    // Figures kept from before the host went stale say nothing about now: they are drawn grey.
    if (telemetry.probeStatus == DashboardProbeStatus::stale) return DashboardTint::textSecondary;
    return resourceLevelTint(percent);
}

// Keeps a figure within 0 to 100: -3 becomes 0 and 104 becomes 100.
std::int64_t clampedPercent(std::int64_t percent) { return std::clamp<std::int64_t>(percent, 0, 100); }

DashboardTint serviceStateTint(DashboardServiceState state) {
    switch (state) {
        case DashboardServiceState::running: return DashboardTint::greenLight;
        case DashboardServiceState::degraded: return DashboardTint::amber;
        case DashboardServiceState::stopped: return DashboardTint::red;
        case DashboardServiceState::unknown: return DashboardTint::textSecondary;
    }
    return DashboardTint::textSecondary;
}

// Takes the head of the list as it stands, so the services should already be sorted. Six entries
// give 4 shown and a hidden count of 2; four or fewer give a hidden count of 0.
ChecksSection checksSection(const std::vector<DashboardServiceStatus>& services) {
    constexpr std::size_t shownAtMost = 4;
    ChecksSection section;
    const auto shown = std::min(services.size(), shownAtMost);
    section.shown.assign(services.begin(), services.begin() + static_cast<std::ptrdiff_t>(shown));
    section.hiddenCount = static_cast<std::int64_t>(services.size() - shown);
    return section;
}

std::string serviceChipText(const DashboardServiceStatus& status) {
    return dashboardServiceIcon(status.name) + " " + status.name;
}

// No value means the card needs no notice, which is the case for fresh and unsupported probes.
std::optional<std::string> hostNotice(const DashboardHostTelemetry& telemetry, const DashboardTexts& texts) {
    switch (telemetry.probeStatus) {
        case DashboardProbeStatus::pending:
            // The order of these tests sets which reason is shown when several apply: missing
            // credentials, refused login, the last error, then the wait for a free connection. The
            // general text is left for when none is known.
            if (telemetry.lacksCredentials) return texts.text("dashboard.hostNotice.noCredentials");
            if (telemetry.loginRefused) return texts.text("dashboard.hostNotice.loginRefused");
            // The error is shown just as it was recorded, whereas a failed probe puts it inside a
            // translated sentence.
            if (telemetry.lastProbeError) return *telemetry.lastProbeError;
            if (const auto& wait = telemetry.connectionWait) {
                return texts.format("dashboard.hostNotice.waitingForConnection",
                                    {static_cast<std::int64_t>(wait->inUse), static_cast<std::int64_t>(wait->limit)});
            }
            return texts.text("dashboard.hostNotice.pending");
        case DashboardProbeStatus::failed:
            if (telemetry.lastProbeError) {
                return texts.format("dashboard.hostNotice.failedWithError", {*telemetry.lastProbeError});
            }
            return texts.text("dashboard.hostNotice.failed");
        case DashboardProbeStatus::stale: return texts.text("dashboard.hostNotice.stale");
        case DashboardProbeStatus::fresh:
        case DashboardProbeStatus::unsupported: return std::nullopt;
    }
    return std::nullopt;
}

// A stale host has a notice too, but it is not marked as a warning.
bool hostNoticeIsWarning(const DashboardHostTelemetry& telemetry) {
    return telemetry.probeStatus == DashboardProbeStatus::pending || telemetry.probeStatus == DashboardProbeStatus::failed;
}

std::string uptimeText(double seconds) {
    // Past about 292 billion years the figure has no whole-number form.
    if (!std::isfinite(seconds) || seconds >= 9.0e18) return "—";
    // Negative figures and fractions below one second become 0. Together with the test above, this
    // leaves only values that fit the cast.
    const std::int64_t whole = seconds < 1 ? 0 : static_cast<std::int64_t>(seconds);
    // Shows at most two units and leaves out a zero minor one: 90061 seconds give "1d 1h" and
    // 86400 give "1d". When the major unit is zero the minor one stands alone, so 300 gives "5m"
    // and 59 gives "0m".
    const auto units = [](std::int64_t major, const char* majorUnit, std::int64_t minor, const char* minorUnit) {
        if (major == 0) return std::to_string(minor) + minorUnit;
        std::string text = std::to_string(major) + majorUnit;
        if (minor > 0) text += " " + std::to_string(minor) + minorUnit;
        return text;
    };
    if (whole >= 86'400) return units(whole / 86'400, "d", whole % 86'400 / 3'600, "h");
    return units(whole / 3'600, "h", whole % 3'600 / 60, "m");
}

// Only a missing figure gives the dash; a measured zero reads "0ms".
std::string latencyText(std::optional<std::int64_t> milliseconds) {
    return milliseconds ? std::to_string(*milliseconds) + "ms" : "—";
}

std::string addressText(const Host& host) {
    return host.user + "@" + host.address + ":" + std::to_string(host.port);
}

// Any route other than terminal gets the RDP button. SFTP is offered only next to the terminal,
// and only if the host offers SSH.
std::vector<HostActionItem> hostActions(const Host& host, AppRoute preferredRoute) {
    std::vector<HostActionItem> items;
    if (preferredRoute == AppRoute::terminal) {
        items.push_back({HostAction::openTerminal, "Terminal"});
        if (host.offersSSH()) items.push_back({HostAction::openSFTP, "SFTP"});
    } else {
        items.push_back({HostAction::openRDP, "Deschide RDP"});
    }
    items.push_back({HostAction::newRuleForHost, "Regula noua"});
    return items;
}

// Offers the same actions in the same order as hostActions, mostly with longer labels. A change to
// the choice of actions belongs in both.
std::vector<HostActionItem> hostContextMenu(const Host& host, AppRoute preferredRoute) {
    std::vector<HostActionItem> items;
    if (preferredRoute == AppRoute::terminal) {
        items.push_back({HostAction::openTerminal, "Deschide Terminal"});
        if (host.offersSSH()) items.push_back({HostAction::openSFTP, "Deschide SFTP"});
    } else {
        items.push_back({HostAction::openRDP, "Deschide RDP"});
    }
    items.push_back({HostAction::newRuleForHost, "Regula noua pentru host"});
    return items;
}

void performHostAction(AppState& state, const Host& host, HostAction action) {
    switch (action) {
        case HostAction::openTerminal: state.openHost(host, AppRoute::terminal, true); break;
        case HostAction::openSFTP: state.navigate(AppRoute::sftp, host.id); break;
        // Takes two calls: the host is opened on the RDP route, and then the connection is
        // requested. The terminal case makes only the first kind of call.
        case HostAction::openRDP:
            state.openHost(host, AppRoute::rdp, true);
            state.connectRDP(host, std::nullopt, false);
            break;
        // The two arguments of the rule editor tell the cases apart: a host without a rule here, a
        // rule without a host in editRule, and neither in openAlertRules.
        case HostAction::newRuleForHost: state.openAlertRuleEditor(std::nullopt, host.id); break;
    }
}

// The age is worked out from the time passed in, so the line can be brought up to date without
// making the view state again. The age goes through the translation as well, since it may be a
// word instead of a figure.
std::string incidentDetailText(const DashboardIncidentSnapshot& incident, Date now, const DashboardTexts& texts) {
    return texts.format("dashboard.incidentLastOk",
                        {localizedConditionWords(incident.alert.threshold, texts),
                         texts.text(lastUpdateAgeText(incident.telemetry.lastUpdatedAt, now))});
}

// Any route other than RDP reads as Terminal here, while hostActions falls back to RDP for any
// route other than terminal.
std::string incidentOpenTitle(AppRoute preferredRoute) { return preferredRoute == AppRoute::rdp ? "RDP" : "Terminal"; }

void openIncidentHost(AppState& state, const Host& host) {
    // The route is asked of the state at the moment of opening, not taken from the incident on
    // view, so a preference changed since the last refresh is respected.
    state.openHost(host, state.preferredConsoleRoute(host), true);
}

void editRule(AppState& state, const UUID& ruleID) { state.openAlertRuleEditor(ruleID, std::nullopt); }

void openAlertRules(AppState& state) { state.openAlertRuleEditor(std::nullopt, std::nullopt); }

DashboardViewState makeViewState(const AppState& state) {
    return makeViewState(inputs(state), state.listOrders(), DashboardTexts::of(state));
}

DashboardInputs inputs(const AppState& state) {
    DashboardInputs in;
    in.hosts = state.hosts();
    in.telemetryByHostID = state.dashboardTelemetryByHostID();
    in.activeAlerts = state.dashboardActiveAlerts();
    in.rules = state.dashboardAlertRules();
    in.forwards = state.forwards();
    in.portForwardStatesByRuleID = state.portForwardStatesByRuleID();
    // Captures the state by reference, so these inputs must not outlive it. makeViewState calls
    // this only for hosts that have no telemetry entry.
    in.placeholderTelemetry = [&state](const Host& host) { return dashboardPlaceholderTelemetry(state, host); };
    return in;
}

void startRefresh(AppState& state) { state.startDashboardRefreshLoop(); }

std::optional<Date> lastRefreshAt(const AppState& state) { return state.dashboardLastRefreshAt(); }

void toggleRule(AppState& state, const UUID& ruleID, bool enabled) { state.setDashboardAlertRule(ruleID, enabled); }

void deleteRule(AppState& state, const UUID& ruleID) {
    // Works on its own copy of the list and then hands the whole list back. An unknown id removes
    // nothing, but the list is still set again.
    auto rules = state.dashboardAlertRules();
    std::erase_if(rules, [&](const DashboardAlertRule& rule) { return rule.id == ruleID; });
    state.setDashboardAlertRules(std::move(rules));
}

}  // namespace DashboardScreenState

}  // namespace kestrix
