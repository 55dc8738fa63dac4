#include <algorithm>

#include "state/AppState.hpp"

namespace kestrix {

namespace {

bool canOpen(const Host& host, AppRoute route) {
    switch (route) {
        case AppRoute::terminal:
        case AppRoute::sftp:
        case AppRoute::portForward: return host.offers(Host::Kind::ssh);
        case AppRoute::rdp: return host.offers(Host::Kind::rdp);
        default: return true;
    }
}

}  // namespace

std::string AppState::sessionTabTitle(AppRoute route, const Host* host) {
    switch (route) {
        case AppRoute::home: return "Home";
        case AppRoute::terminal: return host ? host->name : "Terminal";
        case AppRoute::sftp: return host ? host->name + " SFTP" : "SFTP";
        case AppRoute::portForward: return host ? host->name + " Forward" : "Port Forward";
        case AppRoute::rdp: return host ? host->name + " RDP" : "RDP";
        case AppRoute::split: return "Split View";
        case AppRoute::multiExec: return "Multi-Exec";
        case AppRoute::dashboard: return "Dashboard";
        case AppRoute::macros: return "Macros";
        case AppRoute::recordings: return "Recordings";
        case AppRoute::snippets: return "Snippets";
        case AppRoute::logs: return "Logs";
        case AppRoute::settings: return "Settings";
    }
    return {};
}

const SessionTab* AppState::tabByID(const std::optional<UUID>& tabID) const {
    if (!tabID) return nullptr;
    auto found = std::find_if(tabs_.begin(), tabs_.end(), [&](const SessionTab& tab) { return tab.id == *tabID; });
    return found == tabs_.end() ? nullptr : &*found;
}

std::optional<Host> AppState::hostForRoute(AppRoute route, const std::optional<UUID>& hostID) const {
    std::optional<UUID> activeHostID;
    if (const auto* active = tabByID(activeTabID_)) activeHostID = active->hostID;
    for (const auto& candidate : {hostByID(hostID), hostByID(activeHostID), selectedHost()}) {
        if (candidate && canOpen(*candidate, route)) return candidate;
    }
    for (const auto& host : hosts_) {
        if (canOpen(host, route)) return host;
    }
    return std::nullopt;
}

void AppState::openHost(const Host& host, AppRoute route, bool writeLog) {
    auto found = std::find_if(tabs_.begin(), tabs_.end(),
                              [&](const SessionTab& tab) { return tab.hostID == host.id && tab.route == route; });
    SessionTab tab;
    if (found != tabs_.end()) {
        tab = *found;
    } else {
        // A terminal tab carries the keys of its terminal and SFTP sessions from the start.
        const bool terminal = route == AppRoute::terminal;
        tab = SessionTab{UUID::random(), sessionTabTitle(route, &host), SessionTab::State::disconnected, route, host.id,
                         terminal ? std::optional(UUID::random()) : std::nullopt,
                         terminal ? std::optional(UUID::random()) : std::nullopt};
        tabs_.push_back(tab);
    }
    selectTab(tab);
    if (writeLog) {
        const bool rdp = route == AppRoute::rdp;
        AppLogEvent event;
        event.hostID = host.id;
        event.hostName = host.name;
        event.source = rdp ? "RDP" : "SSH";
        event.category = rdp ? LogRow::Category::rdp : LogRow::Category::ssh;
        event.level = LogRow::Level::info;
        event.message = rdp ? "Opened RDP host" : "Opened terminal host";
        appendLog(event);
    }
}

SessionTab AppState::openRouteTab(AppRoute route, const Host& host) {
    auto found = std::find_if(tabs_.begin(), tabs_.end(),
                              [&](const SessionTab& tab) { return tab.hostID == host.id && tab.route == route; });
    if (found != tabs_.end()) return *found;
    SessionTab tab{UUID::random(), sessionTabTitle(route, &host), SessionTab::State::disconnected, route, host.id,
                   std::nullopt, std::nullopt};
    tabs_.push_back(tab);
    announce(AppStateField::navigation);
    return tab;
}

SessionTab AppState::routeTab(AppRoute route) {
    auto found = std::find_if(tabs_.begin(), tabs_.end(),
                              [&](const SessionTab& tab) { return tab.route == route && !tab.hostID; });
    if (found != tabs_.end()) return *found;
    SessionTab tab{UUID::random(), sessionTabTitle(route, nullptr), SessionTab::State::disconnected, route,
                   std::nullopt, std::nullopt, std::nullopt};
    if (route != AppRoute::home) {
        tabs_.push_back(tab);
        announce(AppStateField::navigation);
    }
    return tab;
}

void AppState::selectTab(const SessionTab& tab) {
    activeTabID_ = tab.id;
    route_ = tab.route;
    syncActiveTabWithRoute();
    if (tab.route == AppRoute::terminal) lastTerminalTabID_ = tab.id;
    if (tab.hostID) {
        selectedHostID_ = tab.hostID;
        rememberPreferredConsoleRoute(tab.route, *tab.hostID);
    }
    announce(AppStateField::navigation);
    if (tab.hostID && (tab.route == AppRoute::terminal || tab.route == AppRoute::rdp) && hooks_.startTabConnection) {
        hooks_.startTabConnection(*this, tab);
    }
}

void AppState::navigate(AppRoute route, std::optional<UUID> hostID) {
    const auto firstTab = [this](AppRoute wanted) -> const SessionTab* {
        auto found = std::find_if(tabs_.begin(), tabs_.end(), [&](const SessionTab& tab) { return tab.route == wanted; });
        return found == tabs_.end() ? nullptr : &*found;
    };
    switch (route) {
        case AppRoute::terminal: {
            if (auto host = hostForRoute(route, hostID); host && host->offers(Host::Kind::ssh)) {
                openHost(*host, AppRoute::terminal, false);
                return;
            }
            for (const auto* tab : {tabByID(activeTabID_), tabByID(lastTerminalTabID_), firstTab(AppRoute::terminal)}) {
                if (tab && tab->route == AppRoute::terminal) {
                    selectTab(SessionTab(*tab));
                    return;
                }
            }
            route_ = AppRoute::terminal;
            syncActiveTabWithRoute();
            announce(AppStateField::navigation);
            return;
        }
        case AppRoute::sftp:
        case AppRoute::portForward: {
            if (auto host = hostForRoute(route, hostID); host && host->offers(Host::Kind::ssh)) {
                selectTab(openRouteTab(route, *host));
            } else {
                selectTab(routeTab(route));
            }
            return;
        }
        case AppRoute::rdp: {
            if (auto host = hostForRoute(route, hostID); host && host->offers(Host::Kind::rdp)) {
                openHost(*host, AppRoute::rdp, false);
            } else if (const auto* tab = firstTab(AppRoute::rdp)) {
                selectTab(SessionTab(*tab));
            } else {
                selectTab(routeTab(AppRoute::rdp));
            }
            return;
        }
        default: selectTab(routeTab(route)); return;
    }
}

void AppState::syncActiveTabWithRoute() {
    if (const auto* active = tabByID(activeTabID_); active && active->route == route_) return;
    const auto chosen = std::find_if(tabs_.begin(), tabs_.end(), [this](const SessionTab& tab) {
        if (tab.route != route_) return false;
        return route_ != AppRoute::terminal || !selectedHostID_ || tab.hostID == selectedHostID_;
    });
    activeTabID_ = chosen == tabs_.end() ? std::nullopt : std::optional<UUID>(chosen->id);
    announce(AppStateField::navigation);
}

void AppState::setRoute(AppRoute route) {
    route_ = route;
    syncActiveTabWithRoute();
    announce(AppStateField::navigation);
}

void AppState::setSelectedHostID(std::optional<UUID> hostID) {
    selectedHostID_ = hostID;
    announce(AppStateField::navigation);
}

void AppState::setEditingHostID(std::optional<UUID> hostID) {
    editingHostID_ = hostID;
    announce(AppStateField::navigation);
}

}  // namespace kestrix
