#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/DashboardAlertRule.hpp"
#include "model/Host.hpp"
#include "state/Localization.hpp"

namespace kestrix::AlertToastViewState {

// The first host, in stored order, that is critical or carries a non-empty alert text.
std::optional<Host> alertHost(const std::vector<Host>& hosts);
// The first critical or offline alert the dashboard lists, when no host is flagged in the catalogue.
std::optional<DashboardAlertItem> dashboardAlert(const std::optional<Host>& host, const std::vector<DashboardAlertItem>& alerts);
// Formats a table key with its arguments in the interface language; without one the Romanian text is used.
using TextFormat = std::function<std::string(std::string_view key, const std::vector<LocalizedArgument>&)>;

// The toast says there is no critical alert only when neither the catalogue nor the dashboard has one.
std::string titleText(const std::optional<Host>& host, const std::optional<DashboardAlertItem>& alert = std::nullopt,
                      const TextFormat& format = {});
// The alert's own text, or a sentence of the tables (a key that is its Romanian text).
std::string messageText(const std::optional<Host>& host, const std::optional<DashboardAlertItem>& alert = std::nullopt);

}  // namespace kestrix::AlertToastViewState
