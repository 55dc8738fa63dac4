#include "model/DashboardAlertRule.hpp"

#include <gtest/gtest.h>

#include "model/ModelTestSupport.hpp"

namespace kestrix {
namespace {

nlohmann::json validRuleJSON() {
    return {{"id", "6ba7b810-9dad-11d1-80b4-00c04fd430c8"},
            {"metric", {{"id", "cpu"}, {"title", "CPU"}, {"kind", "resource"}}},
            {"condition", "greaterThan"},
            {"thresholdValue", "90"},
            {"severity", "critical"},
            {"createdAt", 762520509.5}};
}

TEST(DashboardRuleJSON, MissingOrNullFlagsTakeTheirDefaults) {
    const auto rule = fromJSON<DashboardAlertRule>(validRuleJSON(), DateCoding::secondsSinceReferenceDate);
    EXPECT_TRUE(rule.notifyInApp);
    EXPECT_FALSE(rule.autoExecRemediation);
    EXPECT_TRUE(rule.isEnabled);
    EXPECT_EQ(rule.hostID, std::nullopt);
    EXPECT_EQ(rule.severity, DashboardAlertItem::Severity::critical);

    const auto written = toJSON(rule, DateCoding::secondsSinceReferenceDate);
    EXPECT_EQ(written["notifyInApp"], true);
    EXPECT_EQ(written["autoExecRemediation"], false);
    EXPECT_EQ(written["isEnabled"], true);
    EXPECT_FALSE(written.contains("hostID"));
    EXPECT_FALSE(written.contains("customName"));

    auto withNull = validRuleJSON();
    withNull["isEnabled"] = nullptr;
    withNull["notifyInApp"] = false;
    const auto nulled = fromJSON<DashboardAlertRule>(withNull, DateCoding::secondsSinceReferenceDate);
    EXPECT_TRUE(nulled.isEnabled);
    EXPECT_FALSE(nulled.notifyInApp);
}

TEST(DashboardRuleJSON, Reading) {
    test::checkReading<DashboardAlertRule>(
        validRuleJSON(),
        {
            {"custom check fields", [](nlohmann::json& j) {
                 j["customScriptLanguage"] = "python";
                 j["customName"] = "disk check";
                 j["customScriptBody"] = "print(1)";
                 j["hostID"] = "6BA7B811-9DAD-11D1-80B4-00C04FD430C8";
             }, true},
            {"isEnabled as text", test::setting("isEnabled", "true"), false},
            {"metric without title", [](nlohmann::json& j) { j["metric"].erase("title"); }, false},
            {"metric kind unknown", [](nlohmann::json& j) { j["metric"]["kind"] = "Resource"; }, false},
            {"metric not an object", test::setting("metric", "cpu"), false},
            {"capitalised severity", test::setting("severity", "Critical"), false},
            {"lower-case condition", test::setting("condition", "greaterthan"), false},
            {"threshold as number", test::setting("thresholdValue", 90), false},
            {"unknown language", test::setting("customScriptLanguage", "perl"), false},
            {"missing createdAt", test::removing("createdAt"), false},
            {"malformed hostID", test::setting("hostID", ""), false},
        },
        DateCoding::secondsSinceReferenceDate);
}

TEST(DashboardRuleJSON, RoundTrip) {
    DashboardAlertRule rule;
    rule.id = UUID::random();
    rule.hostID = UUID::random();
    rule.metric = {"custom:disk", "Disk check", DashboardRuleMetricKind::customCheck};
    rule.condition = DashboardRuleCondition::notUpdatedFor;
    rule.thresholdValue = "300";
    rule.severity = DashboardAlertItem::Severity::stale;
    rule.notifyInApp = false;
    rule.autoExecRemediation = true;
    rule.customName = "disk";
    rule.customScriptLanguage = DashboardCustomCheckLanguage::bash;
    rule.customScriptBody = "df -h /\n";
    rule.isEnabled = false;
    rule.createdAt = Date{762520509};
    EXPECT_EQ(test::roundTrip(rule, DateCoding::iso8601), rule);
    rule.createdAt = Date{762520509.125};
    EXPECT_EQ(test::roundTrip(rule, DateCoding::secondsSinceReferenceDate), rule);
}

TEST(DashboardEnumerations, RawValuesAndOrder) {
    EXPECT_EQ(allCases<DashboardAlertItem::Severity>(),
              (std::array{DashboardAlertItem::Severity::warning, DashboardAlertItem::Severity::critical,
                          DashboardAlertItem::Severity::offline, DashboardAlertItem::Severity::stale}));
    EXPECT_EQ(rawValue(DashboardRuleMetricKind::customCheck), "customCheck");
    EXPECT_EQ(fromRawValue<DashboardProbeStatus>("unsupported"), DashboardProbeStatus::unsupported);
    EXPECT_EQ(fromRawValue<DashboardReachabilityState>("Online"), std::nullopt);
}

TEST(DashboardServiceIcon, ExactNamesThenSubstrings) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"NGINX", "\U0001F310"},
        {" nginx", "\u2022"},
        {"postgres", "\U0001F5C4"},
        {"redis", "\u26A1"},
        {"redis-cache", "\u2022"},
        {"docker / podman", "\U0001F433"},
        {"docker/podman", "\u2022"},
        {"Podman", "\U0001F433"},
        {"php-fpm", "\u2699\uFE0F"},
        {"kubelet", "\u2638\uFE0F"},
        {"Java App", "\u2615"},
        {".net app", "\U0001F537"},
        {"RDP", "\U0001F5A5"},
        {"bash python check", "\U0001F5A5"},
        {"python worker", "\U0001F40D"},
        {"", "\u2022"},
    };
    for (const auto& [name, icon] : cases) EXPECT_EQ(dashboardServiceIcon(name), icon) << name;
}

TEST(DashboardRecords, EqualityAndHashCoverEveryField) {
    DashboardHostTelemetry a;
    a.services = {{"nginx", "nginx", DashboardServiceState::running}};
    auto b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(hashValue(a), hashValue(b));
    b.customChecks = a.services;
    EXPECT_NE(a, b);
    EXPECT_NE(hashValue(a), hashValue(b));
    b = a;
    b.latencyMilliseconds = 0;
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace kestrix
