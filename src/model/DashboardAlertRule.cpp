/*
 * Checks the service names users enter in alert rules, picks service icons, and converts and
 * hashes the dashboard's value types. Name checking runs in steps: a rule is first recognised as a
 * custom service rule, then its name is trimmed, then the result is tested character by character.
 * JSON for metrics and rules is driven by one field table per type, used for both writing and
 * reading, so the two directions cover the same keys. The hash functions list members by hand and
 * need attention whenever a struct gains one.
 */
#include "model/DashboardAlertRule.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/Hasher.hpp"
#include "platform/Text.hpp"

namespace kestrix {

// Both tests must hold, so a customCheck metric never counts, whatever its id. The id test is on
// the prefix: "service:custom" and "service:custom-2" match, "service:nginx" does not.
bool isCustomServiceRule(const DashboardAlertRule& rule) {
    return rule.metric.kind == DashboardRuleMetricKind::service && rule.metric.id.starts_with("service:custom");
}

bool isValidServiceUnitName(std::string_view name) {
    // The empty test must come first, because front() on an empty view is undefined. A name of 255
    // bytes passes and one of 256 fails. A leading dash is refused since command-line tools
    // commonly read such an argument as an option.
    if (name.empty() || name.size() > 255 || name.front() == '-' || name.front() == '.') return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' || c == '-' ||
               c == '_' || c == '.' || c == '@' || c == '\\';
    });
}

std::vector<std::string> invalidCustomServiceNames(const std::vector<DashboardAlertRule>& rules) {
    std::vector<std::string> names;
    for (const auto& rule : rules) {
        if (!isCustomServiceRule(rule)) continue;
        // A rule without a name is treated as having an empty one, which fails the check, so it
        // adds an empty string to the result. Disabled rules are checked too, and repeated bad
        // names are kept.
        auto name = text::trimmed(rule.customName.value_or(""));
        if (!isValidServiceUnitName(name)) names.push_back(std::move(name));
    }
    return names;
}

std::string dashboardServiceIcon(std::string_view serviceName) {
    // Candidates must be written in lower case, because they are compared with the lowercased
    // service name. "Nginx" finds its entry, but "nginx-proxy" does not, as the whole name has to
    // match.
    static constexpr std::pair<std::string_view, std::string_view> exactNames[] = {
        {"nginx", "\U0001F310"},
        {"postgres", "\U0001F5C4"},
        {"redis", "\u26A1"},
        {"docker", "\U0001F433"},
        {"podman", "\U0001F433"},
        {"docker / podman", "\U0001F433"},
        {"php-fpm", "\u2699\uFE0F"},
        {"kubelet", "\u2638\uFE0F"},
        {"backup", "\U0001F4BE"},
        {"wordpress app", "\U0001F9E9"},
        {"api app", "\U0001F6F0"},
        {"python app", "\U0001F40D"},
        {"java app", "\u2615"},
        {".net app", "\U0001F537"},
        {"custom app", "\U0001F4E6"},
        {"rdp", "\U0001F5A5"},
        {"agent", "\U0001F9E0"},
    };
    const auto name = text::lowercased(serviceName);
    for (const auto& [candidate, icon] : exactNames) {
        if (name == candidate) return std::string(icon);
    }
    // Substring tests run only after the exact names failed, and bash goes before python: "bash
    // python runner" gets the bash icon. The final bullet keeps the result from ever being empty.
    if (name.find("bash") != std::string::npos) return "\U0001F5A5";
    if (name.find("python") != std::string::npos) return "\U0001F40D";
    return "\u2022";
}

namespace {

// The function-local static is built once, on the first call, and then shared by reference. The
// deduced return type means this definition has to stand above the functions that use it.
const auto& metricOptionFields() {
    static const auto fields = std::tuple{
        jsonField("id", &DashboardMetricOption::id),
        jsonField("title", &DashboardMetricOption::title),
        jsonField("kind", &DashboardMetricOption::kind),
    };
    return fields;
}

// The entries with a third argument repeat the member's initializer from the struct: true for
// notifyInApp and isEnabled, false for autoExecRemediation. Change both places together.
const auto& alertRuleFields() {
    static const auto fields = std::tuple{
        jsonField("id", &DashboardAlertRule::id),
        jsonField("hostID", &DashboardAlertRule::hostID),
        jsonField("metric", &DashboardAlertRule::metric),
        jsonField("condition", &DashboardAlertRule::condition),
        jsonField("thresholdValue", &DashboardAlertRule::thresholdValue),
        jsonField("severity", &DashboardAlertRule::severity),
        jsonField("notifyInApp", &DashboardAlertRule::notifyInApp, true),
        jsonField("autoExecRemediation", &DashboardAlertRule::autoExecRemediation, false),
        jsonField("customName", &DashboardAlertRule::customName),
        jsonField("customScriptLanguage", &DashboardAlertRule::customScriptLanguage),
        jsonField("customScriptBody", &DashboardAlertRule::customScriptBody),
        jsonField("isEnabled", &DashboardAlertRule::isEnabled, true),
        jsonField("createdAt", &DashboardAlertRule::createdAt),
    };
    return fields;
}

}  // namespace

nlohmann::json toJSON(const DashboardMetricOption& metric, DateCoding dates) { return writeJSONFields(metric, dates, metricOptionFields()); }

template <>
DashboardMetricOption fromJSON<DashboardMetricOption>(const nlohmann::json& json, DateCoding dates) {
    return readJSONFields<DashboardMetricOption>(json, dates, "DashboardMetricOption", metricOptionFields());
}

nlohmann::json toJSON(const DashboardAlertRule& rule, DateCoding dates) { return writeJSONFields(rule, dates, alertRuleFields()); }

template <>
DashboardAlertRule fromJSON<DashboardAlertRule>(const nlohmann::json& json, DateCoding dates) {
    return readJSONFields<DashboardAlertRule>(json, dates, "DashboardAlertRule", alertRuleFields());
}

std::size_t hashValue(const DashboardAlertItem& item) {
    return Hasher()
        .combine(item.id)
        .combine(item.hostID)
        .combine(item.hostName)
        .combine(item.metric)
        .combine(item.message)
        .combine(item.threshold)
        .combine(rawValue(item.severity))
        .combine(item.timestamp)
        .combine(item.sourceRuleID)
        .combine(item.notifyInApp)
        .combine(item.autoExecRemediation)
        .value();
}

std::size_t hashValue(const DashboardMetricOption& metric) {
    return Hasher().combine(metric.id).combine(metric.title).combine(rawValue(metric.kind)).value();
}

std::size_t hashValue(const DashboardAlertRule& rule) {
    Hasher hasher;
    hasher.combine(rule.id).combine(rule.hostID).combine(rule.metric).combine(rawValue(rule.condition));
    hasher.combine(rule.thresholdValue).combine(rawValue(rule.severity)).combine(rule.notifyInApp);
    hasher.combine(rule.autoExecRemediation).combine(rule.customName);
    // Presence is mixed in before the value, because rawValue needs an actual enumerator and
    // cannot take the empty optional. An absent language adds just false; bash adds true and then
    // its raw value.
    hasher.combine(rule.customScriptLanguage.has_value());
    if (rule.customScriptLanguage) hasher.combine(rawValue(*rule.customScriptLanguage));
    hasher.combine(rule.customScriptBody).combine(rule.isEnabled).combine(rule.createdAt);
    return hasher.value();
}

std::size_t hashValue(const DashboardServiceStatus& status) {
    return Hasher().combine(status.id).combine(status.name).combine(rawValue(status.state)).value();
}

// connectionWait, lacksCredentials and loginRefused count in operator== but are not mixed in here.
// Equal telemetry still hashes equally, but values that differ only in those three share a hash,
// so a hash alone cannot reveal such a change.
std::size_t hashValue(const DashboardHostTelemetry& telemetry) {
    return Hasher()
        .combine(telemetry.cpuPercent)
        .combine(telemetry.ramPercent)
        .combine(telemetry.diskPercent)
        .combine(telemetry.uptimeSeconds)
        .combine(telemetry.latencyMilliseconds)
        .combine(telemetry.lastProbeAttemptAt)
        .combine(telemetry.lastUpdatedAt)
        .combine(telemetry.lastProbeError)
        .combine(rawValue(telemetry.connectionStatus))
        .combine(rawValue(telemetry.probeStatus))
        .combine(rawValue(telemetry.reachability))
        .combine(telemetry.services)
        .combine(telemetry.customChecks)
        .value();
}

std::size_t hashValue(const DashboardAlertRuleTestResult& result) {
    return Hasher()
        .combine(result.id)
        .combine(result.hostID)
        .combine(result.hostName)
        .combine(result.metricTitle)
        .combine(rawValue(result.state))
        .combine(result.message)
        .combine(result.latencyMilliseconds)
        .value();
}

}  // namespace kestrix
