#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/DashboardAlertRule.hpp"
#include "model/Host.hpp"
#include "platform/Date.hpp"
#include "platform/UUID.hpp"

namespace kestrix {

// The active alerts of a telemetry table, worst first: built-in connection, probe and critical-state
// alerts, then the enabled rules (or, while no rule is saved, the built-in thresholds). Pure.
std::vector<DashboardAlertItem> evaluateDashboardAlerts(const std::vector<Host>& hosts,
                                                        const std::vector<DashboardAlertRule>& rules,
                                                        const std::map<UUID, DashboardHostTelemetry>& telemetry,
                                                        Date now);
std::optional<DashboardAlertItem> evaluateRule(const DashboardAlertRule& rule, const Host& host,
                                               const DashboardHostTelemetry& telemetry, Date now);

bool appliesToHost(const DashboardAlertRule& rule, const UUID& hostID);
// "mai mare decât", "mai mic decât", "este", "mai vechi decât".
std::string conditionPhrase(DashboardRuleCondition condition);
// The metric id without a leading "service:".
std::string serviceName(const DashboardAlertRule& rule);

// An alert's message, which the evaluation writes in Romanian, in the language of `text` (a key's text, the
// key itself when unknown), as the dashboard shows it: a whole message that is a key of the tables, or a
// sentence built around names and numbers made again from its parts. Any other message stays as it is.
std::string localizedDashboardAlertMessage(const std::string& message,
                                           const std::function<std::string(std::string_view)>& text);

}  // namespace kestrix
