/*
 * Checks how alerts are derived from host telemetry, both by the built-in thresholds and by user
 * rules. evaluateDashboardAlerts takes hosts, rules and telemetry keyed by host id and returns an
 * ordered list; evaluateRule judges one rule against one host and returns an alert or nothing.
 * Tests start from fresh(), a healthy reading, and worsen the fields under study. Ages are
 * measured against the fixed time now, which is passed in, so results do not depend on the clock.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "monitoring/DashboardAlertEvaluation.hpp"
#include "monitoring/DashboardProbe.hpp"

namespace kestrix::dashboardAlertEvaluationTest {
namespace {

const Date now{100000};

Host host(const std::string& name) {
    Host value;
    value.id = UUID::random();
    value.name = name;
    value.address = "10.0.0.1";
    value.kind = Host::Kind::ssh;
    return value;
}

// The default percentages stay below the thresholds and the update is 5 s old, so unchanged
// telemetry raises no alert of its own.
DashboardHostTelemetry fresh(std::int64_t cpu = 10, std::int64_t ram = 10, std::int64_t disk = 10) {
    DashboardHostTelemetry t;
    t.cpuPercent = cpu;
    t.ramPercent = ram;
    t.diskPercent = disk;
    t.lastUpdatedAt = now.addingSeconds(-5);
    t.connectionStatus = DashboardConnectionStatus::connected;
    t.probeStatus = DashboardProbeStatus::fresh;
    t.reachability = DashboardReachabilityState::online;
    return t;
}

// An alert takes its severity from the rule, which the user rule test checks against the critical
// set here.
DashboardAlertRule rule(DashboardMetricOption metric, DashboardRuleCondition condition, std::string threshold) {
    DashboardAlertRule value;
    value.id = UUID::random();
    value.metric = std::move(metric);
    value.condition = condition;
    value.thresholdValue = std::move(threshold);
    value.severity = DashboardAlertItem::Severity::critical;
    return value;
}

// Built-in alert ids start with the host's UUID, which is random in each run, so it is cut off to
// leave a tail that can be compared. Alerts from user rules start with the rule's UUID instead, so
// their tails would mean something else.
std::vector<std::string> idSuffixes(const std::vector<DashboardAlertItem>& alerts, const Host& h) {
    std::vector<std::string> suffixes;
    for (const auto& alert : alerts) suffixes.push_back(alert.id.substr(h.id.uuidString().size()));
    return suffixes;
}

TEST(DashboardAlertEvaluation, BuiltInThresholds) {
    struct Row {
        std::int64_t cpu;
        std::vector<std::string> ids;
    };
    const auto h = host("web");
    // The rows sit on both sides of the limits: 75 starts the warning, and 90 replaces it with the
    // critical alert instead of giving both.
    const std::vector<Row> rows{{74, {}}, {75, {"-metric-cpu-warning"}}, {89, {"-metric-cpu-warning"}},
                                {90, {"-reachability-critical", "-metric-cpu-critical"}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.cpu);
        auto t = fresh(row.cpu);
        // Evaluation takes reachability as given and does not work it out from the percentages, so
        // the last row has to supply it. The disk value of 95 further down raises no reachability
        // alert for the same reason.
        if (row.cpu >= 90) t.reachability = DashboardReachabilityState::critical;
        const auto alerts = evaluateDashboardAlerts({h}, {}, {{h.id, t}}, now);
        EXPECT_EQ(idSuffixes(alerts, h), row.ids);
    }
    // Disk at 95 is critical and RAM at 80 is a warning, so disk comes first. The threshold text
    // names the limit that was reached, 90 or 75, not the measured value.
    const auto alerts = evaluateDashboardAlerts({h}, {}, {{h.id, fresh(10, 80, 95)}}, now);
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0].message, "Disk la 95%");
    EXPECT_EQ(alerts[0].threshold, "disk >= 90%");
    EXPECT_EQ(alerts[1].message, "RAM la 80%");
    EXPECT_EQ(alerts[1].threshold, "ram >= 75%");
    EXPECT_TRUE(alerts[0].notifyInApp);
    // An empty source rule marks the alert as built in.
    EXPECT_FALSE(alerts[0].sourceRuleID.has_value());
}

TEST(DashboardAlertEvaluation, ServicesAndChecksWithoutRules) {
    const auto h = host("web");
    auto t = fresh();
    // Stopped gives a critical alert and degraded a warning, while running and unknown give none.
    // Custom checks share the -service- form of the id, where their own id custom:x keeps them
    // apart from services.
    t.services = {{"nginx", "nginx", DashboardServiceState::stopped}, {"redis", "redis", DashboardServiceState::running},
                  {"app", "custom app", DashboardServiceState::unknown}};
    t.customChecks = {{"custom:x", "x", DashboardServiceState::degraded}};
    const auto alerts = evaluateDashboardAlerts({h}, {}, {{h.id, t}}, now);
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0].id, h.id.uuidString() + "-service-nginx-critical");
    EXPECT_EQ(alerts[0].message, "nginx este oprit");
    EXPECT_EQ(alerts[1].id, h.id.uuidString() + "-service-custom:x-warning");
    EXPECT_EQ(alerts[1].message, "x răspunde degradat");
}

// Once the connection is failed or disconnected, alerts about the connection and the probe take
// the place of the others: the 95% readings and the critical reachability set in the loop yield
// nothing. Otherwise the last known figures would be reported as if they were current.
TEST(DashboardAlertEvaluation, ConnectionProbeAndStaleness) {
    const auto h = host("db");
    struct Row {
        const char* name;
        DashboardConnectionStatus connection;
        DashboardProbeStatus probe;
        double updatedSecondsAgo;  // below 0: never
        std::optional<std::string> error;
        std::vector<std::string> ids;
    };
    // Two rows stand on either side of the limit: at 60.9 s a failed connection is still a
    // warning, at 61 s it is offline. In the placeholder row the probe is merely pending, so no
    // probe alert joins the offline one.
    const std::vector<Row> rows{
        {"recent failure", DashboardConnectionStatus::failed, DashboardProbeStatus::failed, 30, "refused",
         {"-ssh-warning", "-probe-failed"}},
        {"60.9 s is not stale", DashboardConnectionStatus::failed, DashboardProbeStatus::failed, 60.9, std::nullopt,
         {"-ssh-warning", "-probe-failed"}},
        {"61 s is stale", DashboardConnectionStatus::failed, DashboardProbeStatus::stale, 61, std::nullopt,
         {"-ssh-offline", "-probe-stale"}},
        {"never updated", DashboardConnectionStatus::failed, DashboardProbeStatus::stale, -1, std::nullopt,
         {"-ssh-offline", "-probe-stale"}},
        {"disconnected placeholder", DashboardConnectionStatus::disconnected, DashboardProbeStatus::pending, -1,
         std::nullopt, {"-ssh-offline"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto t = fresh(95, 95, 95);
        t.connectionStatus = row.connection;
        t.probeStatus = row.probe;
        t.reachability = DashboardReachabilityState::critical;
        t.lastProbeError = row.error;
        // A negative age stands for never updated and maps to dashboardDistantPast; taken
        // literally, it would give a time after now.
        t.lastUpdatedAt = row.updatedSecondsAgo < 0 ? dashboardDistantPast : now.addingSeconds(-row.updatedSecondsAgo);
        const auto alerts = evaluateDashboardAlerts({h}, {}, {{h.id, t}}, now);
        auto ids = idSuffixes(alerts, h);
        // Both sides are sorted because this test fixes which alerts appear, not their order,
        // which has a test of its own.
        std::sort(ids.begin(), ids.end());
        auto expected = row.ids;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(ids, expected);
        for (const auto& alert : alerts) {
            if (alert.metric == "probe") {
                // The error text is appended when there is one; otherwise the sentence ends
                // without a colon.
                EXPECT_EQ(alert.message, row.error ? "Ultima probă live a eșuat: " + *row.error : "Ultima probă live a eșuat");
            }
        }
    }
}

TEST(DashboardAlertEvaluation, AnySavedRuleReplacesTheBuiltInThresholds) {
    const auto h = host("web");
    auto t = fresh(95);
    t.reachability = DashboardReachabilityState::critical;
    // At 95% CPU this rule would fire if it were enabled. Even disabled, its presence in the list
    // turns off the built-in metric thresholds, so no CPU alert is left, while the reachability
    // alert remains.
    auto disabled = rule({"cpu", "CPU %", DashboardRuleMetricKind::resource}, DashboardRuleCondition::greaterThan, "10");
    disabled.isEnabled = false;
    const auto alerts = evaluateDashboardAlerts({h}, {disabled}, {{h.id, t}}, now);
    EXPECT_EQ(idSuffixes(alerts, h), (std::vector<std::string>{"-reachability-critical"}));
}

TEST(DashboardAlertEvaluation, UserRules) {
    const auto h = host("web");
    auto t = fresh(81);
    t.services = {{"nginx", "nginx", DashboardServiceState::stopped}};
    t.customChecks = {{"custom:q", "queue", DashboardServiceState::degraded}};
    // 130.7 s counts as 130 whole seconds, so a limit of 120 is exceeded but a limit of 130 is
    // not. Resource rules still fire at this age, as the probe status remains fresh.
    t.lastUpdatedAt = now.addingSeconds(-130.7);
    const DashboardMetricOption cpu{"cpu", "CPU %", DashboardRuleMetricKind::resource};
    struct Row {
        const char* name;
        DashboardAlertRule rule;
        std::optional<std::string> message;
        std::string threshold;
    };
    // A numeric threshold must parse completely as an integer: a plus sign is allowed, but a
    // trailing blank, a percent sign or an overflowing number makes the rule give nothing. State
    // names are compared without regard to case. A service is found by the id after "service:" or
    // else by its title. The message uses the state's own text, while the threshold repeats the
    // user's spelling, as in "este Stopped".
    const std::vector<Row> rows{
        {"greater", rule(cpu, DashboardRuleCondition::greaterThan, "80"), "CPU % la 81%", "mai mare decât 80%"},
        {"plus sign", rule(cpu, DashboardRuleCondition::greaterThan, "+80"), "CPU % la 81%", "mai mare decât +80%"},
        {"trailing blank", rule(cpu, DashboardRuleCondition::greaterThan, "80 "), std::nullopt, ""},
        {"percent sign", rule(cpu, DashboardRuleCondition::greaterThan, "80%"), std::nullopt, ""},
        {"less", rule(cpu, DashboardRuleCondition::lessThan, "80"), std::nullopt, ""},
        {"equals", rule(cpu, DashboardRuleCondition::equals, "81"), "CPU % la 81%", "este 81%"},
        {"not updated never fires on resources", rule(cpu, DashboardRuleCondition::notUpdatedFor, "1"), std::nullopt, ""},
        {"out of range", rule(cpu, DashboardRuleCondition::greaterThan, "99999999999999999999"), std::nullopt, ""},
        {"service by id, capital S",
         rule({"service:nginx", "whatever", DashboardRuleMetricKind::service}, DashboardRuleCondition::equals, "Stopped"),
         "nginx este stopped", "este Stopped"},
        {"service by title", rule({"service:zzz", "NGINX", DashboardRuleMetricKind::service}, DashboardRuleCondition::equals, "stopped"),
         "nginx este stopped", "este stopped"},
        {"service absent", rule({"service:redis", "redis", DashboardRuleMetricKind::service}, DashboardRuleCondition::equals, "stopped"),
         std::nullopt, ""},
        {"custom check", rule({"custom:q", "queue", DashboardRuleMetricKind::customCheck}, DashboardRuleCondition::equals, "degraded"),
         "queue este degraded", "este degraded"},
        {"reachability", rule({"reachability", "Reachability", DashboardRuleMetricKind::reachability}, DashboardRuleCondition::equals, "ONLINE"),
         "Reachability este online", "este ONLINE"},
        {"freshness", rule({"last-update", "Last update", DashboardRuleMetricKind::freshness}, DashboardRuleCondition::notUpdatedFor, "120"),
         "Ultimul update are 130s", "mai vechi decât 120s"},
        {"freshness not yet", rule({"last-update", "Last update", DashboardRuleMetricKind::freshness}, DashboardRuleCondition::greaterThan, "130"),
         std::nullopt, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto item = evaluateRule(row.rule, h, t, now);
        // Ends the test on a mismatch, because the checks below dereference both optionals.
        ASSERT_EQ(item.has_value(), row.message.has_value());
        if (!item) continue;
        EXPECT_EQ(item->message, *row.message);
        EXPECT_EQ(item->threshold, row.threshold);
        // The id joins rule and host, so one rule gives separate alerts on different hosts.
        EXPECT_EQ(item->id, row.rule.id.uuidString() + "-" + h.id.uuidString());
        EXPECT_EQ(item->sourceRuleID, row.rule.id);
        EXPECT_EQ(item->severity, DashboardAlertItem::Severity::critical);
    }
}

// After a failed probe the stored readings may be out of date, so the CPU and service rules stay
// silent although 95 exceeds 10 and nginx is listed as stopped. Reachability and freshness rules
// do not rest on those readings and still fire.
TEST(DashboardAlertEvaluation, FailedProbeFiresOnlyReachabilityAndFreshnessRules) {
    const auto h = host("web");
    auto t = fresh(95);
    t.probeStatus = DashboardProbeStatus::failed;
    t.services = {{"nginx", "nginx", DashboardServiceState::stopped}};
    const auto cpu = rule({"cpu", "CPU %", DashboardRuleMetricKind::resource}, DashboardRuleCondition::greaterThan, "10");
    const auto service = rule({"service:nginx", "nginx", DashboardRuleMetricKind::service}, DashboardRuleCondition::equals, "stopped");
    const auto reach = rule({"reachability", "Reachability", DashboardRuleMetricKind::reachability}, DashboardRuleCondition::equals, "online");
    auto never = t;
    // now is 100000, so the limit of 1000000 s is passed only if dashboardDistantPast lies before
    // -900000.
    never.lastUpdatedAt = dashboardDistantPast;
    const auto fresher = rule({"last-update", "Last update", DashboardRuleMetricKind::freshness}, DashboardRuleCondition::greaterThan, "1000000");
    EXPECT_FALSE(evaluateRule(cpu, h, t, now));
    EXPECT_FALSE(evaluateRule(service, h, t, now));
    EXPECT_TRUE(evaluateRule(reach, h, t, now));
    EXPECT_TRUE(evaluateRule(fresher, h, never, now));
}

// Severity is compared first: beta's critical alerts lead although alpha sorts earlier by name.
// Within one severity the host name decides, not the input list, which has beta first. The id
// holds neither the measured value nor the time, so CPU at 93% and at 95% fifteen seconds later is
// the same alert.
TEST(DashboardAlertEvaluation, OrderAndStableIdentifiers) {
    auto b = host("beta");
    auto a = host("alpha");
    auto criticalB = fresh(95);
    criticalB.reachability = DashboardReachabilityState::critical;
    auto offlineA = fresh();
    offlineA.connectionStatus = DashboardConnectionStatus::failed;
    offlineA.probeStatus = DashboardProbeStatus::stale;
    offlineA.lastUpdatedAt = dashboardDistantPast;
    auto warnA = fresh(80);
    // The keys are random UUIDs, so the map's own order changes between runs and must not show in
    // the result.
    const std::map<UUID, DashboardHostTelemetry> table{{b.id, criticalB}, {a.id, offlineA}};
    const auto alerts = evaluateDashboardAlerts({b, a}, {}, table, now);
    // beta gives a reachability and a CPU alert, alpha an offline and a stale one.
    ASSERT_EQ(alerts.size(), 4u);
    EXPECT_EQ(alerts[0].hostName, "beta");
    EXPECT_EQ(alerts[0].severity, DashboardAlertItem::Severity::critical);
    EXPECT_EQ(alerts[1].severity, DashboardAlertItem::Severity::critical);
    EXPECT_EQ(alerts[2].severity, DashboardAlertItem::Severity::offline);
    EXPECT_EQ(alerts[3].severity, DashboardAlertItem::Severity::stale);
    // Equal severity: by host name.
    const auto both = evaluateDashboardAlerts({b, a}, {}, {{b.id, fresh(80)}, {a.id, warnA}}, now);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].hostName, "alpha");
    // Same cause, different value: same identifier.
    EXPECT_EQ(evaluateDashboardAlerts({a}, {}, {{a.id, fresh(93)}}, now)[0].id,
              evaluateDashboardAlerts({a}, {}, {{a.id, fresh(95)}}, now.addingSeconds(15))[0].id);
    // Hosts without telemetry give nothing.
    EXPECT_TRUE(evaluateDashboardAlerts({a}, {}, {}, now).empty());
}

}  // namespace
}  // namespace kestrix::dashboardAlertEvaluationTest
