/*
 * Chooses the host and session key for the SFTP route from the active tab, with the selected host
 * as fallback.
 */
#include "ui/sftp/SFTPScreenRoute.hpp"

#include <algorithm>

#include "state/AppState.hpp"

namespace kestrix {

namespace {

// Null when no tab is active or its id is not in the list. The pointer leads into the state's own
// tabs, so use it before they can change.
const SessionTab* activeTab(const AppState& state) {
    if (!state.activeTabID()) return nullptr;
    const auto& tabs = state.tabs();
    const auto found = std::find_if(tabs.begin(), tabs.end(), [&](const SessionTab& tab) { return tab.id == *state.activeTabID(); });
    return found == tabs.end() ? nullptr : &*found;
}

}  // namespace

std::optional<Host> sftpTargetHost(const AppState& state) {
    // The tab's route does not matter: whatever active tab names a live host decides.
    const auto* tab = activeTab(state);
    if (tab && tab->hostID) {
        // A tab whose host no longer exists does not end the search; the selected host is tried
        // next.
        if (auto host = state.hostByID(tab->hostID)) return host;
    }
    return state.selectedHost();
}

std::optional<SFTPRouteTarget> sftpRouteTarget(const AppState& state) {
    auto host = sftpTargetHost(state);
    if (!host || !host->offersSSH()) return std::nullopt;
    const auto* tab = activeTab(state);
    return SFTPRouteTarget{std::move(*host), tab ? tab->sftpSessionID : std::nullopt};
}

}  // namespace kestrix
