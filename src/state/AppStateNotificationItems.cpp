#include <string>
#include <vector>

#include "platform/RawValue.hpp"
#include "session/SessionTexts.hpp"
#include "state/AppState.hpp"

namespace kestrix {

std::optional<AppNotificationItem> AppState::updateNotificationItem() const {
    if (!preferences_.releaseNotesEnabled || !updateCheckFlow_) return std::nullopt;
    const auto& status = updateCheckFlow_->appUpdateStatus();
    if (status.statusCase() != AppUpdateCheckStatus::Case::updateAvailable || !status.latest()) return std::nullopt;
    const auto channel = status.channel().value_or(preferences_.betaUpdatesEnabled ? AppUpdateChannel::beta
                                                                                   : AppUpdateChannel::stable);
    AvailableUpdateNotice notice;
    notice.channel = std::string(rawValue(channel));
    notice.version = status.latest()->version;
    notice.build = status.latest()->build;
    notice.checkedAt = status.checkedAt();
    return kestrix::updateNotificationItem(notice, notificationCenterTexts());
}

std::optional<AppNotificationItem> AppState::hostWarningNotificationItems(const Host& host) const {
    return hostWarningNotificationItem(host, preferredConsoleRoute(host), notificationCenterTexts());
}

std::optional<AppNotificationItem> AppState::activeConnectionNotificationItems(const Host& host) const {
    const auto ssh = sshConnectionStatesByHostID_.find(host.id);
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
    const auto error = ssh->second.error().value_or(SSHError::unknown());
    const SessionTexts texts([this](std::string_view key) { return localizedText(key); });
    return failedConnectionNotificationItem(host, texts.sshErrorDescription(error), notificationCenterTexts());
}

std::string AppState::relativeTimeText(const Date& date) const {
    return Localization::relativeTimeText(preferences_.appLanguage, date, Date::now());
}

NotificationSources AppState::notificationSources() {
    NotificationSources sources;
    sources.updateNotificationItem = [this] { return updateNotificationItem(); };
    sources.dashboardActiveAlerts = [this] { return dashboardActiveAlerts_; };
    sources.hosts = [this] { return hosts_; };
    sources.hostWarningItem = [this](const Host& host) { return hostWarningNotificationItems(host); };
    sources.activeConnectionItem = [this](const Host& host) { return activeConnectionNotificationItems(host); };
    sources.failedConnectionItem = [this](const Host& host) { return failedConnectionNotificationItems(host); };
    sources.saveFailureItems = [this] {
        std::vector<AppNotificationItem> items;
        for (const auto& notice : storeSaveFailures()) {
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
    if (hooks_.localizedDashboardAlertMessage) {
        texts.dashboardAlertMessage = [this](const std::string& message) {
            return hooks_.localizedDashboardAlertMessage(message, [this](std::string_view key) { return localizedText(key); });
        };
    }
    return texts;
}

}  // namespace kestrix
