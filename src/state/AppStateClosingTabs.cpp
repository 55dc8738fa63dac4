#include <algorithm>

#include "state/AppState.hpp"

namespace kestrix {

void AppState::closeTab(const UUID& tabID) {
    const auto found = std::ranges::find(tabs_, tabID, &SessionTab::id);
    if (found == tabs_.end()) return;
    const auto index = static_cast<std::size_t>(found - tabs_.begin());
    const SessionTab tab = *found;
    const bool wasActive = activeTabID_ == tabID;
    tabs_.erase(found);
    announce(AppStateField::navigation);

    // The sessions leave their maps at once; their disconnects run after closing returns.
    if (tab.route == AppRoute::terminal && tab.terminalSessionID) {
        sshCredentialTrialsBySessionID_.erase(*tab.terminalSessionID);
        sshLoginDigestsBySessionID_.erase(*tab.terminalSessionID);
        const auto session = terminalSessionsByTabID_.find(*tab.terminalSessionID);
        if (session != terminalSessionsByTabID_.end()) {
            auto released = std::move(session->second);
            terminalSessionsByTabID_.erase(session);
            disconnectReleasedSession(std::move(released));
            if (tab.hostID) refreshSSHConnectionState(*tab.hostID);
        }
    }
    if (tab.route == AppRoute::rdp && tab.hostID) {
        const bool anotherRDPTab = std::ranges::any_of(tabs_, [&](const SessionTab& other) {
            return other.route == AppRoute::rdp && other.hostID == tab.hostID;
        });
        if (!anotherRDPTab) {
            if (const auto host = hostByID(tab.hostID)) disconnectRDP(*host, RDPConnectionStatus::disconnected, false);
        }
    }
    if (tab.route == AppRoute::split) releaseSplitSessions();
    if (tab.sftpSessionID) releaseSFTPSession(*tab.sftpSessionID);

    if (lastTerminalTabID_ == tabID) {
        const auto last = std::ranges::find_if(tabs_.rbegin(), tabs_.rend(),
                                               [](const SessionTab& other) { return other.route == AppRoute::terminal; });
        lastTerminalTabID_ = last == tabs_.rend() ? std::nullopt : std::optional(last->id);
        announce(AppStateField::navigation);
    }

    if (tabs_.empty()) {
        selectTab(routeTab(AppRoute::home).id);
    } else if (wasActive) {
        const auto successor = std::min(index == 0 ? std::size_t{0} : index - 1, tabs_.size() - 1);
        selectTab(tabs_[successor].id);
    }
}

void AppState::releaseSplitSessions() {
    auto released = hostScopedTerminalSessions_.removeAll(HostScopedSessionPurpose::split);
    splitHostIDs_.assign(std::max(splitHostIDs_.size(), std::size_t{3}), std::nullopt);
    announce(AppStateField::splitHostIDs);
    for (auto& session : released) disconnectReleasedSession(std::move(session));
}

}  // namespace kestrix
