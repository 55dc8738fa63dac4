/*
 * Holds the sidebar's logic apart from its widgets: which hosts a search shows, how a host row
 * looks and what the folder prompts do. A query is first reduced to a key, which then filters
 * folders and ungrouped hosts into one listing. Row colours and badges come from a status picked
 * by route, with the host's own health, alert or tag as the fallback. The prompt methods keep
 * their input in shared fields and pass it to AppState on confirmation.
 */
#include "ui/shell/SidebarState.hpp"

#include <algorithm>

#include "platform/Text.hpp"
#include "state/AppState.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Changes ASCII letters alone and leaves the other bytes as they are, so UTF-8 text stays intact
// but "Ă" and "ă" remain different in a search.
std::string lowerCased(std::string_view text) {
    std::string out(text);
    for (auto& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Whether `key` (already lower case) is in `text` compared without ASCII case.
bool containsKey(std::string_view text, std::string_view key) {
    if (key.size() > text.size()) return false;
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    // Just the text side is lowered here, so a key with a capital letter would never match. An
    // empty key is not found in an empty text, which is why callers test for an empty key first.
    const auto found = std::search(text.begin(), text.end(), key.begin(), key.end(),
                                   [&](char a, char b) { return lower(a) == b; });
    return found != text.end();
}

bool offers(const Host& host, Host::Kind kind) { return host.offers(kind); }

}  // namespace

// Inner blanks stay: "  Web 01 " becomes "web 01". A query of blanks alone gives an empty key,
// which the filters treat as no search.
std::string sidebarSearchKey(std::string_view query) {
    std::size_t begin = 0;
    std::size_t end = query.size();
    while (begin < end && isBlank(query[begin])) ++begin;
    while (end > begin && isBlank(query[end - 1])) --end;
    return lowerCased(query.substr(begin, end - begin));
}

bool hostMatchesSearchKey(const Host& host, std::string_view key) {
    return containsKey(host.name, key) || containsKey(host.address, key) || containsKey(host.user, key) ||
           (host.tag && containsKey(*host.tag, key));
}

// The pointers refer to elements of `hosts`, so the result may be used only while that vector
// lives and is not changed.
std::vector<const Host*> filteredHosts(const std::vector<Host>& hosts, std::string_view key) {
    std::vector<const Host*> out;
    out.reserve(hosts.size());
    for (const auto& host : hosts) {
        if (key.empty() || hostMatchesSearchKey(host, key)) out.push_back(&host);
    }
    return out;
}

// A folder id that is missing from the list counts as no folder, so such a host still appears in
// the listing instead of vanishing with its folder.
bool isUngroupedHost(const Host& host, const std::vector<HostFolder>& folders) {
    if (!host.folderID) return true;
    return std::none_of(folders.begin(), folders.end(), [&](const HostFolder& f) { return f.id == *host.folderID; });
}

std::optional<HostFolderGroup> folderGroup(const HostFolder& folder, const std::vector<Host>& hosts, std::string_view key) {
    // A match on the folder's name lets all its hosts through. With folder "Prod" holding "web"
    // and "db", and no other field matching, the key "prod" shows both, "web" shows one and "mail"
    // hides the folder.
    const bool nameMatches = !key.empty() && containsKey(folder.name, key);
    HostFolderGroup group{folder, {}};
    for (const auto& host : hosts) {
        if (host.folderID != folder.id) continue;
        if (key.empty() || nameMatches || hostMatchesSearchKey(host, key)) group.hosts.push_back(&host);
    }
    // A folder without hosts stays visible when there is no search or when its own name matches.
    if (group.hosts.empty() && !key.empty() && !nameMatches) return std::nullopt;
    return group;
}

SidebarListing sidebarListing(const std::vector<Host>& hosts, const std::vector<HostFolder>& folders,
                              std::string_view query) {
    const auto key = sidebarSearchKey(query);
    SidebarListing listing;
    for (const auto& folder : folders) {
        if (auto group = folderGroup(folder, hosts, key)) listing.groups.push_back(std::move(*group));
    }
    for (const auto* host : filteredHosts(hosts, key)) {
        if (!isUngroupedHost(*host, folders)) continue;
        // Two separate tests, not a choice: a host that offers both kinds is listed in both
        // sections.
        if (offers(*host, Host::Kind::ssh)) listing.sshHosts.push_back(host);
        if (offers(*host, Host::Kind::rdp)) listing.rdpHosts.push_back(host);
    }
    return listing;
}

// A host offering both kinds counts in each number: one SSH host and one with both give "2 SSH · 1
// RDP". "0" appears when neither kind is offered, as for an empty list.
std::string kindSummary(const std::vector<const Host*>& hosts) {
    const auto ssh = std::count_if(hosts.begin(), hosts.end(), [](const Host* h) { return offers(*h, Host::Kind::ssh); });
    const auto rdp = std::count_if(hosts.begin(), hosts.end(), [](const Host* h) { return offers(*h, Host::Kind::rdp); });
    std::string text;
    if (ssh > 0) text = std::to_string(ssh) + " SSH";
    if (rdp > 0) text += (text.empty() ? "" : " · ") + std::to_string(rdp) + " RDP";
    return text.empty() ? "0" : text;
}

// Works on the group's filtered hosts, so hosts of the folder that the search hides are left out.
std::set<UUID> shownSSHHostIDs(const HostFolderGroup& group) {
    std::set<UUID> ids;
    for (const auto* host : group.hosts) {
        if (offers(*host, Host::Kind::ssh)) ids.insert(host->id);
    }
    return ids;
}

std::optional<UUID> droppedHostID(std::string_view text) { return UUID::parse(text); }

// At most one of the two values is set, by the row's route. Any other route, or a host with no SSH
// entry, leaves the status empty, and the colour and badge then fall back to the host's own data.
HostRowStatus hostRowStatus(const AppState& state, const Host& host, AppRoute route) {
    HostRowStatus status;
    if (route == AppRoute::terminal) {
        const auto& states = state.sshConnectionStatesByHostID();
        if (const auto found = states.find(host.id); found != states.end()) status.runtimeState = found->second;
    } else if (route == AppRoute::rdp) {
        status.rdpStatus = state.rdpStatus(host);
    }
    return status;
}

bool isActiveHostRow(const AppState& state, const Host& host, AppRoute route) {
    if (state.selectedHostID() != host.id || !state.activeTabID()) return false;
    const auto& tabs = state.tabs();
    // The active tab id may be dereferenced here because the line above returned without one. An
    // id that matches no tab makes the row inactive.
    const auto active = std::find_if(tabs.begin(), tabs.end(), [&](const SessionTab& t) { return t.id == *state.activeTabID(); });
    return active != tabs.end() && active->route == route;
}

// The first source with an answer wins: RDP status, then SSH state, then the host's health. A
// disconnected RDP status is already an answer, so the dot is faint even for an online host, while
// an idle or disconnected SSH state passes on to the health.
QColor hostStatusDotColor(const Host& host, const HostRowStatus& status) {
    using R = RDPConnectionStatus;
    if (status.rdpStatus) {
        switch (*status.rdpStatus) {
        case R::connected: return KestrixTheme::green;
        case R::connecting:
        case R::reconnecting: return KestrixTheme::amber;
        case R::disconnected: return KestrixTheme::textFaint;
        case R::authenticationFailed:
        case R::hostUnreachable:
        case R::connectionRefused:
        case R::timeout:
        case R::unavailable:
        case R::certificatePending:
        case R::sessionExpired:
        case R::connectionLost: return KestrixTheme::red;
        }
    }
    if (status.runtimeState) {
        using C = SSHConnectionState::Case;
        switch (status.runtimeState->stateCase()) {
        case C::connected: return KestrixTheme::green;
        case C::connecting:
        case C::socketConnected:
        case C::handshaking:
        case C::verifyingHost:
        case C::authenticating:
        case C::openingShell: return KestrixTheme::accentLight();
        case C::failed: {
            const auto& error = status.runtimeState->error();
            // A failed host key check asks for a decision about trust, so it is amber like a
            // warning; other failures, or one without an error, are red.
            const bool trust = error && error->errorCase() == SSHError::Case::hostKeyVerificationFailed;
            return trust ? KestrixTheme::amber : KestrixTheme::red;
        }
        case C::idle:
        case C::disconnected: break;
        }
    }
    switch (host.health) {
    case Host::Health::online: return KestrixTheme::green;
    case Host::Health::offline: return KestrixTheme::textFaint;
    case Host::Health::warn: return KestrixTheme::amber;
    case Host::Health::crit: return KestrixTheme::red;
    }
    return KestrixTheme::textFaint;
}

// The tag is compared in upper case, so "prod" and "Prod" get the same red. A tag outside the
// three known ones takes the accent colour.
std::pair<QColor, QColor> hostTagColors(std::string_view tag) {
    const auto upper = text::uppercased(tag);
    if (upper == "PROD") return {hostRowLightRed, KestrixTheme::withAlpha(KestrixTheme::red, 0.14)};
    if (upper == "DEV") return {KestrixTheme::greenLight, KestrixTheme::withAlpha(KestrixTheme::green, 0.14)};
    if (upper == "UAT") return {hostRowLightAmber, KestrixTheme::withAlpha(KestrixTheme::amber, 0.14)};
    return {KestrixTheme::accentLight(), KestrixTheme::withAlpha(KestrixTheme::accent(), 0.14)};
}

// Connection badges come before the alert text, and that before the tag. States that break out of
// a switch leave the place to the next source: a host with a connected SSH session shows its tag
// again, while a connected RDP one keeps its "RDP" badge.
std::optional<HostBadge> hostStatusBadge(const Host& host, const HostRowStatus& status) {
    using R = RDPConnectionStatus;
    if (status.rdpStatus) {
        switch (*status.rdpStatus) {
        case R::connected: return HostBadge{"RDP", KestrixTheme::greenLight, KestrixTheme::greenTint};
        case R::connecting:
        case R::reconnecting: return HostBadge{"RDP", KestrixTheme::amber, KestrixTheme::amberTint};
        case R::authenticationFailed: return HostBadge{"AUTH", hostRowLightRed, KestrixTheme::redTint};
        case R::hostUnreachable:
        case R::connectionRefused:
        case R::timeout:
        case R::unavailable:
        case R::certificatePending:
        case R::sessionExpired:
        case R::connectionLost: return HostBadge{"RDP", hostRowLightRed, KestrixTheme::redTint};
        case R::disconnected: break;
        }
    }
    if (status.runtimeState) {
        using C = SSHConnectionState::Case;
        const auto accentTint = KestrixTheme::withAlpha(KestrixTheme::accent(), 0.11);
        switch (status.runtimeState->stateCase()) {
        case C::connecting:
        case C::socketConnected:
        case C::handshaking:
        case C::authenticating: return HostBadge{"SSH", KestrixTheme::accentLight(), accentTint};
        case C::verifyingHost: return HostBadge{"VERIFY", KestrixTheme::amber, KestrixTheme::amberTint};
        case C::openingShell: return HostBadge{"SHELL", KestrixTheme::accentLight(), accentTint};
        case C::failed: {
            const auto& error = status.runtimeState->error();
            if (error && error->errorCase() == SSHError::Case::hostKeyVerificationFailed) {
                return HostBadge{"TRUST", KestrixTheme::amber, KestrixTheme::amberTint};
            }
            if (error && error->errorCase() == SSHError::Case::authenticationFailed) {
                return HostBadge{"AUTH", hostRowLightRed, KestrixTheme::redTint};
            }
            // Other SSH failures have no badge of their own; the red dot shows them while the
            // alert or the tag stays in place.
            break;
        }
        case C::idle:
        case C::connected:
        case C::disconnected: break;
        }
    }
    // An alert text is shown for critical health alone and without the usual letter spacing of
    // 0.6.
    if (host.alertText && host.health == Host::Health::crit) {
        return HostBadge{*host.alertText, hostRowLightRed, KestrixTheme::redTint, 0.0};
    }
    if (host.tag) {
        const auto [foreground, background] = hostTagColors(*host.tag);
        return HostBadge{text::uppercased(*host.tag), foreground, background};
    }
    return std::nullopt;
}

// The draft name is shared by both create prompts and the rename, so each opening sets it and each
// ending clears it; otherwise one prompt would start with the text of another.
void SidebarPrompts::beginNewFolder() {
    folderDraftName.clear();
    isCreatingFolder = true;
}

void SidebarPrompts::beginFolderForHost(const UUID& hostID) {
    hostIDForNewFolder = hostID;
    folderDraftName.clear();
}

void SidebarPrompts::beginRename(const HostFolder& folder) {
    // Keeps a copy of the folder, so the prompt does not depend on the folder list staying
    // unchanged while it is open.
    renamingFolder = folder;
    folderDraftName = folder.name;
}

void SidebarPrompts::beginDelete(const HostFolder& folder) { folderPendingDelete = folder; }

void SidebarPrompts::createFolder(AppState& state) {
    isCreatingFolder = false;
    // The draft is cleared after this call because the call reads it.
    state.createHostFolder(folderDraftName);
    folderDraftName.clear();
}

void SidebarPrompts::cancelNewFolder() {
    isCreatingFolder = false;
    folderDraftName.clear();
}

void SidebarPrompts::createFolderForHost(AppState& state) {
    if (!hostIDForNewFolder) return;
    const auto hostID = *hostIDForNewFolder;
    // The folder has to be created first, since its id is the target of the move. The closing
    // cancel call just clears the prompt's fields and undoes neither step.
    const auto folder = state.createHostFolder(folderDraftName);
    state.moveHostsToFolder({hostID}, folder.id);
    cancelFolderForHost();
}

void SidebarPrompts::cancelFolderForHost() {
    hostIDForNewFolder.reset();
    folderDraftName.clear();
}

void SidebarPrompts::saveRename(AppState& state) {
    if (renamingFolder) state.renameHostFolder(renamingFolder->id, folderDraftName);
    // Shares the clean-up of a dismissed prompt, and runs even when no folder was being renamed.
    cancelRename();
}

void SidebarPrompts::cancelRename() {
    renamingFolder.reset();
    folderDraftName.clear();
}

void SidebarPrompts::confirmDelete(AppState& state) {
    // Without a pending folder nothing is deleted, so a second confirmation has no effect.
    if (folderPendingDelete) state.deleteHostFolder(folderPendingDelete->id);
    folderPendingDelete.reset();
}

void SidebarPrompts::cancelDelete() { folderPendingDelete.reset(); }

void SidebarPrompts::dropOnFolder(AppState& state, const UUID& folderID, std::string_view text) {
    const auto hostID = droppedHostID(text);
    if (!hostID) return;
    // Reached only with text that parsed as an id; other dropped text moves nothing.
    state.moveHostsToFolder({*hostID}, folderID);
    dropTargetFolderID.reset();
}

}  // namespace kestrix
