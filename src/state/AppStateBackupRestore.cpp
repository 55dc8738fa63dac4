#include <algorithm>
#include <map>
#include <optional>
#include <string>

#include "forwarding/LocalPortForwardRuntime.hpp"
#include "platform/Text.hpp"
#include "ssh/core/SSHError.hpp"
#include "ssh/core/SSHHostValidation.hpp"
#include "state/AppState.hpp"
#include "state/AppStateStorage.hpp"

namespace kestrix {

using namespace appstate;

namespace {

// Replaces the first record with the same id in place, else adds it at the front or the back.
template <typename T>
void upsertByID(std::vector<T>& collection, const T& incoming, bool appendNew) {
    const auto found = std::ranges::find(collection, incoming.id, &T::id);
    if (found != collection.end()) {
        *found = incoming;
    } else if (appendNew) {
        collection.push_back(incoming);
    } else {
        collection.insert(collection.begin(), incoming);
    }
}

template <typename T>
std::set<UUID> identifiers(const std::vector<T>& records) {
    std::set<UUID> ids;
    for (const auto& record : records) ids.insert(record.id);
    return ids;
}

bool isRunning(const PortForwardRuntimeSnapshot& snapshot) {
    return snapshot.status == PortForwardStatus::active || snapshot.status == PortForwardStatus::starting;
}

// The rule editor's checks for a rule read from a file: valid ports and addresses, and no listener already at
// its local endpoint among `others`. The reason when it fails.
std::optional<std::string> importedPortForwardProblem(const PortForwardRule& rule, const std::vector<PortForwardRule>& others) {
    if (rule.localPort < 1 || rule.localPort > 65535 || rule.remotePort < 1 || rule.remotePort > 65535) {
        return "Porturile trebuie să fie numere valide.";
    }
    try {
        validateHostField(PortForwardRule::normalizedAddress(rule.localAddress, "127.0.0.1"), "Adresa locală port forward");
        validateHostField(PortForwardRule::normalizedAddress(rule.remoteAddress, ""), "Adresa remote port forward");
    } catch (const SSHError& error) {
        return error.description();
    }
    if (rule.kind == PortForwardKind::local && AppState::portForwardEndpointTaken(others, rule.id, rule.localAddress, rule.localPort)) {
        return "Portul local este deja folosit de altă regulă.";
    }
    return std::nullopt;
}

}  // namespace

void AppState::setBackupStatusMessage(std::string message, bool failure) {
    backupStatusMessage_ = std::move(message);
    backupStatusIsFailure_ = failure;
    announce(AppStateField::backupStatus);
}

std::vector<HostFolder> AppState::normalizeHostFolders(std::vector<HostFolder> folders) const {
    listOrders_.sortFolders(folders);
    std::set<std::string> used;
    for (auto& folder : folders) {
        folder.name = uniqueFolderName(folder.name, used);
        used.insert(text::lowercased(folder.name));
    }
    return folders;
}

void AppState::upsertHostFolders(const std::vector<HostFolder>& folders) {
    for (const auto& folder : folders) {
        const bool known = std::ranges::find(hostFolders_, folder.id, &HostFolder::id) != hostFolders_.end();
        upsertByID(hostFolders_, folder, true);
        if (!known) expandedHostFolderIDs_.insert(folder.id);
    }
    hostFolders_ = normalizeHostFolders(std::move(hostFolders_));
    const auto ids = identifiers(hostFolders_);
    std::erase_if(expandedHostFolderIDs_, [&](const UUID& id) { return !ids.contains(id); });
    announce(AppStateField::hostFolders);
    announce(AppStateField::expandedHostFolderIDs);
}

void AppState::upsertHosts(const std::vector<Host>& hosts) {
    for (const auto& host : hosts) upsertByID(hosts_, host, true);
    announce(AppStateField::hosts);
}

std::map<UUID, AppRoute> AppState::backupConsoleRoutes(const std::map<std::string, std::string>& routes,
                                                       const std::set<UUID>& knownHostIDs) {
    std::map<UUID, AppRoute> result;
    for (const auto& [key, value] : routes) {
        const auto hostID = UUID::parse(key);
        if (!hostID || !knownHostIDs.contains(*hostID)) continue;
        const auto route = fromRawValue<AppRoute>(value);
        if (!route || (*route != AppRoute::terminal && *route != AppRoute::rdp)) continue;
        result[*hostID] = *route;
    }
    return result;
}

// A host that left the catalogue takes its tabs, sessions, forwards and connection work with it, so no
// event of it reaches a host that is gone. Its saved credentials stay in the secret store.
void AppState::releaseRemovedHost(const UUID& id) {
    std::vector<UUID> hostTabIDs;
    for (const auto& tab : tabs_) {
        if (tab.hostID == id) hostTabIDs.push_back(tab.id);
    }
    for (const auto& tabID : hostTabIDs) closeTab(tabID);

    bool splitChanged = false;
    for (auto& slot : splitHostIDs_) {
        if (slot != id) continue;
        slot.reset();
        splitChanged = true;
    }
    if (splitChanged) announce(AppStateField::splitHostIDs);

    ephemeralSSHAuthMethodsByHostID_.erase(id);
    rdpSessionPasswordsByHostID_.erase(id);
    releaseSFTPSession(id);
    for (auto& session : hostScopedTerminalSessions_.removeAllOfHost(id)) disconnectReleasedSession(std::move(session));
    if (const auto task = rdpConnectionTasksByHostID_.find(id); task != rdpConnectionTasksByHostID_.end()) {
        const auto cancel = std::move(task->second);
        rdpConnectionTasksByHostID_.erase(task);
        if (cancel) cancel();
    }
    stopPortForwardsOfHost(id);
}

std::int64_t AppState::importBackupHosts(const std::vector<Host>& hosts, const std::vector<HostFolder>& folders,
                                         const std::optional<std::map<std::string, std::string>>& consoleRoutes,
                                         bool overwrite) {
    std::vector<Host> incoming;
    for (const auto& host : hosts) {
        if (!isTemporaryHost(host)) incoming.push_back(host);
    }
    std::set<UUID> referencedFolders;
    for (const auto& host : incoming) {
        if (host.folderID) referencedFolders.insert(*host.folderID);
    }
    std::vector<HostFolder> incomingFolders;
    for (auto& folder : normalizeHostFolders(folders)) {
        if (referencedFolders.contains(folder.id)) incomingFolders.push_back(std::move(folder));
    }

    const auto previousHostIDs = identifiers(hosts_);
    if (overwrite) {
        hostFolders_ = incomingFolders;
        expandedHostFolderIDs_ = identifiers(incomingFolders);
        hosts_ = incoming;
        announce(AppStateField::hostFolders);
        announce(AppStateField::expandedHostFolderIDs);
        announce(AppStateField::hosts);
    } else {
        upsertHostFolders(incomingFolders);
        upsertHosts(incoming);
    }
    clearMissingHostFolderReferences(false);

    const auto known = identifiers(hosts_);
    for (const auto& id : previousHostIDs) {
        if (!known.contains(id)) releaseRemovedHost(id);
    }

    auto routes = backupConsoleRoutes(consoleRoutes.value_or(std::map<std::string, std::string>{}), known);
    if (overwrite) {
        preferredConsoleRoutesByHostID_ = std::move(routes);
    } else {
        for (const auto& [hostID, route] : routes) preferredConsoleRoutesByHostID_[hostID] = route;
    }
    std::erase_if(preferredConsoleRoutesByHostID_, [&](const auto& entry) { return !known.contains(entry.first); });

    if (selectedHostID_ && !known.contains(*selectedHostID_)) {
        selectedHostID_.reset();
        announce(AppStateField::navigation);
    }
    std::erase_if(sshRequestsByHostID_, [&](const auto& entry) { return !known.contains(entry.first); });
    if (std::erase_if(sshConnectionStatesByHostID_, [&](const auto& entry) { return !known.contains(entry.first); }) > 0) {
        announce(AppStateField::sshConnectionStates);
    }
    if (std::erase_if(rdpSessionSnapshotsByHostID_, [&](const auto& entry) { return !known.contains(entry.first); }) > 0) {
        announce(AppStateField::rdpSessionSnapshots);
    }
    if (std::erase_if(dashboardTelemetryByHostID_, [&](const auto& entry) { return !known.contains(entry.first); }) > 0) {
        announce(AppStateField::dashboardTelemetry);
    }

    rebuildSSHConnectionRequests();
    syncRDPSessionSnapshots();
    refreshSSHConnectionRequests(false);
    saveHostFolders();
    saveExpandedFolderIDs();
    saveHosts();
    updateConfiguredSSHKeys();
    reloadTrustedHostKeys();
    if (hooks_.startDashboardRefreshLoop) hooks_.startDashboardRefreshLoop(*this);
    if (!activeTabID_ && !tabs_.empty()) selectTab(tabs_.front().id);
    return static_cast<std::int64_t>(incoming.size());
}

void AppState::importBackupMacros(const std::vector<Macro>& macros, bool overwrite) {
    updateMacros([&](std::vector<Macro>& current) {
        if (overwrite) {
            current = macros;
            return;
        }
        for (const auto& macro : macros) upsertByID(current, macro, false);
    });
    writeMacros();
}

void AppState::importBackupSnippets(const std::vector<Snippet>& snippets, bool overwrite) {
    updateSnippets([&](std::vector<Snippet>& current) {
        if (overwrite) {
            current = snippets;
            return;
        }
        for (const auto& snippet : snippets) upsertByID(current, snippet, false);
    });
    saveSnippets();
}

std::int64_t AppState::importBackupPortForwardRules(const std::vector<PortForwardRule>& rules, bool overwrite) {
    std::set<UUID> sshHosts;
    for (const auto& host : hosts_) {
        if (host.offersSSH()) sshHosts.insert(host.id);
    }
    const auto previous = forwards_;
    const auto previousRule = [&](const UUID& id) -> const PortForwardRule* {
        const auto found = std::ranges::find(previous, id, &PortForwardRule::id);
        return found == previous.end() ? nullptr : &*found;
    };
    // What the imported rules are checked against: the rules that stay, then those taken before them.
    std::vector<PortForwardRule> taken = overwrite ? std::vector<PortForwardRule>{} : forwards_;
    std::vector<PortForwardRule> incoming;
    std::int64_t count = 0;
    for (auto rule : rules) {
        if (!sshHosts.contains(rule.hostID)) continue;
        const auto* before = previousRule(rule.id);
        if (!overwrite && before && *before == rule) {
            ++count;
            continue;
        }
        const bool idTaken = std::ranges::any_of(taken, [&](const PortForwardRule& other) { return other.id == rule.id; });
        if (idTaken) rule.id = UUID::random();
        if (const auto problem = importedPortForwardProblem(rule, taken)) {
            const auto host = hostByID(rule.hostID);
            logPortForward(LogRow::Level::warn, "Skipped imported port forward rule", rule.hostID,
                           host ? std::optional<std::string>(host->name) : std::nullopt,
                           LocalPortForwardRuntime::endpointText(rule) + "\n" + *problem);
            continue;
        }
        const bool unchanged = before && *before == rule;
        if (!unchanged && rule.kind == PortForwardKind::local &&
            !PortForwardRule::isLoopbackAddress(PortForwardRule::normalizedAddress(rule.localAddress, "127.0.0.1"))) {
            // Listening beyond this machine waits for the user's consent in the editor.
            rule.autoStart = false;
            portForwardExternalConsentRuleIDs_.erase(rule.id);
        }
        taken.push_back(rule);
        incoming.push_back(rule);
        ++count;
    }
    if (overwrite) {
        forwards_ = incoming;
    } else {
        // Each at the front, as a merge adds records.
        for (const auto& rule : incoming) forwards_.insert(forwards_.begin(), rule);
    }

    const auto current = identifiers(forwards_);
    for (const auto& rule : previous) {
        if (!current.contains(rule.id)) stopPortForward(rule.id);
    }
    std::erase_if(portForwardStatesByRuleID_, [&](const auto& entry) { return !current.contains(entry.first); });
    std::erase_if(portForwardExternalConsentRuleIDs_, [&](const UUID& id) { return !current.contains(id); });
    for (const auto& id : current) {
        if (!portForwardStatesByRuleID_.contains(id)) portForwardStatesByRuleID_[id] = PortForwardRuntimeSnapshot::inactiveDefault();
    }
    // A forward that keeps running under a rule the restore changed listens again with the new settings, unless
    // the new settings need a consent it does not have.
    for (const auto& rule : forwards_) {
        const auto* before = previousRule(rule.id);
        if (!before || *before == rule || !portForwardRuntimesByRuleID_.contains(rule.id)) continue;
        const bool exposed = !PortForwardRule::isLoopbackAddress(PortForwardRule::normalizedAddress(rule.localAddress, "127.0.0.1"));
        if (exposed && !portForwardExternalConsentRuleIDs_.contains(rule.id)) {
            stopPortForward(rule.id);
        } else if (isRunning(portForwardStatesByRuleID_[rule.id])) {
            restartPortForward(rule.id);
        } else if (const auto host = hostByID(rule.hostID)) {
            updatePortForwardRuntime(rule, *host);
        }
    }
    announce(AppStateField::forwards);
    savePortForwardRules();
    return count;
}

std::int64_t AppState::importBackupDashboardAlertRules(const std::vector<DashboardAlertRule>& rules, bool overwrite) {
    const auto known = identifiers(hosts_);
    std::vector<DashboardAlertRule> incoming;
    for (const auto& rule : rules) {
        if (!rule.hostID || known.contains(*rule.hostID)) incoming.push_back(rule);
    }
    const auto count = static_cast<std::int64_t>(incoming.size());
    if (overwrite) {
        dashboardAlertRules_ = incoming;
    } else {
        const auto existing = dashboardAlertRules_;
        // Custom monitors are one per metric id: an id an existing rule holds is renamed for all the file's
        // rules that share it, so they stay one monitor of their own.
        std::map<std::string, std::string> renamedMetricIDs;
        std::vector<DashboardAlertRule> added;
        for (auto& rule : incoming) {
            const auto same = std::ranges::find(existing, rule.id, &DashboardAlertRule::id);
            if (same != existing.end() && *same == rule) continue;
            if (same != existing.end() || std::ranges::find(added, rule.id, &DashboardAlertRule::id) != added.end()) {
                rule.id = UUID::random();
            }
            const bool custom = rule.metric.kind == DashboardRuleMetricKind::customCheck || isCustomServiceRule(rule);
            const bool held = std::ranges::any_of(existing, [&](const DashboardAlertRule& other) {
                return other.metric.id == rule.metric.id;
            });
            if (custom && held) {
                auto& fresh = renamedMetricIDs[rule.metric.id];
                if (fresh.empty()) fresh = rule.metric.id + "-" + text::lowercased(rule.id.uuidString().substr(0, 8));
                rule.metric.id = fresh;
            }
            added.push_back(std::move(rule));
        }
        for (const auto& rule : added) dashboardAlertRules_.insert(dashboardAlertRules_.begin(), rule);
    }
    announce(AppStateField::dashboardAlertRules);
    saveDashboardAlertRules();
    if (hooks_.startDashboardRefreshLoop) hooks_.startDashboardRefreshLoop(*this);
    return count;
}

void AppState::applyRestoredPreferences(AppPreferences preferences, std::vector<AppShortcutDefinition> shortcuts) {
    preferences_ = std::move(preferences);
    announce(AppStateField::preferences);
    if (!networkProxyPassword_.empty()) {
        networkProxyPassword_.clear();
        announce(AppStateField::networkProxyPassword);
    }
    if (hooks_.setThemeAccentIndex) {
        hooks_.setThemeAccentIndex(std::clamp(preferences_.appearanceAccentChoice, 0, accentPaletteCount - 1));
    }
    if (hooks_.setThemeAnimationsEnabled) hooks_.setThemeAnimationsEnabled(preferences_.uiAnimationsEnabled);
    savePreferences();
    shortcuts_.setShortcutDefinitions(std::move(shortcuts));
    shortcuts_.saveShortcutDefinitions();
    refreshSSHConnectionRequests(false);
    updateConfiguredSSHKeys();
    refreshSSHAgentStatus();
    restartAutomaticBackupTimer();
}

}  // namespace kestrix
