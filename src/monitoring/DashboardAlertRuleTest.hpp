#pragma once

#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "model/DashboardAlertRule.hpp"
#include "platform/UUID.hpp"

namespace kestrix {

class AppState;

// Runs the check of one service or custom-check metric once on an SSH host and reports the state it found;
// stores nothing. The last three values are the editor's draft. Throws SSHError (show its description).
boost::asio::awaitable<DashboardAlertRuleTestResult> testDashboardAlertRule(
    AppState& state, UUID hostID, DashboardMetricOption metric, std::optional<std::string> customName,
    std::optional<DashboardCustomCheckLanguage> customScriptLanguage, std::optional<std::string> customScriptBody);

}  // namespace kestrix
