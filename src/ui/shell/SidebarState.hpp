#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <QColor>

#include "model/AppRoute.hpp"
#include "model/Host.hpp"
#include "model/RDPConfiguration.hpp"
#include "ssh/core/SSHConnectionState.hpp"

namespace kestrix {

class AppState;

// The search text as matched: trimmed of blanks and line breaks, lower-cased.
std::string sidebarSearchKey(std::string_view query);
// `key` as made by sidebarSearchKey; name, address, user and tag are searched, nothing else.
bool hostMatchesSearchKey(const Host& host, std::string_view key);
// The hosts matching the search, in catalogue order; every host for an empty search.
std::vector<const Host*> filteredHosts(const std::vector<Host>& hosts, std::string_view key);
// The host names no folder of the list.
bool isUngroupedHost(const Host& host, const std::vector<HostFolder>& folders);

// One folder of the list with its hosts that pass the search, in catalogue order.
struct HostFolderGroup {
    HostFolder folder;
    std::vector<const Host*> hosts;
};

// None when the search hides the folder: no host of it matches and its name does not either.
std::optional<HostFolderGroup> folderGroup(const HostFolder& folder, const std::vector<Host>& hosts, std::string_view key);

// Everything the host list shows for a search: folder groups, then the hosts without folder by kind.
struct SidebarListing {
    std::vector<HostFolderGroup> groups;
    std::vector<const Host*> sshHosts;
    std::vector<const Host*> rdpHosts;
};
SidebarListing sidebarListing(const std::vector<Host>& hosts, const std::vector<HostFolder>& folders,
                              std::string_view query);

// "3 SSH · 1 RDP", "1 RDP", "0".
std::string kindSummary(const std::vector<const Host*>& hosts);
// The SSH hosts of a shown group, the ones a folder's multi-exec starts with.
std::set<UUID> shownSSHHostIDs(const HostFolderGroup& group);

// The host's id when a dropped text is one; any other text gives none.
std::optional<UUID> droppedHostID(std::string_view text);

// Connection values one host row shows.
struct HostRowStatus {
    std::optional<SSHConnectionState> runtimeState;
    std::optional<RDPConnectionStatus> rdpStatus;
    friend bool operator==(const HostRowStatus&, const HostRowStatus&) = default;
};
HostRowStatus hostRowStatus(const AppState& state, const Host& host, AppRoute route);
// The host is selected and the active tab shows the row's route.
bool isActiveHostRow(const AppState& state, const Host& host, AppRoute route);

struct HostBadge {
    std::string text;
    QColor foreground;
    QColor background;
    double letterSpacing = 0.6;
    friend bool operator==(const HostBadge&, const HostBadge&) = default;
};

inline const QColor hostRowLightRed = QColor(248, 113, 113);
inline const QColor hostRowLightAmber = QColor(252, 211, 77);

QColor hostStatusDotColor(const Host& host, const HostRowStatus& status);
std::optional<HostBadge> hostStatusBadge(const Host& host, const HostRowStatus& status);
// Colours of a tag badge, by the upper-cased tag.
std::pair<QColor, QColor> hostTagColors(std::string_view tag);

// The sidebar's transient state: the search and the open prompt. Opening a prompt sets its field,
// confirming or dismissing clears it.
struct SidebarPrompts {
    std::string query;
    bool isCreatingFolder = false;
    std::optional<UUID> hostIDForNewFolder;
    std::optional<HostFolder> renamingFolder;
    std::optional<HostFolder> folderPendingDelete;
    std::optional<UUID> dropTargetFolderID;
    std::string folderDraftName;

    void beginNewFolder();
    void beginFolderForHost(const UUID& hostID);
    void beginRename(const HostFolder& folder);
    void beginDelete(const HostFolder& folder);

    void createFolder(AppState& state);
    void cancelNewFolder();
    void createFolderForHost(AppState& state);
    void cancelFolderForHost();
    void saveRename(AppState& state);
    void cancelRename();
    void confirmDelete(AppState& state);
    void cancelDelete();

    // The drop of a text on a folder header: a host's id moves that host into the folder.
    void dropOnFolder(AppState& state, const UUID& folderID, std::string_view text);
};

}  // namespace kestrix
