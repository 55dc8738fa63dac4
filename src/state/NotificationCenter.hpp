#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "model/AppRoute.hpp"
#include "model/DashboardAlertRule.hpp"
#include "model/Host.hpp"
#include "platform/Date.hpp"
#include "platform/UUID.hpp"

namespace kestrix {

// One line of the bell's drop-down.
struct AppNotificationItem {
    std::string id;
    std::string icon;
    std::string message;
    // Display text, not a date.
    std::string time;
    AppRoute route = AppRoute::home;
    std::optional<UUID> hostID;
    // Opening it writes again what failed saves left unwritten instead of going to the route.
    bool retriesSaves = false;

    friend bool operator==(const AppNotificationItem&, const AppNotificationItem&) = default;
};

std::size_t hashValue(const AppNotificationItem& item);

// The localised texts the items are made of.
struct NotificationTexts {
    std::function<std::string(std::string_view key)> localizedText;
    std::function<std::string(std::string_view key, std::string_view argument)> localizedFormat;
    std::function<std::string(const Date&)> relativeTimeText;
    // A dashboard alert's message, written in Romanian, in the window's language; as it is when unset.
    std::function<std::string(const std::string& message)> dashboardAlertMessage;
};

// An available update as the update check reports it.
struct AvailableUpdateNotice {
    std::string channel;  // "stable" or "beta"
    std::string version;
    std::optional<std::string> build;
    std::optional<Date> checkedAt;
};

AppNotificationItem updateNotificationItem(const AvailableUpdateNotice& update, const NotificationTexts& texts);
AppNotificationItem dashboardAlertNotificationItem(const DashboardAlertItem& alert, const NotificationTexts& texts);
// Nothing when the host has no alert text or an empty one.
std::optional<AppNotificationItem> hostWarningNotificationItem(const Host& host, AppRoute consoleRoute,
                                                               const NotificationTexts& texts);
// A host offering RDP counts only with a connected RDP session; any other host with a connected SSH state.
std::optional<AppNotificationItem> activeConnectionNotificationItem(const Host& host, bool sshConnected,
                                                                    bool rdpConnected, const NotificationTexts& texts);
// The failure of a host's last SSH connection, with its reason; a new reason makes a new item.
AppNotificationItem failedConnectionNotificationItem(const Host& host, const std::string& reason,
                                                     const NotificationTexts& texts);

// What the notification list is computed from; read afresh at every computation.
struct NotificationSources {
    // The update item when release notes are on and an update is available.
    std::function<std::optional<AppNotificationItem>()> updateNotificationItem;
    std::function<std::vector<DashboardAlertItem>()> dashboardActiveAlerts;
    // The host catalogue, in its order.
    std::function<std::vector<Host>()> hosts;
    // The warning and the live-connection item of one host, if any.
    std::function<std::optional<AppNotificationItem>(const Host&)> hostWarningItem;
    std::function<std::optional<AppNotificationItem>(const Host&)> activeConnectionItem;
    NotificationTexts texts;
    // The failure of a host's SSH connection, if it failed.
    std::function<std::optional<AppNotificationItem>(const Host&)> failedConnectionItem;
    // One item for each store whose last save did not reach its file.
    std::function<std::vector<AppNotificationItem>()> saveFailureItems;
    // What could not be read of the stored data, when start-up found any; listed first.
    std::function<std::optional<AppNotificationItem>()> storedDataItem;
    // The recordings whose write failed; listed next.
    std::function<std::vector<AppNotificationItem>()> recordingSaveFailureItems;
};

// The bell: the computed list, the seen and cleared identifiers and the drop-down's state. Nothing is
// persisted. Main thread only.
class NotificationCenter {
public:
    static constexpr std::size_t itemLimit = 8;

    enum class Property { notifOpen, seenNotificationIDs, clearedNotificationIDs };

    explicit NotificationCenter(NotificationSources sources);

    // Stored data that could not be read, failed saves, update, dashboard alerts newest first, host warnings,
    // failed connections, active connections; cleared ones left out; at most eight.
    std::vector<AppNotificationItem> notificationItems() const;
    std::size_t unseenNotificationCount() const;

    bool notifOpen() const { return notifOpen_; }
    const std::set<std::string>& seenNotificationIDs() const { return seen_; }
    const std::set<std::string>& clearedNotificationIDs() const { return cleared_; }

    // Closes the drop-down, or marks the listed items seen and opens it.
    void toggleNotifications();
    void markNotificationsSeen();
    // Hides the listed items for the rest of the run and marks them seen.
    void clearNotifications();

    boost::signals2::signal<void(Property)> changed;

private:
    static bool addAll(std::set<std::string>& target, const std::vector<AppNotificationItem>& items);

    NotificationSources sources_;
    bool notifOpen_ = false;
    std::set<std::string> seen_;
    std::set<std::string> cleared_;
};

}  // namespace kestrix
