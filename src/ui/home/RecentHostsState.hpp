#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/AppRoute.hpp"
#include "model/Host.hpp"
#include "model/RDPConfiguration.hpp"
#include "ssh/core/SSHConnectionState.hpp"

namespace kestrix {

// The first three hosts of the catalogue, in catalogue order.
std::vector<Host> recentHosts(const std::vector<Host>& hosts);

// The theme colour a status line is drawn in.
enum class RecentHostStatusColor { greenLight, amber, textMuted, red, accentLight };

struct RecentHostStatus {
    std::string text;
    RecentHostStatusColor color = RecentHostStatusColor::textMuted;
    friend bool operator==(const RecentHostStatus&, const RecentHostStatus&) = default;
};

// A host offering RDP shows its RDP status alone (disconnected without one); otherwise a live SSH state
// decides, and without one (or idle, disconnected) the monitored health and alert text.
RecentHostStatus recentHostStatus(const Host& host, const std::optional<RDPConnectionStatus>& rdpStatus,
                                  const std::optional<SSHConnectionState>& sshState);

// "🖥" for a host that opens in its RDP route, "🔐" otherwise.
std::string recentHostIcon(AppRoute preferredRoute);

}  // namespace kestrix
