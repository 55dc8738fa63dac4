#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/DashboardAlertRule.hpp"
#include "model/Host.hpp"

namespace kestrix::AlertToastViewState {

// The first host, in stored order, that is critical or carries a non-empty alert text.
std::optional<Host> alertHost(const std::vector<Host>& hosts);
// The first critical or offline alert the dashboard lists, when no host is flagged in the catalogue.
std::optional<DashboardAlertItem> dashboardAlert(const std::optional<Host>& host, const std::vector<DashboardAlertItem>& alerts);
// The toast says there is no critical alert only when neither the catalogue nor the dashboard has one.
std::string titleText(const std::optional<Host>& host, const std::optional<DashboardAlertItem>& alert = std::nullopt);
std::string messageText(const std::optional<Host>& host, const std::optional<DashboardAlertItem>& alert = std::nullopt);

}  // namespace kestrix::AlertToastViewState
