/*
 * Turns the application's state into notification items: updates, host warnings, connections,
 * damaged stored data and recordings that could not be saved. Each builder returns nothing when
 * its condition does not hold. notificationSources bundles the builders as callbacks that read the
 * state when they are called, and notificationCenterTexts supplies the wording they share. Both
 * sets of callbacks hold a plain pointer to this object, so they must not be used after it is
 * gone.
 */
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/RawValue.hpp"
#include "session/SessionTexts.hpp"
#include "state/AppState.hpp"
#include "state/AppStateStorage.hpp"
#include "state/SSHKeyManager.hpp"

namespace kestrix {

using namespace appstate;

std::optional<AppNotificationItem> AppState::updateNotificationItem() const {
    if (!preferences_.releaseNotesEnabled || !updateCheckFlow_) return std::nullopt;
    const auto& status = updateCheckFlow_->appUpdateStatus();
    if (status.statusCase() != AppUpdateCheckStatus::Case::updateAvailable || !status.latest()) return std::nullopt;
    // The channel the check reported wins; the beta preference decides only when the status names
    // none.
    const auto channel = status.channel().value_or(preferences_.betaUpdatesEnabled ? AppUpdateChannel::beta
                                                                                   : AppUpdateChannel::stable);
    AvailableUpdateNotice notice;
    notice.channel = std::string(rawValue(channel));
    notice.version = status.latest()->version;
    notice.build = status.latest()->build;
    notice.checkedAt = status.checkedAt();
    // The namespace is needed: inside the class the plain name finds this member function, which
    // hides the free function that builds the item.
    return kestrix::updateNotificationItem(notice, notificationCenterTexts());
}

std::optional<AppNotificationItem> AppState::hostWarningNotificationItems(const Host& host) const {
    return hostWarningNotificationItem(host, preferredConsoleRoute(host), notificationCenterTexts());
}

std::optional<AppNotificationItem> AppState::activeConnectionNotificationItems(const Host& host) const {
    const auto ssh = sshConnectionStatesByHostID_.find(host.id);
    // A host without an entry in a map counts as not connected for that protocol, so a host that
    // was never opened needs no special handling.
    const bool sshConnected = ssh != sshConnectionStatesByHostID_.end() &&
                              ssh->second.stateCase() == SSHConnectionState::Case::connected;
    const auto rdp = rdpSessionSnapshotsByHostID_.find(host.id);
    const bool rdpConnected = rdp != rdpSessionSnapshotsByHostID_.end() &&
                              rdp->second.status == RDPConnectionStatus::connected;
    return activeConnectionNotificationItem(host, sshConnected, rdpConnected, notificationCenterTexts());
}

std::optional<AppNotificationItem> AppState::failedConnectionNotificationItems(const Host& host) const {
    const auto ssh = sshConnectionStatesByHostID_.find(host.id);
    if (ssh == sshConnectionStatesByHostID_.end() || ssh->second.stateCase() != SSHConnectionState::Case::failed) {
        return std::nullopt;
    }
    // A failed state may carry no error; the unknown error then stands in, so the item still has a
    // description.
    const auto error = ssh->second.error().value_or(SSHError::unknown());
    const SessionTexts texts([this](std::string_view key) { return localizedText(key); });
    return failedConnectionNotificationItem(host, texts.sshErrorDescription(error), notificationCenterTexts());
}

// Builds one message from several sentences: what happened to the file, to each list and to the
// settings, and then where the copy and the newest backup are. The last two are added in every
// case, with or without a path, so parts holds at least two entries.
std::optional<AppNotificationItem> AppState::storedDataNotificationItem() const {
    if (!storedDataDamage_) return std::nullopt;
    const auto& damage = *storedDataDamage_;
    static const std::map<std::string, std::string_view> collectionNames{
        {hostsKey, "hosts"},
        {foldersKey, "hostFolders"},
        {expandedFoldersKey, "expandedFolders"},
        {consoleRoutesKey, "consoleRoutes"},
        {macrosKey, "macros"},
        {snippetsKey, "snippets"},
        {forwardRulesKey, "portForwardRules"},
        {alertRulesKey, "alertRules"},
    };
    // A list's name to begin a sentence ("storage.collection.") or inside one ("storage.list.").
    const auto listName = [&](const std::string& key, std::string_view form) {
        // A key missing from the table is shown as it stands instead of being dropped.
        const auto name = collectionNames.find(key);
        return name == collectionNames.end() ? key : localizedText(std::string(form) + std::string(name->second));
    };
    const auto groupName = [&](const std::string& group) {
        const auto key = "storage.group." + group;
        const auto name = localizedText(key);
        // Getting the key itself back is taken to mean there is no text for the group, and the
        // bare group name is shown.
        return name == key ? group : name;
    };
    const auto listed = [](const std::vector<std::string>& names) {
        std::string text;
        for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
        return text;
    };
    std::vector<std::string> parts;
    if (damage.file == PreferencesFileDamage::Kind::empty || damage.file == PreferencesFileDamage::Kind::notText) {
        // The general sentence that the file was read in part is used only when no list, setting,
        // cut or line below gives a closer account. An empty file or one that is not text is
        // reported in either case.
        parts.push_back(localizedText("storage.notice.fileLost"));
    } else if (damage.file && damage.collections.empty() && damage.lostSettings.empty() && damage.lostAfterCut.empty() &&
               damage.unreadableLines == 0) {
        parts.push_back(localizedText("storage.notice.filePartlyRead"));
    }
    for (const auto& collection : damage.collections) {
        const auto title = listName(collection.key, "storage.collection.");
        // An empty kept means nothing of the list could be read, so there are no numbers to give.
        if (!collection.kept) {
            parts.push_back(localizedFormat("storage.notice.unreadable", {title}));
            continue;
        }
        // The names bring their own leading space and brackets, so the format can append them
        // directly and nothing stray is left when there are none.
        const auto names = collection.lostNames.empty() ? std::string() : " (" + listed(collection.lostNames) + ")";
        const auto kept = static_cast<std::int64_t>(*collection.kept);
        // A list that was cut short reports at least one lost record even if none was counted:
        // max(0, 1) gives 1, while a count of 3 stays 3. Without a cut the count is used
        // unchanged.
        const auto lost = static_cast<std::int64_t>(std::max<std::size_t>(collection.lost, collection.cutShort ? 1 : 0));
        parts.push_back(localizedFormat(collection.cutShort ? "storage.notice.recordsCut" : "storage.notice.recordsLost",
                                        {title, kept, lost, names}));
    }
    if (!damage.lostSettings.empty()) {
        // By group, each with the names of its settings.
        std::vector<std::pair<std::string, std::vector<std::string>>> groups;
        for (const auto& key : damage.lostSettings) {
            const auto group = settingsGroupOfKey(key);
            auto found = std::find_if(groups.begin(), groups.end(), [&](const auto& each) { return each.first == group; });
            // The insert can move the vector's contents, so found is replaced by the iterator it
            // returns before being used below.
            if (found == groups.end()) found = groups.insert(groups.end(), {group, {}});
            // Shown without the common preference prefix; a key that does not begin with it is
            // shown whole.
            found->second.push_back(key.starts_with(preferenceKey("")) ? key.substr(preferenceKey("").size()) : key);
        }
        std::vector<std::string> names;
        for (const auto& [group, keys] : groups) names.push_back(groupName(group) + " (" + listed(keys) + ")");
        parts.push_back(localizedFormat("storage.notice.settingsLost", {listed(names)}));
    }
    if (!damage.lostAfterCut.empty()) {
        std::vector<std::string> names;
        // This list mixes keys of collections with names of settings groups, so each entry is
        // looked up in the table that fits it.
        for (const auto& lost : damage.lostAfterCut) names.push_back(isCollectionKey(lost) ? listName(lost, "storage.list.") : groupName(lost));
        parts.push_back(localizedFormat("storage.notice.lostAfterCut", {listed(names)}));
    }
    if (damage.unreadableLines > 0) {
        parts.push_back(localizedFormat("storage.notice.linesLost", {static_cast<std::int64_t>(damage.unreadableLines)}));
    }
    if (damage.copy) {
        parts.push_back(localizedFormat("storage.notice.copy", {abbreviatedHomePath(damage.copy->string())}));
    } else {
        parts.push_back(localizedText("storage.notice.noCopy"));
    }
    if (damage.newestBackup) {
        parts.push_back(localizedFormat("storage.notice.newestBackup", {abbreviatedHomePath(damage.newestBackup->string())}));
    } else {
        parts.push_back(localizedFormat("storage.notice.noBackup", {abbreviatedHomePath(storageFolders_.backupDirectoryPath())}));
    }
    AppNotificationItem item;
    // The copy's path is part of the id, so damage that led to a different copy gives a different
    // item, while the same damage keeps its id from one call to the next.
    item.id = "stored-data:" + (damage.copy ? damage.copy->string() : std::string("no copy"));
    item.icon = "\u26A0\uFE0F";
    for (const auto& part : parts) item.message += (item.message.empty() ? "" : " ") + part;
    item.time = localizedText("notification.now");
    item.route = AppRoute::settings;
    return item;
}

std::vector<AppNotificationItem> AppState::recordingSaveFailureNotificationItems() const {
    std::vector<AppNotificationItem> items;
    for (const auto& recording : recordings_) {
        const auto reason = recordingSaveFailureReason(recording.id);
        if (!reason) continue;
        AppNotificationItem item;
        // The reason is part of the id: if a later attempt fails for another reason, the recording
        // gets a new item instead of the old one under changed text.
        item.id = "recording-not-saved:" + recording.id.uuidString() + ":" + *reason;
        item.icon = "\u274C";
        item.message = localizedFormat("notification.recordingNotSaved", {recording.title, *reason});
        // A recording without an end is dated by its start.
        item.time = relativeTimeText(recording.endedAt.value_or(recording.startedAt));
        item.route = AppRoute::recordings;
        item.hostID = recording.hostID;
        item.retriesSaves = true;
        items.push_back(std::move(item));
    }
    return items;
}

// Measured against the clock at each call, so the same date reads differently as time passes.
std::string AppState::relativeTimeText(const Date& date) const {
    return Localization::relativeTimeText(preferences_.appLanguage, date, Date::now());
}

// The callbacks read the members when called, so hosts or alerts that change later are seen
// without building the sources again. The lists are returned as copies, which the receiver can
// keep while the state changes.
NotificationSources AppState::notificationSources() {
    NotificationSources sources;
    sources.storedDataItem = [this] { return storedDataNotificationItem(); };
    sources.recordingSaveFailureItems = [this] { return recordingSaveFailureNotificationItems(); };
    sources.updateNotificationItem = [this] { return updateNotificationItem(); };
    sources.dashboardActiveAlerts = [this] { return dashboardActiveAlerts_; };
    sources.hosts = [this] { return hosts_; };
    sources.hostWarningItem = [this](const Host& host) { return hostWarningNotificationItems(host); };
    sources.activeConnectionItem = [this](const Host& host) { return activeConnectionNotificationItems(host); };
    sources.failedConnectionItem = [this](const Host& host) { return failedConnectionNotificationItems(host); };
    sources.saveFailureItems = [this] {
        std::vector<AppNotificationItem> items;
        for (const auto& notice : storeSaveFailures()) {
            // A save failure that yields no item is left out.
            if (auto item = storeSaveFailureItem(notice)) items.push_back(std::move(*item));
        }
        return items;
    };
    sources.texts = notificationCenterTexts();
    return sources;
}

NotificationTexts AppState::notificationCenterTexts() const {
    NotificationTexts texts;
    texts.localizedText = [this](std::string_view key) { return localizedText(key); };
    texts.localizedFormat = [this](std::string_view key, std::string_view argument) {
        return localizedFormat(key, {std::string(argument)});
    };
    texts.relativeTimeText = [this](const Date& date) { return relativeTimeText(date); };
    // The callback is set only if the hook exists now, so the receiver can tell from its absence
    // that no translation is offered. The hook itself is read again at each call and must then
    // still be set.
    if (hooks_.localizedDashboardAlertMessage) {
        texts.dashboardAlertMessage = [this](const std::string& message) {
            return hooks_.localizedDashboardAlertMessage(message, [this](std::string_view key) { return localizedText(key); });
        };
    }
    return texts;
}

}  // namespace kestrix
