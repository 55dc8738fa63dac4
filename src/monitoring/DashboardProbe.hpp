#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/DashboardAlertRule.hpp"
#include "monitoring/DashboardServiceCatalogue.hpp"
#include "platform/Date.hpp"

namespace kestrix {

inline constexpr std::string_view dashboardProbeBeginMarker = "__KESTRIX_DASH_BEGIN__";
inline constexpr std::string_view dashboardProbeEndMarker = "__KESTRIX_DASH_END__";

// The date of a host that was never updated: earlier than any real time.
inline constexpr Date dashboardDistantPast{-63114076800.0};

// The text quoted for a single-quoted shell word: every ' becomes '"'"'.
std::string shellSingleQuoteEscaped(std::string_view text);

// The probe: a head measuring CPU, memory, disk and uptime, one check per service, one block per custom
// check, between the two marker lines.
std::string dashboardProbeScript(const std::vector<DashboardServiceDefinition>& services,
                                 const std::vector<DashboardAlertRule>& customChecks);
std::string checkServiceInvocation(const DashboardServiceDefinition& service);
// The block that runs the rule's body on the interpreter's standard input; no final line feed.
std::string customCheckScript(const DashboardAlertRule& rule);

// Reads the block after the last begin marker. Throws SSHError::unknown("Dashboard probe markers missing").
// `services` and `customChecks` must be the lists that built the script.
DashboardHostTelemetry parseDashboardProbeOutput(std::string_view output,
                                                 const std::vector<DashboardServiceDefinition>& services,
                                                 const std::vector<DashboardAlertRule>& customChecks,
                                                 Date probeTime, double durationSeconds);

// A state word of the probe, any case: running/active, degraded/activating/reloading,
// stopped/inactive/failed/deactivating; anything else is unknown.
DashboardServiceState dashboardServiceState(std::string_view word);

// A custom name as the probe may carry it: trimmed, with line breaks and "=" removed.
std::string sanitizedCustomName(std::string_view name);

}  // namespace kestrix
