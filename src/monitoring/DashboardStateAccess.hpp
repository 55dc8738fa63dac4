#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/DashboardAlertRule.hpp"
#include "model/Host.hpp"
#include "monitoring/DashboardServiceCatalogue.hpp"
#include "platform/UUID.hpp"

namespace kestrix {

class AppState;

// What the dashboard reads of the state; all on the main thread.

// The host's role services, then one definition per enabled custom-service rule of the host; unique by id.
std::vector<DashboardServiceDefinition> monitoredServices(const AppState& state, const Host& host);
// The enabled custom-check rules of the host with a script, in rule order.
std::vector<DashboardAlertRule> customCheckRules(const AppState& state, const Host& host);
std::string dashboardProbeScript(const AppState& state, const Host& host);

// The stored telemetry of the host, or the placeholder of a never-probed host (not stored).
DashboardHostTelemetry dashboardTelemetry(const AppState& state, const Host& host);
// The placeholder alone.
DashboardHostTelemetry dashboardPlaceholderTelemetry(const AppState& state, const Host& host);
// The metric options of the alert-rule editor: the five fixed ones, then the services of the host (or of
// every host when none or an unknown one is given) sorted by title.
std::vector<DashboardMetricOption> dashboardServiceCandidates(const AppState& state, const std::optional<UUID>& hostID);
// "cpu", "ram", "disk", "reachability", "last-update".
std::vector<DashboardMetricOption> dashboardFixedMetricOptions();

}  // namespace kestrix
