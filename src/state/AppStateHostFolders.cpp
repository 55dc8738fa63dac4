#include <algorithm>

#include "platform/Text.hpp"
#include "state/AppState.hpp"
#include "state/AppStateStorage.hpp"

namespace kestrix {

using namespace appstate;

std::string uniqueFolderName(std::string_view name, const std::set<std::string>& usedLowercased) {
    const auto base = HostFolder::normalizedName(name);
    if (!usedLowercased.contains(text::lowercased(base))) return base;
    for (std::uint64_t n = 2;; ++n) {
        auto candidate = base + " " + std::to_string(n);
        if (!usedLowercased.contains(text::lowercased(candidate))) return candidate;
    }
}

std::vector<HostFolder> normalizedHostFolders(std::vector<HostFolder> folders, const ListOrders& orders) {
    std::set<std::string> used;
    for (auto& folder : folders) {
        folder.name = uniqueFolderName(folder.name, used);
        used.insert(text::lowercased(folder.name));
    }
    orders.sortFolders(folders);
    return folders;
}

std::optional<HostFolder> AppState::hostFolder(const std::optional<UUID>& folderID) const {
    if (!folderID) return std::nullopt;
    for (const auto& folder : hostFolders_) {
        if (folder.id == *folderID) return folder;
    }
    return std::nullopt;
}

std::optional<UUID> AppState::existingFolderID(const std::optional<UUID>& folderID) const {
    return hostFolder(folderID) ? folderID : std::nullopt;
}

void AppState::setHostFolderExpanded(const UUID& folderID, bool expanded) {
    if (expanded) {
        expandedHostFolderIDs_.insert(folderID);
    } else {
        expandedHostFolderIDs_.erase(folderID);
    }
    announce(AppStateField::expandedHostFolderIDs);
    saveExpandedFolderIDs();
}

void AppState::saveExpandedFolderIDs() {
    std::set<UUID> folderIDs;
    for (const auto& folder : hostFolders_) folderIDs.insert(folder.id);
    const auto before = expandedHostFolderIDs_.size();
    std::erase_if(expandedHostFolderIDs_, [&](const UUID& id) { return !folderIDs.contains(id); });
    if (expandedHostFolderIDs_.size() != before) announce(AppStateField::expandedHostFolderIDs);
    std::vector<std::string> texts;
    for (const auto& id : expandedHostFolderIDs_) texts.push_back(id.uuidString());
    std::sort(texts.begin(), texts.end());
    preferencesDefaults_->setValue(expandedFoldersKey, jsonBytes(texts));
    unreadableKeys_.erase(expandedFoldersKey);
}

std::string AppState::uniqueHostFolderName(std::string_view name, const std::optional<UUID>& leftOut) const {
    std::set<std::string> used;
    for (const auto& folder : hostFolders_) {
        if (leftOut && folder.id == *leftOut) continue;
        used.insert(text::lowercased(folder.name));
    }
    return uniqueFolderName(name, used);
}

HostFolder AppState::createHostFolder(std::string_view name) {
    HostFolder folder;
    folder.id = UUID::random();
    folder.name = uniqueHostFolderName(HostFolder::normalizedName(name));
    folder.createdAt = Date::now();
    folder.sortIndex = 0;
    for (const auto& existing : hostFolders_) folder.sortIndex = std::max(folder.sortIndex, existing.sortIndex + 1);
    hostFolders_.push_back(folder);
    listOrders_.sortFolders(hostFolders_);
    expandedHostFolderIDs_.insert(folder.id);
    announce(AppStateField::hostFolders);
    announce(AppStateField::expandedHostFolderIDs);
    saveHostFolders();
    saveExpandedFolderIDs();
    return folder;
}

void AppState::saveHostFolders() {
    try {
        preferencesDefaults_->setValue(foldersKey, jsonBytes(arrayToJSON(hostFolders_, storedDates)));
    } catch (const nlohmann::json::exception&) {
        return;
    }
    unreadableKeys_.erase(foldersKey);
}

void AppState::renameHostFolder(const UUID& folderID, std::string_view name) {
    const auto found = std::find_if(hostFolders_.begin(), hostFolders_.end(), [&](const auto& f) { return f.id == folderID; });
    if (found == hostFolders_.end()) return;
    found->name = uniqueHostFolderName(HostFolder::normalizedName(name), folderID);
    listOrders_.sortFolders(hostFolders_);
    announce(AppStateField::hostFolders);
    saveHostFolders();
}

void AppState::deleteHostFolder(const UUID& folderID) {
    std::erase_if(hostFolders_, [&](const HostFolder& folder) { return folder.id == folderID; });
    expandedHostFolderIDs_.erase(folderID);
    for (auto& host : hosts_) {
        if (host.folderID == folderID) host.folderID.reset();
    }
    announce(AppStateField::hostFolders);
    announce(AppStateField::expandedHostFolderIDs);
    announce(AppStateField::hosts);
    saveHostFolders();
    saveExpandedFolderIDs();
    saveHosts();
}

void AppState::moveHostsToFolder(const std::set<UUID>& hostIDs, const std::optional<UUID>& folderID) {
    if (folderID && !hostFolder(folderID)) return;
    bool changed = false;
    for (auto& host : hosts_) {
        if (!hostIDs.contains(host.id) || host.folderID == folderID) continue;
        host.folderID = folderID;
        changed = true;
    }
    if (!changed) return;
    announce(AppStateField::hosts);
    if (folderID) {
        expandedHostFolderIDs_.insert(*folderID);
        announce(AppStateField::expandedHostFolderIDs);
        saveExpandedFolderIDs();
    }
    saveHosts();
}

}  // namespace kestrix
