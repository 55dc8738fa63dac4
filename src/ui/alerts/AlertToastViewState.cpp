/*
 * Picks what the toast says from the host list and the dashboard alerts, in a fixed priority: a
 * flagged host, then a severe alert, then the all-quiet wording. The functions keep no state, so
 * titleText and messageText agree when they are given the same host and alert.
 */
#include "ui/alerts/AlertToastViewState.hpp"

namespace kestrix::AlertToastViewState {

std::optional<Host> alertHost(const std::vector<Host>& hosts) {
    for (const auto& host : hosts) {
        if (host.health == Host::Health::crit || (host.alertText && !host.alertText->empty())) return host;
    }
    return std::nullopt;
}

std::optional<DashboardAlertItem> dashboardAlert(const std::optional<Host>& host, const std::vector<DashboardAlertItem>& alerts) {
    if (host) return std::nullopt;
    for (const auto& alert : alerts) {
        if (alert.severity == DashboardAlertItem::Severity::critical || alert.severity == DashboardAlertItem::Severity::offline) {
            return alert;
        }
    }
    return std::nullopt;
}

std::string titleText(const std::optional<Host>& host, const std::optional<DashboardAlertItem>& alert, const TextFormat& format) {
    const auto filled = [&format](std::string_view key, std::string_view romanian, const std::vector<LocalizedArgument>& arguments) {
        // Without a formatter the Romanian pattern is filled directly, so a host named db1 gives
        // "db1 — atenție".
        return format ? format(key, arguments) : formatLocalized(romanian, arguments);
    };
    if (host || alert) return filled("alertToast.title", "%@ — atenție", {host ? host->name : alert->hostName});
    return filled("alertToast.title.none", "Avertizare infrastructură", {});
}

std::string messageText(const std::optional<Host>& host, const std::optional<DashboardAlertItem>& alert) {
    // The fixed sentence covers a critical host that has no alert text set.
    if (host) return host->alertText ? *host->alertText : "Necesită verificare manuală.";
    if (alert) return alert->message;
    return "Nu există alerte critice active.";
}

}  // namespace kestrix::AlertToastViewState
