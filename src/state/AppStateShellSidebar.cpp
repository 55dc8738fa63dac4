#include "state/AppState.hpp"

namespace kestrix {

void AppState::runMultiExecOnFolderHosts(const HostFolder& folder, const std::set<UUID>& shownHostIDs) {
    std::set<UUID> hostIDs;
    for (const auto& host : hosts_) {
        if (host.folderID == folder.id && shownHostIDs.contains(host.id) && host.offers(Host::Kind::ssh)) {
            hostIDs.insert(host.id);
        }
    }
    if (hostIDs.empty()) return;
    pendingMultiExecHostIDs_ = std::move(hostIDs);
    navigate(AppRoute::multiExec);
}

}  // namespace kestrix
