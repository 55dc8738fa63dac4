/*
 * Builds the bell's list from callbacks and records which entries the user has seen or cleared.
 * Free functions turn an update, an alert or a host into an item whose id is made from its
 * content; notificationItems() gathers items through the sources, drops cleared ids and caps the
 * list. The list is not cached: counting, marking and clearing run the sources again, and the seen
 * and cleared sets hold ids alone. The id therefore decides whether an item is new, and a changed
 * id brings a cleared item back.
 */
#include "state/NotificationCenter.hpp"

#include <algorithm>
#include <utility>

#include "platform/Hasher.hpp"
#include "platform/RawValue.hpp"

namespace kestrix {

namespace {

constexpr std::string_view kSeparator = " \u2014 ";

std::string_view alertIcon(DashboardAlertItem::Severity severity) {
    switch (severity) {
        case DashboardAlertItem::Severity::warning: return "\u26A0\uFE0F";
        case DashboardAlertItem::Severity::critical: return "\U0001F534";
        case DashboardAlertItem::Severity::offline: return "\u26AB";
        case DashboardAlertItem::Severity::stale: return "\U0001F552";
    }
    // Reached only for a value outside the four cases; the warning icon keeps the function from
    // ending without a return value.
    return "\u26A0\uFE0F";
}

// An unset callback yields the key itself, because calling an empty std::function throws
// std::bad_function_call.
std::string noticeText(const NotificationTexts& texts, std::string_view key) {
    return texts.localizedText ? texts.localizedText(key) : std::string(key);
}

// The fallback is the bare key, so the argument does not appear in the text when localizedFormat
// is unset.
std::string format(const NotificationTexts& texts, std::string_view key, std::string_view argument) {
    return texts.localizedFormat ? texts.localizedFormat(key, argument) : std::string(key);
}

}  // namespace

// Combines the same seven fields that the defaulted operator== compares, so equal items give equal
// hashes.
std::size_t hashValue(const AppNotificationItem& item) {
    return Hasher()
        .combine(item.id)
        .combine(item.icon)
        .combine(item.message)
        .combine(item.time)
        .combine(item.route)
        .combine(item.hostID)
        .combine(item.retriesSaves)
        .value();
}

AppNotificationItem updateNotificationItem(const AvailableUpdateNotice& update, const NotificationTexts& texts) {
    std::string displayVersion = "v" + update.version;
    // A build made only of blanks is left out of the shown text: version 2.1 with build 45 gives
    // "v2.1 (45)", with a blank build just "v2.1".
    if (update.build && update.build->find_first_not_of(" \t\r\n") != std::string::npos) {
        displayVersion += " (" + *update.build + ")";
    }
    AppNotificationItem item;
    // A missing build counts as "0", so version 2.1 on stable gives "app-update:stable:2.1:0". A
    // later build of the same version has another id and shows up even after the earlier one was
    // cleared.
    item.id = "app-update:" + update.channel + ":" + update.version + ":" + update.build.value_or("0");
    item.icon = "\u2B06\uFE0F";
    item.message = format(texts, "notification.updateAvailable", displayVersion);
    // Needs both a check date and the callback; if either is absent the item reads as happening
    // now.
    item.time = update.checkedAt && texts.relativeTimeText ? texts.relativeTimeText(*update.checkedAt)
                                                           : noticeText(texts, "notification.now");
    item.route = AppRoute::settings;
    return item;
}

AppNotificationItem dashboardAlertNotificationItem(const DashboardAlertItem& alert, const NotificationTexts& texts) {
    AppNotificationItem item;
    // Message and severity are not part of the id, so an alert that changes either keeps its seen
    // or cleared state.
    item.id = "dashboard:" + alert.id;
    item.icon = alertIcon(alert.severity);
    item.message = alert.hostName + std::string(kSeparator) +
                   (texts.dashboardAlertMessage ? texts.dashboardAlertMessage(alert.message) : alert.message);
    item.time = texts.relativeTimeText ? texts.relativeTimeText(alert.timestamp) : std::string();
    item.route = AppRoute::dashboard;
    item.hostID = alert.hostID;
    return item;
}

std::optional<AppNotificationItem> hostWarningNotificationItem(const Host& host, AppRoute consoleRoute,
                                                               const NotificationTexts& texts) {
    if (!host.alertText || host.alertText->empty()) return std::nullopt;
    AppNotificationItem item;
    // The alert text belongs to the id: a different warning on the same host is a new item, while
    // the same text coming back after a clear stays hidden.
    item.id = "host-warning:" + host.id.uuidString() + ":" + *host.alertText;
    item.icon = host.health == Host::Health::crit ? "\U0001F534" : "\u26A0\uFE0F";
    item.message = host.name + std::string(kSeparator) + *host.alertText;
    item.time = noticeText(texts, "notification.recent");
    item.route = consoleRoute;
    item.hostID = host.id;
    return item;
}

std::optional<AppNotificationItem> activeConnectionNotificationItem(const Host& host, bool sshConnected,
                                                                    bool rdpConnected, const NotificationTexts& texts) {
    const bool offersRDP = host.offers(Host::Kind::rdp);
    if (offersRDP ? !rdpConnected : !sshConnected) return std::nullopt;
    AppNotificationItem item;
    // The id holds host and session kind but nothing about the single session, so a reconnect
    // yields the same item and keeps its seen or cleared state.
    const std::string idPrefix = "host-connected:" + host.id.uuidString();
    if (offersRDP) {
        item.id = idPrefix + ":rdp";
        item.icon = "\U0001F5A5";
        item.message = format(texts, "notification.rdpActive", host.name);
        item.route = AppRoute::rdp;
    } else {
        item.id = idPrefix + ":ssh";
        item.icon = "\u2705";
        item.message = format(texts, "notification.connectionActive", host.name);
        item.route = AppRoute::terminal;
    }
    item.time = noticeText(texts, "notification.now");
    item.hostID = host.id;
    return item;
}

AppNotificationItem failedConnectionNotificationItem(const Host& host, const std::string& reason,
                                                     const NotificationTexts& texts) {
    AppNotificationItem item;
    item.id = "host-failed:" + host.id.uuidString() + ":ssh:" + reason;
    item.icon = "\u274C";
    item.message = host.name + std::string(kSeparator) + reason;
    item.time = noticeText(texts, "notification.now");
    item.route = AppRoute::terminal;
    item.hostID = host.id;
    return item;
}

NotificationCenter::NotificationCenter(NotificationSources sources) : sources_(std::move(sources)) {}

std::vector<AppNotificationItem> NotificationCenter::notificationItems() const {
    std::vector<AppNotificationItem> items;
    // The limit counts kept items only, so cleared ones take up no room: of ten candidates with
    // three cleared, all seven others are listed. Once eight are kept, later candidates are
    // dropped, which makes the order of the blocks below the order of priority.
    const auto keep = [&](AppNotificationItem item) {
        if (items.size() < itemLimit && !cleared_.contains(item.id)) items.push_back(std::move(item));
    };
    if (sources_.storedDataItem) {
        if (auto damage = sources_.storedDataItem()) keep(std::move(*damage));
    }
    if (sources_.saveFailureItems) {
        for (auto& item : sources_.saveFailureItems()) keep(std::move(item));
    }
    if (sources_.recordingSaveFailureItems) {
        for (auto& item : sources_.recordingSaveFailureItems()) keep(std::move(item));
    }
    if (sources_.updateNotificationItem) {
        if (auto update = sources_.updateNotificationItem()) keep(std::move(*update));
    }
    if (sources_.dashboardActiveAlerts) {
        auto alerts = sources_.dashboardActiveAlerts();
        // Sorting comes before the cap so that the newest alerts get the remaining places; the
        // stable sort leaves alerts with equal timestamps in the order the source gave.
        std::stable_sort(alerts.begin(), alerts.end(),
                         [](const auto& left, const auto& right) { return left.timestamp > right.timestamp; });
        for (const auto& alert : alerts) keep(dashboardAlertNotificationItem(alert, sources_.texts));
    }
    if (sources_.hosts) {
        // Fetched once so that the three passes work on the same hosts. Separate passes group by
        // kind: the warnings of all hosts come before the first failed connection, and failures
        // before active connections.
        const auto hosts = sources_.hosts();
        for (const auto& host : hosts) {
            // Ends only this pass when the callback is unset; the next two passes still run.
            if (!sources_.hostWarningItem) break;
            if (auto item = sources_.hostWarningItem(host)) keep(std::move(*item));
        }
        for (const auto& host : hosts) {
            if (!sources_.failedConnectionItem) break;
            if (auto item = sources_.failedConnectionItem(host)) keep(std::move(*item));
        }
        for (const auto& host : hosts) {
            if (!sources_.activeConnectionItem) break;
            if (auto item = sources_.activeConnectionItem(host)) keep(std::move(*item));
        }
    }
    return items;
}

// Counts within the capped list, so the result is never above eight, and cleared items do not
// count.
std::size_t NotificationCenter::unseenNotificationCount() const {
    const auto items = notificationItems();
    return static_cast<std::size_t>(
        std::count_if(items.begin(), items.end(), [&](const auto& item) { return !seen_.contains(item.id); }));
}

bool NotificationCenter::addAll(std::set<std::string>& target, const std::vector<AppNotificationItem>& items) {
    bool added = false;
    // The insert must stand left of the ||. With the operands swapped, the first new id would
    // short-circuit the rest and later ids would not be stored.
    for (const auto& item : items) added = target.insert(item.id).second || added;
    return added;
}

void NotificationCenter::markNotificationsSeen() {
    // Signals only when an id was new, so marking an unchanged list again stays silent.
    if (addAll(seen_, notificationItems())) changed(Property::seenNotificationIDs);
}

void NotificationCenter::clearNotifications() {
    // One snapshot serves both sets. Asking again after cleared_ has grown would return the items
    // that moved up instead: with twelve candidates, eight are cleared and the other four then
    // appear, still unseen.
    const auto items = notificationItems();
    if (items.empty()) return;
    if (addAll(cleared_, items)) changed(Property::clearedNotificationIDs);
    if (addAll(seen_, items)) changed(Property::seenNotificationIDs);
}

void NotificationCenter::toggleNotifications() {
    // Marking comes first, so a listener told of the opening already finds the listed items in the
    // seen set. Closing marks nothing, so an item that arrived while the list was open stays
    // unseen.
    if (!notifOpen_) markNotificationsSeen();
    notifOpen_ = !notifOpen_;
    changed(Property::notifOpen);
}

}  // namespace kestrix
