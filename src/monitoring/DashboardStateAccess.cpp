#include "monitoring/DashboardStateAccess.hpp"

#include <algorithm>
#include <set>

#include "monitoring/DashboardAlertEvaluation.hpp"
#include "monitoring/DashboardProbe.hpp"
#include "platform/Text.hpp"
#include "state/AppState.hpp"

namespace kestrix {

namespace {

std::string removingAll(std::string text, std::string_view part) {
    for (auto position = text.find(part); position != std::string::npos; position = text.find(part, position)) {
        text.erase(position, part.size());
    }
    return text;
}

}  // namespace

std::vector<DashboardServiceDefinition> monitoredServices(const AppState& state, const Host& host) {
    auto services = dashboardServiceDefinitions(host);
    for (const auto& rule : state.dashboardAlertRules()) {
        if (!rule.isEnabled || !appliesToHost(rule, host.id)) continue;
        if (!isCustomServiceRule(rule)) continue;
        const auto name = sanitizedCustomName(rule.customName.value_or(""));
        // A name no unit may carry never reaches a remote command line.
        if (!isValidServiceUnitName(name)) continue;
        services.push_back({removingAll(rule.metric.id, "service:"), name, literalProcessPattern(name), {name}});
    }
    std::set<std::string> seen;
    std::erase_if(services, [&](const DashboardServiceDefinition& service) { return !seen.insert(service.id).second; });
    return services;
}

std::vector<DashboardAlertRule> customCheckRules(const AppState& state, const Host& host) {
    std::vector<DashboardAlertRule> rules;
    std::set<std::string> metricIDs;
    for (const auto& rule : state.dashboardAlertRules()) {
        if (!rule.isEnabled || !appliesToHost(rule, host.id)) continue;
        if (rule.metric.kind != DashboardRuleMetricKind::customCheck) continue;
        if (text::trimmingWhitespaceAndNewlines(rule.customScriptBody.value_or("")).empty()) continue;
        // One check per metric id: the first rule's script answers for it, so the probe prints each key once.
        if (!metricIDs.insert(rule.metric.id).second) continue;
        auto check = rule;
        if (check.customName) check.customName = sanitizedCustomName(*check.customName);
        rules.push_back(std::move(check));
    }
    return rules;
}

std::string dashboardProbeScript(const AppState& state, const Host& host) {
    return dashboardProbeScript(monitoredServices(state, host), customCheckRules(state, host));
}

DashboardHostTelemetry dashboardPlaceholderTelemetry(const AppState& state, const Host& host) {
    const bool ssh = host.offersSSH();
    DashboardHostTelemetry telemetry;
    telemetry.lastProbeAttemptAt = dashboardDistantPast;
    telemetry.lastUpdatedAt = dashboardDistantPast;
    telemetry.connectionStatus = ssh ? DashboardConnectionStatus::disconnected : DashboardConnectionStatus::unavailable;
    telemetry.probeStatus = ssh ? DashboardProbeStatus::pending : DashboardProbeStatus::unsupported;
    telemetry.reachability = ssh ? DashboardReachabilityState::stale : DashboardReachabilityState::offline;
    for (const auto& service : monitoredServices(state, host)) {
        telemetry.services.push_back({service.id, service.displayName, DashboardServiceState::unknown});
    }
    for (const auto& rule : customCheckRules(state, host)) {
        telemetry.customChecks.push_back({rule.metric.id, rule.customName.value_or(rule.metric.title),
                                          DashboardServiceState::unknown});
    }
    return telemetry;
}

DashboardHostTelemetry dashboardTelemetry(const AppState& state, const Host& host) {
    const auto& table = state.dashboardTelemetryByHostID();
    if (const auto found = table.find(host.id); found != table.end()) return found->second;
    return dashboardPlaceholderTelemetry(state, host);
}

std::vector<DashboardMetricOption> dashboardFixedMetricOptions() {
    return {{"cpu", "CPU %", DashboardRuleMetricKind::resource},
            {"ram", "RAM %", DashboardRuleMetricKind::resource},
            {"disk", "Disk %", DashboardRuleMetricKind::resource},
            {"reachability", "Reachability", DashboardRuleMetricKind::reachability},
            {"last-update", "Last update", DashboardRuleMetricKind::freshness}};
}

std::vector<DashboardMetricOption> dashboardServiceCandidates(const AppState& state, const std::optional<UUID>& hostID) {
    std::vector<Host> chosen;
    if (hostID) {
        const auto found = std::find_if(state.hosts().begin(), state.hosts().end(),
                                        [&](const Host& host) { return host.id == *hostID; });
        if (found != state.hosts().end()) chosen.push_back(*found);
    }
    if (chosen.empty()) chosen = state.hosts();
    std::vector<DashboardMetricOption> services;
    std::set<std::string> seen;
    for (const auto& host : chosen) {
        for (const auto& service : monitoredServices(state, host)) {
            if (!seen.insert(service.id).second) continue;
            services.push_back({"service:" + service.id, service.displayName, DashboardRuleMetricKind::service});
        }
    }
    state.listOrders().sortServiceOptions(services);
    auto options = dashboardFixedMetricOptions();
    options.insert(options.end(), services.begin(), services.end());
    return options;
}

}  // namespace kestrix
