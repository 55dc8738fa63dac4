/*
 * Checks the pure functions that turn hosts, telemetry, alerts and rules into what the dashboard
 * shows, with no widgets and no network. Small builders make the inputs, and most tests run a
 * table of cases through one function. The larger tests call makeViewState or ruleSnapshots, where
 * ranking, sorting, counting and wording come together. Untranslated texts return the lookup key
 * itself, so expected strings such as "dashboard.hostCount.many" show which key was chosen; tests
 * that care about the arguments put in their own format function.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/ListOrders.hpp"
#include "ui/dashboard/DashboardScreenState.hpp"

namespace kestrix {
namespace {

namespace S = DashboardScreenState;
using Severity = DashboardAlertItem::Severity;
using Reach = DashboardReachabilityState;
using Probe = DashboardProbeStatus;

// Ages are measured from this fixed moment and not from the clock, so the expected texts are the
// same on each run.
const Date now{800'000'000};

// Each call draws a new id, so two hosts with the same name are still different hosts. Keep the
// returned value when an alert, rule or telemetry entry has to point to it.
Host host(const std::string& name, Host::Kind kind = Host::Kind::ssh) {
    Host value;
    value.id = UUID::random();
    value.name = name;
    value.address = "10.0.0.1";
    value.user = "ops";
    value.kind = kind;
    return value;
}

// The host's id and name are copied into the alert. Leave the id out for an alert no rule owns;
// pass "<rule id>-<host id>" to make it count for a user rule.
DashboardAlertItem alert(const Host& on, Severity severity, std::string metric = "CPU", std::string id = {}) {
    DashboardAlertItem item;
    item.id = id.empty() ? UUID::random().uuidString() : id;
    item.hostID = on.id;
    item.hostName = on.name;
    item.metric = std::move(metric);
    item.severity = severity;
    item.threshold = "> 90%";
    return item;
}

// A connected host last updated 5 seconds before `now`; tests that need another connection state
// overwrite it afterwards.
DashboardHostTelemetry telemetry(Probe probe, Reach reachability) {
    DashboardHostTelemetry value;
    value.probeStatus = probe;
    value.reachability = reachability;
    value.connectionStatus = DashboardConnectionStatus::connected;
    value.lastUpdatedAt = now.addingSeconds(-5);
    return value;
}

// The empty third value is the card's service list, which the tests using this helper do not need.
DashboardHostCardSnapshot card(const Host& of, DashboardHostTelemetry shown, std::vector<DashboardAlertItem> incidents = {}) {
    return {of, std::move(shown), {}, std::move(incidents)};
}

// The metric id is "cpu" for every kind, so tests tell rules apart by title and kind. With no host
// id set the rule covers all servers, until a test assigns one.
DashboardAlertRule rule(DashboardRuleMetricKind kind, std::string metricTitle, DashboardRuleCondition condition,
                        std::string threshold, Severity severity) {
    DashboardAlertRule value;
    value.id = UUID::random();
    value.metric = {"cpu", std::move(metricTitle), kind};
    value.condition = condition;
    value.thresholdValue = std::move(threshold);
    value.severity = severity;
    return value;
}

// The placeholder of a host never probed, as the state describes it.
DashboardHostTelemetry placeholder(const Host& of) {
    DashboardHostTelemetry value;
    // This far-off date marks a host that was never updated: lastUpdateAgeText answers "stale" for
    // it instead of counting minutes.
    value.lastUpdatedAt = Date{-63114076800.0};
    value.lastProbeAttemptAt = value.lastUpdatedAt;
    // The two branches end in different buckets. An SSH host waits for its first probe and ranks
    // as warning (2), while a host without SSH cannot be probed and ranks as offline (4).
    if (of.offersSSH()) {
        value.connectionStatus = DashboardConnectionStatus::disconnected;
        value.probeStatus = Probe::pending;
        value.reachability = Reach::stale;
    } else {
        value.connectionStatus = DashboardConnectionStatus::unavailable;
        value.probeStatus = Probe::unsupported;
        value.reachability = Reach::offline;
    }
    return value;
}

std::vector<std::string> names(const std::vector<DashboardHostCardSnapshot>& cards) {
    std::vector<std::string> out;
    for (const auto& c : cards) out.push_back(c.host.name);
    return out;
}

// The precedence is critical, offline, stale, warning. In the mixed cases the worst one is never
// first, and in two of them it is not last either, so picking by position would fail.
TEST(DashboardScreenState, WorstSeverityFollowsPrecedenceNotListOrder) {
    const auto h = host("web");
    const struct {
        const char* name;
        std::vector<Severity> severities;
        std::optional<Severity> worst;
    } cases[] = {
        {"none", {}, std::nullopt},
        {"warning stale warning", {Severity::warning, Severity::stale, Severity::warning}, Severity::stale},
        {"offline critical", {Severity::offline, Severity::critical}, Severity::critical},
        {"warning offline stale", {Severity::warning, Severity::offline, Severity::stale}, Severity::offline},
        {"warning only", {Severity::warning}, Severity::warning},
    };
    for (const auto& c : cases) {
        std::vector<DashboardAlertItem> alerts;
        for (const auto severity : c.severities) alerts.push_back(alert(h, severity));
        EXPECT_EQ(S::worstSeverity(alerts), c.worst) << c.name;
    }
}

// Incidents decide the bucket when there are any, then the probe status, then reachability. The
// rank follows from the bucket: online 1, warning 2, stale 3, offline 4, critical 5.
TEST(DashboardScreenState, BucketAndRankComeFromIncidentsBeforeProbeAndReachability) {
    const auto h = host("web");
    // Without incidents, a pending or failed probe gives warning and a stale probe gives stale,
    // whatever reachability says; fresh and unsupported probes pass reachability through.
    // Incidents can also lower the result: a warning alert on a host with critical reachability
    // gives warning, rank 2.
    const struct {
        const char* name;
        std::vector<Severity> incidents;
        Probe probe;
        Reach reachability;
        Reach bucket;
        int rank;
    } cases[] = {
        {"fresh online", {}, Probe::fresh, Reach::online, Reach::online, 1},
        {"fresh critical", {}, Probe::fresh, Reach::critical, Reach::critical, 5},
        {"unsupported offline", {}, Probe::unsupported, Reach::offline, Reach::offline, 4},
        {"fresh reach warning", {}, Probe::fresh, Reach::warning, Reach::warning, 2},
        {"pending", {}, Probe::pending, Reach::critical, Reach::warning, 2},
        {"failed", {}, Probe::failed, Reach::online, Reach::warning, 2},
        {"stale probe", {}, Probe::stale, Reach::online, Reach::stale, 3},
        {"warning alert beats critical reachability", {Severity::warning}, Probe::fresh, Reach::critical, Reach::warning, 2},
        {"offline alert", {Severity::offline}, Probe::fresh, Reach::online, Reach::offline, 4},
        {"warning and stale", {Severity::warning, Severity::stale}, Probe::fresh, Reach::online, Reach::stale, 3},
        {"stale and offline", {Severity::stale, Severity::offline}, Probe::fresh, Reach::online, Reach::offline, 4},
        {"critical alert", {Severity::critical}, Probe::pending, Reach::online, Reach::critical, 5},
    };
    for (const auto& c : cases) {
        std::vector<DashboardAlertItem> alerts;
        for (const auto severity : c.incidents) alerts.push_back(alert(h, severity));
        const auto snapshot = card(h, telemetry(c.probe, c.reachability), alerts);
        EXPECT_EQ(S::healthBucket(snapshot), c.bucket) << c.name;
        EXPECT_EQ(S::hostSortRank(snapshot), c.rank) << c.name;
    }
}

TEST(DashboardScreenState, CardsSortByRankThenNameIgnoringCaseAndStayStableOnTies) {
    const ListOrders orders("ro");
    const auto fresh = telemetry(Probe::fresh, Reach::online);
    const auto beta1 = host("beta");
    const auto beta2 = host("Beta");
    // The ranks are crit 5, down 4, stale-box 3, pending 2, and 1 for the other three, which then
    // fall back to their names. The alert of "crit" is made on another host value with its own id,
    // which does no harm here because ranking looks at severity alone.
    std::vector<DashboardHostCardSnapshot> cards{
        card(host("zulu"), fresh),
        card(host("Beta"), fresh),
        card(host("alpha"), fresh),
        card(host("stale-box"), telemetry(Probe::stale, Reach::online)),
        card(host("crit"), fresh, {alert(host("crit"), Severity::critical)}),
        card(host("down"), telemetry(Probe::fresh, Reach::offline)),
        card(host("pending"), telemetry(Probe::pending, Reach::stale)),
    };
    S::sortHostCards(cards, orders);
    EXPECT_EQ(names(cards),
              (std::vector<std::string>{"crit", "down", "stale-box", "pending", "alpha", "Beta", "zulu"}));

    // "beta" and "Beta" are equal when case is ignored, so the sort must leave them as they came.
    // Trying both input orders shows that neither letter case nor id breaks the tie.
    std::vector<DashboardHostCardSnapshot> ties{card(beta1, fresh), card(beta2, fresh)};
    S::sortHostCards(ties, orders);
    EXPECT_EQ(ties[0].host.id, beta1.id);
    // With the input reversed, the other host has to come first.
    std::vector<DashboardHostCardSnapshot> swapped{card(beta2, fresh), card(beta1, fresh)};
    S::sortHostCards(swapped, orders);
    EXPECT_EQ(swapped[0].host.id, beta2.id);
}

TEST(DashboardScreenState, ServicesSortStoppedFirstThenByName) {
    const ListOrders orders("ro");
    // The expected order of states is stopped, degraded, running, unknown, so an unknown service
    // goes below the running ones. Inside a state the name decides: "Backup" before "redis", "api"
    // before "nginx".
    std::vector<DashboardServiceStatus> services{
        {"nginx", "nginx", DashboardServiceState::running},   {"redis", "redis", DashboardServiceState::stopped},
        {"agent", "agent", DashboardServiceState::unknown},   {"php", "php-fpm", DashboardServiceState::degraded},
        {"api", "api", DashboardServiceState::running},       {"b", "Backup", DashboardServiceState::stopped},
    };
    S::sortServices(services, orders);
    std::vector<std::string> order;
    for (const auto& s : services) order.push_back(s.name);
    EXPECT_EQ(order, (std::vector<std::string>{"Backup", "redis", "php-fpm", "api", "nginx", "agent"}));
}

TEST(DashboardScreenState, BucketCountsFoldOfflineIntoCritical) {
    // Five hosts fall into four counts; offline and critical share the third, which makes it 2.
    EXPECT_EQ(S::bucketCounts({Reach::online, Reach::offline, Reach::critical, Reach::stale, Reach::warning}),
              (S::BucketCounts{1, 1, 2, 1}));
    EXPECT_EQ(S::bucketCounts({}), (S::BucketCounts{}));
}

TEST(DashboardScreenState, AgeTextsUseSecondsThenWholeMinutes) {
    // Ages are cut, not rounded: 59.99 seconds is still "59s" and 75 seconds is "1m". Minutes are
    // the largest unit, so 7200 seconds reads "120m", and a time 30 seconds in the future is held
    // at "0s".
    const struct {
        double secondsAgo;
        const char* text;
    } cases[] = {{0.9, "0s"}, {59, "59s"}, {59.99, "59s"}, {60, "1m"}, {75, "1m"},
                 {3599, "59m"}, {7200, "120m"}, {-30, "0s"}};
    for (const auto& c : cases) {
        EXPECT_EQ(S::ageText(now.addingSeconds(-c.secondsAgo), now), c.text) << c.secondsAgo;
        EXPECT_EQ(S::lastUpdateAgeText(now.addingSeconds(-c.secondsAgo), now), c.text) << c.secondsAgo;
    }
    EXPECT_EQ(S::lastUpdateAgeText(Date{-63114076800.0}, now), "stale");
    // A date even earlier than the placeholder's is stale too, so the check is not for that one
    // value alone.
    EXPECT_EQ(S::lastUpdateAgeText(Date{-1.0e12}, now), "stale");
}

// makeViewState joins telemetry, alerts and forwards to the hosts by id, then sorts and counts.
// The inputs hold a gap for each join: hosts without telemetry, an alert without a host, and a
// forward without a runtime state.
TEST(DashboardScreenState, ViewStateCardsCountsIncidentsAndTunnels) {
    const ListOrders orders("ro");
    const auto web = host("web");
    const auto db = host("DB");
    const auto desk = host("desk", Host::Kind::rdp);
    const auto fresh = host("fresh");
    const auto gone = host("deleted");

    DashboardInputs inputs;
    // `gone` is left out on purpose, which makes its alert an orphan.
    inputs.hosts = {web, db, desk, fresh};
    // Reachability is critical here, yet DB's only alert is a warning and incidents come first, so
    // the host ranks 2 and not 5.
    auto dbTelemetry = telemetry(Probe::fresh, Reach::critical);
    dbTelemetry.services = {{"nginx", "nginx", DashboardServiceState::running}};
    dbTelemetry.customChecks = {{"custom-check:x", "queue", DashboardServiceState::stopped}};
    // web and desk have no entry, so their cards are built from the placeholder function below.
    inputs.telemetryByHostID = {{db.id, dbTelemetry}, {fresh.id, telemetry(Probe::fresh, Reach::online)}};
    inputs.activeAlerts = {alert(web, Severity::offline, "reachability"), alert(gone, Severity::critical),
                           alert(db, Severity::warning, "RAM"), alert(web, Severity::warning, "Disk")};
    inputs.placeholderTelemetry = placeholder;

    PortForwardRule active, starting, missing, failed;
    // The ids are set through pointers before the rules are copied into the inputs; setting them
    // later would not reach the copies.
    for (auto* r : {&active, &starting, &missing, &failed}) r->id = UUID::random();
    inputs.forwards = {active, starting, missing, failed};
    PortForwardRuntimeSnapshot activeState, startingState, failedState;
    activeState.status = PortForwardStatus::active;
    startingState.status = PortForwardStatus::starting;
    failedState.status = PortForwardStatus::failed;
    // `missing` has no runtime state at all. Of the four forwards only the one with status active
    // counts as a tunnel; starting and failed do not.
    inputs.portForwardStatesByRuleID = {{active.id, activeState}, {starting.id, startingState}, {failed.id, failedState}};

    const auto view = S::makeViewState(inputs, orders, DashboardTexts::untranslated());
    // web offline (4), desk placeholder offline (4), DB warning alert (2), fresh online (1).
    EXPECT_EQ(names(view.displayedHosts), (std::vector<std::string>{"desk", "web", "DB", "fresh"}));
    // desk and web tie at rank 4, so the name puts desk first. It is an RDP host, hence the
    // unsupported probe from the placeholder.
    EXPECT_EQ(view.displayedHosts[0].telemetry.probeStatus, Probe::unsupported);
    // Both of web's alerts reach its card although other hosts' alerts stand between them in the
    // list.
    EXPECT_EQ(view.displayedHosts[1].incidents.size(), 2u);
    // web's probe is still pending, which alone would rank 2; its offline alert lifts it to 4.
    EXPECT_EQ(view.displayedHosts[1].telemetry.probeStatus, Probe::pending);
    // The stopped custom check comes before the running service.
    ASSERT_EQ(view.displayedHosts[2].services.size(), 2u);
    EXPECT_EQ(view.displayedHosts[2].services[0].name, "queue");
    EXPECT_EQ(view.healthyHostsCount, 1);
    EXPECT_EQ(view.warningHostsCount, 1);
    // These are web and desk, both offline and counted as critical. The four counts add up to the
    // four hosts.
    EXPECT_EQ(view.criticalHostsCount, 2);
    EXPECT_EQ(view.staleHostsCount, 0);
    EXPECT_EQ(view.activeTunnelsCount, 1);
    // The deleted host's alert is dropped; the rest keep the alert list's order.
    ASSERT_EQ(view.incidents.size(), 3u);
    EXPECT_EQ(view.incidents[0].alert.id, inputs.activeAlerts[0].id);
    EXPECT_EQ(view.incidents[1].host.name, "DB");
    // The incident carries the host's telemetry just as it was given, services and custom checks
    // still in their separate lists.
    EXPECT_EQ(view.incidents[1].telemetry, dbTelemetry);
    EXPECT_EQ(view.incidents[2].alert.metric, "Disk");
}

// Rule rows do not depend on there being hosts, so a saved rule can still be listed when the
// catalogue is empty.
TEST(DashboardScreenState, EmptyCatalogueStillListsSavedRules) {
    const ListOrders orders("ro");
    DashboardInputs inputs;
    inputs.rules = {rule(DashboardRuleMetricKind::resource, "CPU %", DashboardRuleCondition::greaterThan, "90",
                         Severity::critical)};
    const auto view = S::makeViewState(inputs, orders, DashboardTexts::untranslated());
    EXPECT_TRUE(view.displayedHosts.empty());
    EXPECT_TRUE(view.incidents.empty());
    EXPECT_EQ(view.healthyHostsCount + view.warningHostsCount + view.criticalHostsCount + view.staleHostsCount, 0);
    ASSERT_EQ(view.alertRules.size(), 1u);
    EXPECT_EQ(view.alertRules[0].statusLabel, "ACTIVA");
}

// With no user rules, rows are derived from the active alerts, grouped by cause. The number on a
// row is of hosts, not of alerts.
TEST(DashboardScreenState, AutoRowsCountDistinctDisplayedHostsPerCause) {
    const auto texts = DashboardTexts::untranslated();
    const auto a = host("a");
    const auto b = host("b");
    const auto c = host("c");
    const auto gone = host("gone");
    const auto fresh = telemetry(Probe::fresh, Reach::online);
    const std::vector<DashboardHostCardSnapshot> cards{card(a, fresh), card(b, fresh), card(c, fresh)};
    const std::vector<Host> hosts{a, b, c};

    // Healthy hosts alone give no rows: a cause needs at least one alert.
    EXPECT_TRUE(S::ruleSnapshots(cards, {}, {}, hosts, texts).empty());

    // Two hosts with disk alerts (any case), offline and stale on one host, a service alert and a
    // reachability-metric warning that is neither a service alert nor a reachability row.
    const std::vector<DashboardAlertItem> alerts{
        alert(a, Severity::critical, "Disk"), alert(a, Severity::warning, "Disk"), alert(b, Severity::warning, "disk"),
        alert(c, Severity::offline, "ssh"),   alert(c, Severity::stale, "status"), alert(b, Severity::warning, "nginx"),
        alert(a, Severity::warning, "Reachability"), alert(gone, Severity::critical, "CPU")};
    // The critical CPU alert belongs to a host that is not displayed, so no "cpu-high" row appears
    // and three rows remain.
    const auto rows = S::ruleSnapshots(cards, {}, alerts, hosts, texts);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].id, "disk-critical");
    // Three disk alerts, two of them on host a, come to two hosts; "Disk" and "disk" count as the
    // same metric.
    EXPECT_EQ(rows[0].affectedHosts, 2);
    EXPECT_EQ(rows[0].title, "Disk Critical — dashboard.hostCount.many");
    EXPECT_EQ(rows[0].subtitle, "disk > 90% → CRIT");
    EXPECT_EQ(rows[0].tint, DashboardTint::red);
    EXPECT_EQ(rows[1].id, "reachability-offline");
    // Host c is both offline and stale, but is counted once.
    EXPECT_EQ(rows[1].affectedHosts, 1);
    EXPECT_EQ(rows[1].title, "Reachability Lost — dashboard.hostCount.one");
    EXPECT_EQ(rows[2].id, "service-health");
    // Only "nginx" on host b counts as a service alert.
    EXPECT_EQ(rows[2].affectedHosts, 1);
    for (const auto& row : rows) {
        EXPECT_EQ(row.statusLabel, "AUTO");
        EXPECT_EQ(row.statusTint, DashboardTint::accentLight);
        // An automatic row has no saved rule behind it, so there is no source id.
        EXPECT_FALSE(row.sourceRuleID);
    }

    // Every displayed host affected: the scope is all servers.
    const auto all = S::ruleSnapshots(
        cards, {}, {alert(a, Severity::warning, "cpu"), alert(b, Severity::warning, "CPU"), alert(c, Severity::critical, "CPU")},
        hosts, texts);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].id, "cpu-high");
    // All three displayed hosts have a CPU alert, so the title names all servers where two of
    // three would have used the count text.
    EXPECT_EQ(all[0].title, "CPU High — dashboard.allServers");
    EXPECT_EQ(all[0].affectedHosts, 3);
}

// Once there are user rules, the rows are those rules, in the given order. The "Disk" alert below,
// which belongs to no rule, therefore adds no row of its own.
TEST(DashboardScreenState, UserRulesReplaceAutoRowsAndCountTheirOwnAlerts) {
    const auto texts = DashboardTexts::untranslated();
    const auto a = host("alpha");
    const auto b = host("bravo");
    auto forAll = rule(DashboardRuleMetricKind::resource, "CPU %", DashboardRuleCondition::greaterThan, "90",
                       Severity::critical);
    auto paused = rule(DashboardRuleMetricKind::service, "nginx", DashboardRuleCondition::equals, "stopped",
                       Severity::warning);
    paused.hostID = b.id;
    paused.isEnabled = false;
    auto orphan = rule(DashboardRuleMetricKind::freshness, "Last update", DashboardRuleCondition::notUpdatedFor, "120",
                       Severity::stale);
    // This id matches neither host in the list, as when a rule outlives its host.
    orphan.hostID = UUID::random();
    const std::vector<DashboardAlertItem> alerts{
        alert(a, Severity::critical, "CPU", forAll.id.uuidString() + "-" + a.id.uuidString()),
        alert(b, Severity::critical, "CPU", forAll.id.uuidString() + "-" + b.id.uuidString()),
        alert(b, Severity::warning, "nginx", paused.id.uuidString() + "-" + b.id.uuidString()),
        alert(b, Severity::warning, "Disk")};
    // The card list is empty and the first rule still counts two hosts, so user rules are counted
    // from the alert ids and not from the displayed cards.
    const auto rows = S::ruleSnapshots({}, {forAll, paused, orphan}, alerts, {a, b}, texts);
    ASSERT_EQ(rows.size(), 3u);

    EXPECT_EQ(rows[0].id, forAll.id.uuidString());
    EXPECT_EQ(rows[0].title, "CPU % — dashboard.allServers");
    EXPECT_EQ(rows[0].affectedHosts, 2);
    EXPECT_EQ(rows[0].subtitle, "dashboard.ruleSubtitle.current");
    EXPECT_EQ(rows[0].tint, DashboardTint::red);
    EXPECT_EQ(rows[0].statusLabel, "ACTIVA");
    EXPECT_EQ(rows[0].statusTint, DashboardTint::greenLight);
    EXPECT_EQ(rows[0].sourceRuleID, forAll.id);

    EXPECT_EQ(rows[1].title, "nginx — bravo");
    // An alert with this rule's id exists for bravo, but a paused rule counts none.
    EXPECT_EQ(rows[1].affectedHosts, 0);
    EXPECT_EQ(rows[1].statusLabel, "PAUZATA");
    EXPECT_EQ(rows[1].statusTint, DashboardTint::textSecondary);
    EXPECT_FALSE(rows[1].isEnabled);

    EXPECT_EQ(rows[2].title, "Last update — Server lipsa") << "a rule of a deleted host never reads as all servers";
    EXPECT_EQ(rows[2].tint, DashboardTint::textSecondary);

    // The subtitle's format gets the condition and the count text.
    DashboardTexts recording = texts;
    std::vector<LocalizedArgument> seen;
    // The format function is also called for the host count text, so the arguments are kept only
    // for the subtitle's key; otherwise another call could overwrite them.
    recording.format = [&](std::string_view key, const std::vector<LocalizedArgument>& arguments) {
        if (key == "dashboard.ruleSubtitle.current") seen = arguments;
        return std::string(key);
    };
    S::userRuleSnapshot(forAll, {a, b}, alerts, recording);
    // The count is already turned into text when it reaches the subtitle: two hosts give the
    // "many" key as a string, not the number 2.
    EXPECT_EQ(seen, (std::vector<LocalizedArgument>{std::string("mai mare decât 90% → CRITICAL"),
                                                    std::string("dashboard.hostCount.many")}));
}

TEST(DashboardScreenState, ConditionTextUnitsWordsAndSeverity) {
    // The text is the condition's word, the threshold, a unit and the severity. The unit comes
    // from the metric kind: "%" for resource, "s" for freshness, none for service, custom check
    // and reachability. Severity is spelled in full here, "CRITICAL" and not the pill's "CRIT".
    const struct {
        DashboardRuleMetricKind kind;
        DashboardRuleCondition condition;
        const char* threshold;
        Severity severity;
        const char* text;
    } cases[] = {
        {DashboardRuleMetricKind::resource, DashboardRuleCondition::greaterThan, "90", Severity::critical,
         "mai mare decât 90% → CRITICAL"},
        {DashboardRuleMetricKind::freshness, DashboardRuleCondition::notUpdatedFor, "120", Severity::stale,
         "mai vechi decât 120s → STALE"},
        {DashboardRuleMetricKind::service, DashboardRuleCondition::equals, "stopped", Severity::warning,
         "este stopped → WARNING"},
        {DashboardRuleMetricKind::resource, DashboardRuleCondition::lessThan, "5", Severity::offline,
         "mai mic decât 5% → OFFLINE"},
        {DashboardRuleMetricKind::customCheck, DashboardRuleCondition::equals, "degraded", Severity::warning,
         "este degraded → WARNING"},
        {DashboardRuleMetricKind::reachability, DashboardRuleCondition::equals, "offline", Severity::offline,
         "este offline → OFFLINE"},
    };
    for (const auto& c : cases) {
        // The metric title "m" is not part of any expected text; the row shows the title
        // separately.
        EXPECT_EQ(S::conditionText(rule(c.kind, "m", c.condition, c.threshold, c.severity)), c.text) << c.text;
    }
}

TEST(DashboardScreenState, HostCountTextPicksTheKeyByNumber) {
    const auto texts = DashboardTexts::untranslated();
    EXPECT_EQ(S::hostCountText(0, texts), "dashboard.hostCount.zero");
    EXPECT_EQ(S::hostCountText(1, texts), "dashboard.hostCount.one");
    DashboardTexts numbers = texts;
    // This format function ignores the key and prints the first argument, which proves that the
    // number itself is handed over and not only used to choose the key.
    numbers.format = [](std::string_view, const std::vector<LocalizedArgument>& arguments) {
        return formatLocalized("%d hosts", arguments);
    };
    EXPECT_EQ(S::hostCountText(7, numbers), "7 hosts");
}

TEST(DashboardScreenState, StatusPillsTable) {
    const auto h = host("web");
    // The pills come in the order connection, probe, incidents. The incident pill takes its tint
    // from the worst severity: critical with warning gives a red "2 incidente", a lone stale alert
    // gives the secondary text tint. A failed connection is red while a failed probe is amber.
    const struct {
        DashboardConnectionStatus connection;
        Probe probe;
        std::vector<Severity> incidents;
        std::vector<S::Pill> pills;
    } cases[] = {
        {DashboardConnectionStatus::connected, Probe::fresh, {},
         {{"SSH OK", DashboardTint::greenLight}, {"Probe FRESH", DashboardTint::greenLight},
          {"Fara incidente", DashboardTint::greenLight}}},
        {DashboardConnectionStatus::connecting, Probe::pending, {Severity::warning},
         {{"SSH CONNECTING", DashboardTint::amber}, {"Probe PENDING", DashboardTint::amber},
          {"1 incidente", DashboardTint::amber}}},
        {DashboardConnectionStatus::disconnected, Probe::failed, {Severity::critical, Severity::warning},
         {{"SSH DOWN", DashboardTint::red}, {"Probe FAILED", DashboardTint::amber}, {"2 incidente", DashboardTint::red}}},
        {DashboardConnectionStatus::failed, Probe::stale, {Severity::stale},
         {{"SSH FAILED", DashboardTint::red}, {"Probe STALE", DashboardTint::textSecondary},
          {"1 incidente", DashboardTint::textSecondary}}},
        {DashboardConnectionStatus::unavailable, Probe::unsupported, {},
         {{"SSH N/A", DashboardTint::textSecondary}, {"Probe N/A", DashboardTint::textSecondary},
          {"Fara incidente", DashboardTint::greenLight}}},
    };
    for (const auto& c : cases) {
        auto shown = telemetry(c.probe, Reach::online);
        // The builder sets the connection to connected, so each case has to put in its own.
        shown.connectionStatus = c.connection;
        std::vector<DashboardAlertItem> alerts;
        for (const auto severity : c.incidents) alerts.push_back(alert(h, severity));
        EXPECT_EQ(S::hostStatusPills(card(h, shown, alerts), DashboardTexts::untranslated()), c.pills) << c.pills[0].text;
    }
}

TEST(DashboardScreenState, ResourceLevelsAndClamping) {
    // The limits belong to the higher level: 75 is already amber and 90 already red. Readings are
    // held to 0 through 100 before the tint is chosen, so -4 shows as a green 0 and 120 as a red
    // 100.
    const struct {
        std::int64_t reading;
        std::int64_t shown;
        DashboardTint tint;
    } cases[] = {{-4, 0, DashboardTint::greenLight}, {0, 0, DashboardTint::greenLight}, {74, 74, DashboardTint::greenLight},
                 {75, 75, DashboardTint::amber},     {89, 89, DashboardTint::amber},     {90, 90, DashboardTint::red},
                 {100, 100, DashboardTint::red},     {120, 100, DashboardTint::red}};
    for (const auto& c : cases) {
        EXPECT_EQ(S::clampedPercent(c.reading), c.shown) << c.reading;
        EXPECT_EQ(S::resourceLevelTint(S::clampedPercent(c.reading)), c.tint) << c.reading;
    }
}

TEST(DashboardScreenState, ChecksSectionShowsFourThenAnOverflowCount) {
    std::vector<DashboardServiceStatus> services;
    // Five services are one more than the section shows, so one is hidden. The fourth shown is
    // "s3", which means the input order is kept.
    for (int i = 0; i < 5; ++i) services.push_back({std::to_string(i), "s" + std::to_string(i), DashboardServiceState::running});
    const auto five = S::checksSection(services);
    EXPECT_EQ(five.shown.size(), 4u);
    EXPECT_EQ(five.shown[3].name, "s3");
    EXPECT_EQ(five.hiddenCount, 1);
    services.pop_back();
    // Exactly four fit, so no overflow is counted.
    EXPECT_EQ(S::checksSection(services).hiddenCount, 0);
    EXPECT_EQ(S::checksSection(services).shown.size(), 4u);
    EXPECT_TRUE(S::checksSection({}).shown.empty());
}

TEST(DashboardScreenState, HostNoticeByProbeStatus) {
    std::vector<LocalizedArgument> arguments;
    DashboardTexts texts = DashboardTexts::untranslated();
    texts.format = [&](std::string_view key, const std::vector<LocalizedArgument>& given) {
        arguments = given;
        return std::string(key);
    };
    // A failed probe has two texts, depending on whether an error is known. A stale probe gives a
    // notice that is not a warning, and a fresh probe gives none even if an old error is still
    // stored.
    const struct {
        Probe probe;
        std::optional<std::string> error;
        std::optional<std::string> notice;
        bool warning;
    } cases[] = {
        {Probe::pending, std::nullopt, "dashboard.hostNotice.pending", true},
        {Probe::failed, "Connection refused", "dashboard.hostNotice.failedWithError", true},
        {Probe::failed, std::nullopt, "dashboard.hostNotice.failed", true},
        {Probe::stale, std::nullopt, "dashboard.hostNotice.stale", false},
        {Probe::fresh, "old error", std::nullopt, false},
        {Probe::unsupported, std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        auto shown = telemetry(c.probe, Reach::online);
        shown.lastProbeError = c.error;
        EXPECT_EQ(S::hostNotice(shown, texts), c.notice) << rawValue(c.probe);
        EXPECT_EQ(S::hostNoticeIsWarning(shown), c.warning) << rawValue(c.probe);
    }
    // `arguments` holds what the latest formatted notice passed, and in the table that is the
    // stale case; the failed case is run again to look at its own.
    auto failed = telemetry(Probe::failed, Reach::online);
    failed.lastProbeError = "Connection refused";
    S::hostNotice(failed, texts);
    EXPECT_EQ(arguments, (std::vector<LocalizedArgument>{std::string("Connection refused")}));
}

TEST(DashboardScreenState, FooterTexts) {
    // Uptime is cut to whole minutes and units of zero are left out: 3'600 is "1h", 3'660 is "1h
    // 1m", and 90'000 is one day plus one hour. Less than a minute, or a negative value, reads
    // "0m".
    const struct {
        double seconds;
        const char* text;
    } uptimes[] = {{0, "0m"}, {59, "0m"}, {3600, "1h"}, {3660, "1h 1m"}, {86'399, "23h 59m"},
                   {86'400, "1d"}, {90'000, "1d 1h"}, {-5, "0m"}};
    for (const auto& c : uptimes) EXPECT_EQ(S::uptimeText(c.seconds), c.text) << c.seconds;
    // Infinity has no whole number of minutes, so it gets the same dash as a missing latency.
    EXPECT_EQ(S::uptimeText(std::numeric_limits<double>::infinity()), "—");
    EXPECT_EQ(S::latencyText(std::nullopt), "—");
    EXPECT_EQ(S::latencyText(42), "42ms");
    auto h = host("web");
    h.port = 2222;
    EXPECT_EQ(S::addressText(h), "ops@10.0.0.1:2222");
}

TEST(DashboardScreenState, ActionsAndMenuFollowRouteAndKinds) {
    using A = S::HostAction;
    auto both = host("both");
    // This host supports both kinds, so the route decides which way of opening it is offered
    // first.
    both.supportedKinds = std::vector<Host::Kind>{Host::Kind::ssh, Host::Kind::rdp};
    const auto rdpOnly = host("desk", Host::Kind::rdp);
    EXPECT_EQ(S::hostActions(host("web"), AppRoute::terminal),
              (std::vector<S::HostActionItem>{{A::openTerminal, "Terminal"}, {A::openSFTP, "SFTP"},
                                              {A::newRuleForHost, "Regula noua"}}));
    // The context menu offers the same actions in the same order as the card's buttons, with
    // longer labels.
    EXPECT_EQ(S::hostContextMenu(host("web"), AppRoute::terminal),
              (std::vector<S::HostActionItem>{{A::openTerminal, "Deschide Terminal"}, {A::openSFTP, "Deschide SFTP"},
                                              {A::newRuleForHost, "Regula noua pentru host"}}));
    EXPECT_EQ(S::hostActions(rdpOnly, AppRoute::rdp),
              (std::vector<S::HostActionItem>{{A::openRDP, "Deschide RDP"}, {A::newRuleForHost, "Regula noua"}}));
    EXPECT_EQ(S::hostContextMenu(rdpOnly, AppRoute::rdp),
              (std::vector<S::HostActionItem>{{A::openRDP, "Deschide RDP"}, {A::newRuleForHost, "Regula noua pentru host"}}));
    // A host without SSH whose remembered route is still the terminal gets no SFTP.
    EXPECT_EQ(S::hostActions(rdpOnly, AppRoute::terminal),
              (std::vector<S::HostActionItem>{{A::openTerminal, "Terminal"}, {A::newRuleForHost, "Regula noua"}}));
    // Only the first action is fixed here: with the route on RDP, a host that also has SSH still
    // leads with RDP.
    EXPECT_EQ(S::hostActions(both, AppRoute::rdp).front().action, A::openRDP);
}

TEST(DashboardScreenState, SeverityPillsAndIncidentTexts) {
    // An offline pill has the secondary text tint and not red, although an offline host is counted
    // among the critical ones.
    const struct {
        Severity severity;
        const char* pill;
        DashboardTint tint;
    } cases[] = {{Severity::warning, "WARN", DashboardTint::amber},
                 {Severity::critical, "CRIT", DashboardTint::red},
                 {Severity::offline, "OFFLINE", DashboardTint::textSecondary},
                 {Severity::stale, "STALE", DashboardTint::textSecondary}};
    for (const auto& c : cases) {
        EXPECT_EQ(S::severityPillText(c.severity), c.pill);
        EXPECT_EQ(S::severityTint(c.severity), c.tint) << c.pill;
    }
    EXPECT_EQ(S::incidentOpenTitle(AppRoute::rdp), "RDP");
    EXPECT_EQ(S::incidentOpenTitle(AppRoute::terminal), "Terminal");

    DashboardTexts texts = DashboardTexts::untranslated();
    texts.format = [](std::string_view, const std::vector<LocalizedArgument>& arguments) {
        // Each "%@" takes the next argument as text, so this shows that the threshold comes first
        // and the age second.
        return formatLocalized("%@ | last ok %@", arguments);
    };
    const auto h = host("web");
    // The builder dates the telemetry 5 seconds before `now`, which gives the "5s" below.
    DashboardIncidentSnapshot incident{alert(h, Severity::critical), h, telemetry(Probe::fresh, Reach::online)};
    EXPECT_EQ(S::incidentDetailText(incident, now, texts), "> 90% | last ok 5s");
    // With the never-updated date the age becomes the word "stale", while the threshold part stays
    // as it was.
    incident.telemetry.lastUpdatedAt = Date{-63114076800.0};
    EXPECT_EQ(S::incidentDetailText(incident, now, texts), "> 90% | last ok stale");
}

}  // namespace
}  // namespace kestrix
