#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "model/JSONCoding.hpp"
#include "platform/Date.hpp"
#include "platform/RawValue.hpp"
#include "platform/UUID.hpp"

namespace kestrix {

enum class DashboardRuleCondition { greaterThan, lessThan, equals, notUpdatedFor };
enum class DashboardRuleMetricKind { resource, service, reachability, freshness, customCheck };
enum class DashboardCustomCheckLanguage { bash, python };
enum class DashboardServiceState { running, degraded, stopped, unknown };
enum class DashboardReachabilityState { online, warning, critical, offline, stale };
enum class DashboardConnectionStatus { connected, connecting, disconnected, failed, unavailable };
enum class DashboardProbeStatus { fresh, pending, failed, stale, unsupported };

// A raised alert; runtime only.
struct DashboardAlertItem {
    enum class Severity { warning, critical, offline, stale };

    std::string id;
    UUID hostID;
    std::string hostName;
    std::string metric;
    std::string message;
    std::string threshold;
    Severity severity = Severity::warning;
    Date timestamp;
    std::optional<UUID> sourceRuleID;
    bool notifyInApp = true;
    bool autoExecRemediation = false;

    friend bool operator==(const DashboardAlertItem&, const DashboardAlertItem&) = default;
};

// What a rule measures.
struct DashboardMetricOption {
    std::string id;
    std::string title;
    DashboardRuleMetricKind kind = DashboardRuleMetricKind::resource;

    friend bool operator==(const DashboardMetricOption&, const DashboardMetricOption&) = default;
};

// A user's alert rule; the only stored record of the dashboard.
struct DashboardAlertRule {
    UUID id;
    std::optional<UUID> hostID;  // absent: every host
    DashboardMetricOption metric;
    DashboardRuleCondition condition = DashboardRuleCondition::greaterThan;
    std::string thresholdValue;
    DashboardAlertItem::Severity severity = DashboardAlertItem::Severity::warning;
    bool notifyInApp = true;
    bool autoExecRemediation = false;
    std::optional<std::string> customName;
    std::optional<DashboardCustomCheckLanguage> customScriptLanguage;
    std::optional<std::string> customScriptBody;
    bool isEnabled = true;
    Date createdAt;

    friend bool operator==(const DashboardAlertRule&, const DashboardAlertRule&) = default;
};

struct DashboardServiceStatus {
    std::string id;
    std::string name;
    DashboardServiceState state = DashboardServiceState::unknown;

    friend bool operator==(const DashboardServiceStatus&, const DashboardServiceStatus&) = default;
};

// How busy the connection limit was when a probe gave up waiting for a free connection.
struct DashboardConnectionWait {
    int inUse = 0;
    int limit = 0;

    friend bool operator==(const DashboardConnectionWait&, const DashboardConnectionWait&) = default;
};

// The latest measurements of one host; runtime only.
struct DashboardHostTelemetry {
    std::int64_t cpuPercent = 0;
    std::int64_t ramPercent = 0;
    std::int64_t diskPercent = 0;
    double uptimeSeconds = 0;
    std::optional<std::int64_t> latencyMilliseconds;
    Date lastProbeAttemptAt;
    Date lastUpdatedAt;
    std::optional<std::string> lastProbeError;
    DashboardConnectionStatus connectionStatus = DashboardConnectionStatus::disconnected;
    DashboardProbeStatus probeStatus = DashboardProbeStatus::pending;
    DashboardReachabilityState reachability = DashboardReachabilityState::stale;
    std::vector<DashboardServiceStatus> services;
    std::vector<DashboardServiceStatus> customChecks;
    // The last probe never got a connection: every one of the limit was in use (the probe is pending).
    std::optional<DashboardConnectionWait> connectionWait;
    // The host has no login to probe with, so no probe was tried.
    bool lacksCredentials = false;
    // The server refused the host's login: probes do not try the same credentials again.
    bool loginRefused = false;

    friend bool operator==(const DashboardHostTelemetry&, const DashboardHostTelemetry&) = default;
};

// The outcome of testing one rule on one host; runtime only.
struct DashboardAlertRuleTestResult {
    UUID id;
    UUID hostID;
    std::string hostName;
    std::string metricTitle;
    DashboardServiceState state = DashboardServiceState::unknown;
    std::string message;
    std::int64_t latencyMilliseconds = 0;

    friend bool operator==(const DashboardAlertRuleTestResult&, const DashboardAlertRuleTestResult&) = default;
};

// The icon shown before a service's name; never empty.
std::string dashboardServiceIcon(std::string_view serviceName);

// Whether a rule watches a service the user named (its metric id starts with "service:custom").
bool isCustomServiceRule(const DashboardAlertRule& rule);
// Whether a name may stand as a service unit name on a remote command line: 1 to 255 characters of ASCII
// letters, digits and the characters : - _ . @ and backslash, not starting with "-" or ".".
bool isValidServiceUnitName(std::string_view name);
// What the user reads when a service name fails isValidServiceUnitName.
inline constexpr std::string_view invalidServiceNameMessage =
    "Numele serviciului poate conține doar litere, cifre și caracterele : - _ . @ \\ și nu poate începe cu „-” sau „.”.";
// The custom service rules whose trimmed name fails isValidServiceUnitName, in order.
std::vector<std::string> invalidCustomServiceNames(const std::vector<DashboardAlertRule>& rules);

nlohmann::json toJSON(const DashboardMetricOption& metric, DateCoding dates);
template <>
DashboardMetricOption fromJSON<DashboardMetricOption>(const nlohmann::json& json, DateCoding dates);
nlohmann::json toJSON(const DashboardAlertRule& rule, DateCoding dates);
template <>
DashboardAlertRule fromJSON<DashboardAlertRule>(const nlohmann::json& json, DateCoding dates);

std::size_t hashValue(const DashboardAlertItem& item);
std::size_t hashValue(const DashboardMetricOption& metric);
std::size_t hashValue(const DashboardAlertRule& rule);
std::size_t hashValue(const DashboardServiceStatus& status);
std::size_t hashValue(const DashboardHostTelemetry& telemetry);
std::size_t hashValue(const DashboardAlertRuleTestResult& result);

template <>
struct RawValues<DashboardAlertItem::Severity> {
    static constexpr std::array table{
        std::pair{DashboardAlertItem::Severity::warning, std::string_view("warning")},
        std::pair{DashboardAlertItem::Severity::critical, std::string_view("critical")},
        std::pair{DashboardAlertItem::Severity::offline, std::string_view("offline")},
        std::pair{DashboardAlertItem::Severity::stale, std::string_view("stale")},
    };
};

template <>
struct RawValues<DashboardRuleCondition> {
    static constexpr std::array table{
        std::pair{DashboardRuleCondition::greaterThan, std::string_view("greaterThan")},
        std::pair{DashboardRuleCondition::lessThan, std::string_view("lessThan")},
        std::pair{DashboardRuleCondition::equals, std::string_view("equals")},
        std::pair{DashboardRuleCondition::notUpdatedFor, std::string_view("notUpdatedFor")},
    };
};

template <>
struct RawValues<DashboardRuleMetricKind> {
    static constexpr std::array table{
        std::pair{DashboardRuleMetricKind::resource, std::string_view("resource")},
        std::pair{DashboardRuleMetricKind::service, std::string_view("service")},
        std::pair{DashboardRuleMetricKind::reachability, std::string_view("reachability")},
        std::pair{DashboardRuleMetricKind::freshness, std::string_view("freshness")},
        std::pair{DashboardRuleMetricKind::customCheck, std::string_view("customCheck")},
    };
};

template <>
struct RawValues<DashboardCustomCheckLanguage> {
    static constexpr std::array table{
        std::pair{DashboardCustomCheckLanguage::bash, std::string_view("bash")},
        std::pair{DashboardCustomCheckLanguage::python, std::string_view("python")},
    };
};

template <>
struct RawValues<DashboardServiceState> {
    static constexpr std::array table{
        std::pair{DashboardServiceState::running, std::string_view("running")},
        std::pair{DashboardServiceState::degraded, std::string_view("degraded")},
        std::pair{DashboardServiceState::stopped, std::string_view("stopped")},
        std::pair{DashboardServiceState::unknown, std::string_view("unknown")},
    };
};

template <>
struct RawValues<DashboardReachabilityState> {
    static constexpr std::array table{
        std::pair{DashboardReachabilityState::online, std::string_view("online")},
        std::pair{DashboardReachabilityState::warning, std::string_view("warning")},
        std::pair{DashboardReachabilityState::critical, std::string_view("critical")},
        std::pair{DashboardReachabilityState::offline, std::string_view("offline")},
        std::pair{DashboardReachabilityState::stale, std::string_view("stale")},
    };
};

template <>
struct RawValues<DashboardConnectionStatus> {
    static constexpr std::array table{
        std::pair{DashboardConnectionStatus::connected, std::string_view("connected")},
        std::pair{DashboardConnectionStatus::connecting, std::string_view("connecting")},
        std::pair{DashboardConnectionStatus::disconnected, std::string_view("disconnected")},
        std::pair{DashboardConnectionStatus::failed, std::string_view("failed")},
        std::pair{DashboardConnectionStatus::unavailable, std::string_view("unavailable")},
    };
};

template <>
struct RawValues<DashboardProbeStatus> {
    static constexpr std::array table{
        std::pair{DashboardProbeStatus::fresh, std::string_view("fresh")},
        std::pair{DashboardProbeStatus::pending, std::string_view("pending")},
        std::pair{DashboardProbeStatus::failed, std::string_view("failed")},
        std::pair{DashboardProbeStatus::stale, std::string_view("stale")},
        std::pair{DashboardProbeStatus::unsupported, std::string_view("unsupported")},
    };
};

}  // namespace kestrix
