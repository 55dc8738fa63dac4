#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/Host.hpp"

namespace kestrix {

// A service the dashboard watches on a host.
struct DashboardServiceDefinition {
    std::string id;
    std::string displayName;
    // Matched by `pgrep` against the start of process names when no unit answers; alternatives separated by "|".
    std::string processPattern;
    // systemd unit names asked with `systemctl is-active`.
    std::vector<std::string> unitCandidates;

    friend bool operator==(const DashboardServiceDefinition&, const DashboardServiceDefinition&) = default;
};

// The process pattern that matches the literal name as a process name, and nothing longer (regular
// expression characters escaped).
std::string literalProcessPattern(std::string_view name);

// The role services of the host, in catalogue order.
std::vector<DashboardServiceDefinition> dashboardServiceDefinitions(const Host& host);
// "db", "k8s", "web", "rdp" or "generic".
std::string dashboardHostRole(const Host& host);
std::string dashboardAppServiceLabel(const Host& host);
std::string dashboardAppProcessPattern(const Host& host);
std::vector<std::string> dashboardAppUnitCandidates(const Host& host);
// The environment badge: the tag in upper case, else PROD, UAT, STAGE, DEV from the name, else RDP or SSH.
std::string hostEnvironmentTag(const Host& host);

}  // namespace kestrix
