/*
 * Picks the hosts to show and turns their connection state into a status text and colour, without
 * touching any widget. recentHostStatus() chooses one of three sources and hands over to
 * rdpLine(), sshLine() or healthLine(). sshLine() may decline with nullopt, which passes the
 * choice on to the health line.
 */
#include "ui/home/RecentHostsState.hpp"

#include <algorithm>

namespace kestrix {

// The limit is min(size, 3), so two hosts give two and an empty catalogue gives an empty list
// without stepping past the end. The hosts are copied, so the result does not depend on the
// argument's lifetime.
std::vector<Host> recentHosts(const std::vector<Host>& hosts) {
    return {hosts.begin(), hosts.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(hosts.size(), 3))};
}

namespace {

using Color = RecentHostStatusColor;

// There is no default case, so a compiler can warn when a new status lacks a line; the return
// after the switch catches values outside the enum.
RecentHostStatus rdpLine(RDPConnectionStatus status) {
    switch (status) {
        case RDPConnectionStatus::connected: return {"● Connected", Color::greenLight};
        case RDPConnectionStatus::connecting:
        case RDPConnectionStatus::reconnecting: return {"● Connecting", Color::amber};
        case RDPConnectionStatus::disconnected: return {"● Disconnected", Color::textMuted};
        case RDPConnectionStatus::authenticationFailed: return {"● Auth failed", Color::red};
        case RDPConnectionStatus::hostUnreachable: return {"● Host unreachable", Color::red};
        case RDPConnectionStatus::connectionRefused: return {"● Connection refused", Color::red};
        case RDPConnectionStatus::timeout: return {"● Timeout", Color::red};
        case RDPConnectionStatus::unavailable: return {"● RDP unavailable", Color::red};
        case RDPConnectionStatus::certificatePending: return {"● Certificate pending", Color::amber};
        case RDPConnectionStatus::sessionExpired: return {"● Session expired", Color::red};
        case RDPConnectionStatus::connectionLost: return {"● Connection lost", Color::red};
    }
    return {"● Disconnected", Color::textMuted};
}

// All steps between idle and connected share one "Connecting" line, in the accent colour where RDP
// uses amber. nullopt means that SSH has nothing to report, not that it failed.
std::optional<RecentHostStatus> sshLine(const SSHConnectionState& state) {
    using Case = SSHConnectionState::Case;
    switch (state.stateCase()) {
        case Case::connected: return RecentHostStatus{"● Connected", Color::greenLight};
        case Case::connecting:
        case Case::socketConnected:
        case Case::handshaking:
        case Case::verifyingHost:
        case Case::authenticating:
        case Case::openingShell: return RecentHostStatus{"● Connecting", Color::accentLight};
        case Case::failed: return RecentHostStatus{"● Failed", Color::red};
        case Case::idle:
        case Case::disconnected: return std::nullopt;
    }
    return std::nullopt;
}

// An alert replaces the text but keeps the colour of the health: warn with the alert "Disk 91%"
// shows that text in amber. The alert brings no "●" of its own. The test is for presence, so an
// alert that is present but empty gives an empty line.
RecentHostStatus healthLine(const Host& host) {
    RecentHostStatus line;
    switch (host.health) {
        case Host::Health::online: line = {"● Online", Color::greenLight}; break;
        case Host::Health::offline: line = {"● Offline", Color::textMuted}; break;
        case Host::Health::warn: line = {"● Warning", Color::amber}; break;
        case Host::Health::crit: line = {"● Critical", Color::red}; break;
    }
    if (host.alertText) line.text = *host.alertText;
    return line;
}

}  // namespace

RecentHostStatus recentHostStatus(const Host& host, const std::optional<RDPConnectionStatus>& rdpStatus,
                                  const std::optional<SSHConnectionState>& sshState) {
    // RDP is asked first, so a host that offers both RDP and SSH never shows its SSH state here.
    if (host.offers(Host::Kind::rdp)) return rdpLine(rdpStatus.value_or(RDPConnectionStatus::disconnected));
    // An idle SSH state on a host with health warn gets nullopt from sshLine() and ends as "●
    // Warning"; a failed one stops here with "● Failed".
    if (sshState) {
        if (auto line = sshLine(*sshState)) return *line;
    }
    return healthLine(host);
}

std::string recentHostIcon(AppRoute preferredRoute) { return preferredRoute == AppRoute::rdp ? "🖥" : "🔐"; }

}  // namespace kestrix
