/*
 * Decides which tab is in front and keeps the tab list, active tab, current route and selected
 * host in step. Requests by route enter through navigate, which looks for a fitting host or an
 * existing tab and in nearly every case ends in selectTab. Requests for a host's console go
 * through openConsoleTab, which reuses or adds a tab and then selects it. selectTab is the point
 * where a terminal or RDP connection is begun, so a tab that is merely added stays unconnected.
 * The active tab is meant to have the same route as route_, and syncActiveTabWithRoute restores
 * that after the route changes.
 */
#include <algorithm>
#include <string>
#include <utility>

#include "state/AppState.hpp"
#include "state/AppStateRDP.hpp"

namespace kestrix {

namespace {

bool isSSHRoute(AppRoute route) {
    return route == AppRoute::terminal || route == AppRoute::sftp || route == AppRoute::portForward;
}

}  // namespace

// SSH and RDP routes need a host that offers that kind; the remaining routes ask nothing of the
// host, so each host passes for them.
bool AppState::canOpenHost(const Host& host, AppRoute route) {
    if (isSSHRoute(route)) return host.offers(Host::Kind::ssh);
    if (route == AppRoute::rdp) return host.offers(Host::Kind::rdp);
    return true;
}

bool AppState::tabMatchesHostAndRoute(const SessionTab& tab, const UUID& hostID, AppRoute route) {
    return tab.hostID == hostID && tab.route == route;
}

// With a host the title is its name plus a suffix, so a host "db1" gives "db1" for its terminal
// and "db1 SFTP" for its files. A null host gives the plain route name. Routes that belong to no
// host ignore the argument.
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
    // Reached only by a route without a case above, which then gets an empty title.
    return {};
}

// Idle and failed both count as disconnected. Whatever is not listed falls to connecting, so a
// case added to SSHConnectionState shows as connecting until it is given a line here.
SessionTab::State AppState::sessionTabState(const SSHConnectionState& state) {
    switch (state.stateCase()) {
        case SSHConnectionState::Case::connected: return SessionTab::State::connected;
        case SSHConnectionState::Case::idle:
        case SSHConnectionState::Case::disconnected:
        case SSHConnectionState::Case::failed: return SessionTab::State::disconnected;
        default: return SessionTab::State::connecting;
    }
}

SessionTab::State AppState::sshTabState(const UUID& hostID) const {
    const auto found = sshConnectionStatesByHostID_.find(hostID);
    if (found == sshConnectionStatesByHostID_.end()) return SessionTab::State::disconnected;
    return sessionTabState(found->second);
}

// Unlike sshTabState, which gives one answer for the whole host, this reads the session of this
// one tab, so two terminals of a host can differ. The lookup key is the tab's terminalSessionID,
// not its id. A tab whose session has not been made yet counts as disconnected.
SessionTab::State AppState::terminalTabState(const SessionTab& tab) const {
    if (!tab.terminalSessionID) return SessionTab::State::disconnected;
    const auto session = terminalSessionsByTabID_.find(*tab.terminalSessionID);
    if (session == terminalSessionsByTabID_.end()) return SessionTab::State::disconnected;
    return sessionTabState(session->second->connectionState());
}

// State seen from the host, not from a single tab. SSH routes share the host's connection state
// and RDP uses the host's snapshot, with nullopt standing for none. Routes without a connection of
// their own report connected.
SessionTab::State AppState::tabState(const UUID& hostID, AppRoute route) const {
    if (isSSHRoute(route)) return sshTabState(hostID);
    if (route == AppRoute::rdp) {
        const auto found = rdpSessionSnapshotsByHostID_.find(hostID);
        return rdpTabState(found == rdpSessionSnapshotsByHostID_.end() ? std::nullopt
                                                                       : std::optional(found->second.status));
    }
    return SessionTab::State::connected;
}

// The pointer leads into tabs_ and is invalid once a tab is added or removed. Copy the tab, or
// take its id, before doing either.
const SessionTab* AppState::tabByID(const std::optional<UUID>& tabID) const {
    if (!tabID) return nullptr;
    auto found = std::find_if(tabs_.begin(), tabs_.end(), [&](const SessionTab& tab) { return tab.id == *tabID; });
    return found == tabs_.end() ? nullptr : &*found;
}

// Tries the requested host, then the active tab's, then the selected one, and at last the first
// fitting host in the list. A requested host that cannot serve the route is passed over without
// notice: asking for RDP on an SSH-only host can return a different host that offers RDP.
std::optional<Host> AppState::hostForRoute(AppRoute route, const std::optional<UUID>& hostID) const {
    std::optional<UUID> activeHostID;
    if (const auto* active = tabByID(activeTabID_)) activeHostID = active->hostID;
    for (const auto& candidate : {hostByID(hostID), hostByID(activeHostID), selectedHost()}) {
        if (candidate && canOpenHost(*candidate, route)) return candidate;
    }
    for (const auto& host : hosts_) {
        if (canOpenHost(host, route)) return host;
    }
    return std::nullopt;
}

// Every SSH route leads to the terminal here, so a request for SFTP on an SSH host yields a
// terminal tab; SFTP tabs come from openRouteTab instead. A request the host cannot meet falls
// back to its preferred console.
AppRoute AppState::consoleRoute(const Host& host, AppRoute requested) const {
    if (isSSHRoute(requested) && host.offers(Host::Kind::ssh)) return AppRoute::terminal;
    if (requested == AppRoute::rdp && host.offers(Host::Kind::rdp)) return AppRoute::rdp;
    return preferredConsoleRoute(host);
}

void AppState::openConsoleTab(const Host& host, AppRoute requested, bool reuseExisting, bool writeLog,
                              const std::function<void(const SessionTab&)>& beforeSelect) {
    const AppRoute route = consoleRoute(host, requested);
    std::optional<UUID> tabID;
    // The host's tab already in front opens nothing again: it only takes the keyboard.
    bool alreadyInFront = false;
    if (reuseExisting) {
        const auto found = std::find_if(tabs_.begin(), tabs_.end(), [&](const SessionTab& tab) {
            return tabMatchesHostAndRoute(tab, host.id, route);
        });
        if (found != tabs_.end()) {
            tabID = found->id;
            // Must be worked out before selectTab below, which sets both activeTabID_ and route_;
            // afterwards the test would hold for every reused tab and no opening would be logged.
            alreadyInFront = activeTabID_ == tabID && route_ == route;
        }
    }
    if (!tabID) {
        // A terminal tab carries the keys of its terminal and SFTP sessions from the start.
        const bool terminal = route == AppRoute::terminal;
        // A new terminal tab has no session yet: the host's other tabs say nothing of its state.
        const auto state = terminal ? SessionTab::State::disconnected : tabState(host.id, route);
        const SessionTab tab{UUID::random(), sessionTabTitle(route, &host), state, route, host.id,
                             terminal ? std::optional(UUID::random()) : std::nullopt,
                             terminal ? std::optional(UUID::random()) : std::nullopt};
        tabs_.push_back(tab);
        tabID = tab.id;
        announce(AppStateField::navigation);
    }
    // Runs once the tab exists but before selectTab begins its connection, so the caller can still
    // prepare what that connection will use. The reference points into tabs_, so the callback must
    // not add or remove tabs while using it.
    if (beforeSelect) beforeSelect(*tabByID(tabID));
    selectTab(*tabID);
    if (route == AppRoute::terminal) terminalFocusRequested();
    if (!writeLog || alreadyInFront) return;
    const bool rdp = route == AppRoute::rdp;
    AppLogEvent event;
    event.hostID = host.id;
    event.hostName = host.name;
    event.source = "App";
    event.level = LogRow::Level::info;
    event.category = LogRow::Category::app;
    if (reuseExisting) {
        event.message = rdp ? "Opened RDP host" : "Opened terminal host";
    } else {
        event.message = rdp ? "Opened additional RDP tab" : "Opened additional terminal tab";
    }
    event.details = host.user + "@" + host.address + ":" + std::to_string(host.port);
    appendLog(event);
}

void AppState::openHost(const Host& host, AppRoute route, bool writeLog) {
    openConsoleTab(host, route, true, writeLog);
}

void AppState::openAdditionalTab(const Host& host, AppRoute route, bool writeLog) {
    openConsoleTab(host, route, false, writeLog);
}

// Finds or adds the host's tab for exactly this route, without the mapping to a console that
// openConsoleTab does. It returns a copy and selects nothing; navigate passes the id on to
// selectTab.
SessionTab AppState::openRouteTab(AppRoute route, const Host& host) {
    const auto found = std::find_if(tabs_.begin(), tabs_.end(),
                                    [&](const SessionTab& tab) { return tabMatchesHostAndRoute(tab, host.id, route); });
    if (found != tabs_.end()) return *found;
    SessionTab tab{UUID::random(), sessionTabTitle(route, &host), tabState(host.id, route), route, host.id,
                   std::nullopt, route == AppRoute::sftp ? std::optional(UUID::random()) : std::nullopt};
    tabs_.push_back(tab);
    announce(AppStateField::navigation);
    return tab;
}

// Serves tabs that belong to no host. A host's SFTP tab therefore does not satisfy a request for
// the plain SFTP tab, and both can exist side by side. Home is inserted at the front, other routes
// at the end.
SessionTab AppState::routeTab(AppRoute route) {
    const auto found = std::find_if(tabs_.begin(), tabs_.end(),
                                    [&](const SessionTab& tab) { return tab.route == route && !tab.hostID; });
    if (found != tabs_.end()) return *found;
    SessionTab tab{UUID::random(), sessionTabTitle(route, nullptr), SessionTab::State::connected, route,
                   std::nullopt, std::nullopt, std::nullopt};
    tabs_.insert(route == AppRoute::home ? tabs_.begin() : tabs_.end(), tab);
    announce(AppStateField::navigation);
    return tab;
}

void AppState::duplicateTab(const UUID& tabID) {
    const auto* source = tabByID(tabID);
    if (!source) return;
    // Copied by value because the push_back below can move the vector's contents and leave source
    // dangling.
    SessionTab copy = *source;
    copy.id = UUID::random();
    // New session ids keep the copy from sharing the source's sessions. The new terminal id has no
    // session behind it yet, so terminalTabState reports disconnected until selectTab begins a
    // connection.
    if (copy.terminalSessionID) copy.terminalSessionID = UUID::random();
    if (copy.sftpSessionID) copy.sftpSessionID = UUID::random();
    if (copy.route == AppRoute::terminal) copy.state = terminalTabState(copy);
    tabs_.push_back(copy);
    announce(AppStateField::navigation);
    selectTab(copy.id);
}

// The id is taken by value because callers pass ids that live inside tabs_. An id without a tab is
// still stored and announced, but the route and the selected host stay as they were.
void AppState::selectTab(UUID tabID) {
    activeTabID_ = tabID;
    const auto* found = tabByID(tabID);
    if (!found) {
        announce(AppStateField::navigation);
        return;
    }
    const SessionTab tab = *found;
    // Set before the sync: with the old route still in place, syncActiveTabWithRoute would see a
    // mismatch and replace the tab just chosen. With both in step it returns at once.
    route_ = tab.route;
    syncActiveTabWithRoute();
    if (tab.route == AppRoute::terminal) lastTerminalTabID_ = tab.id;
    // A tab whose host is gone is still shown, but selects no host and starts nothing.
    const auto host = hostByID(tab.hostID);
    if (host) {
        selectedHostID_ = host->id;
        rememberPreferredConsoleRoute(tab.route, host->id);
    }
    // Listeners are told of the new tab, route and host before a connection is begun. A terminal
    // connection is begun for this tab, an RDP connection for the host; other routes begin none
    // here.
    announce(AppStateField::navigation);
    if (!host) return;
    if (tab.route == AppRoute::terminal) beginSSHConnectionIfNeeded(*host, tab.id);
    if (tab.route == AppRoute::rdp) beginRDPConnectionIfNeeded(*host);
}

// Brings the tabs of an edited host up to date with its name and connection state. Changes are
// gathered into one announcement, and none is made when titles and states already match.
void AppState::refreshSessionTabs(const Host& host) {
    bool changed = false;
    const auto count = tabs_.size();
    for (std::size_t index = 0; index < count && index < tabs_.size(); ++index) {
        auto& tab = tabs_[index];
        if (tab.hostID != host.id) continue;
        auto title = sessionTabTitle(tab.route, &host);
        if (tab.title != title) {
            tab.title = std::move(title);
            changed = true;
        }
        // sftp and portForward tabs keep their state.
        if (tab.route == AppRoute::terminal || tab.route == AppRoute::rdp) {
            // A terminal tab is judged by its own session, an RDP tab by the snapshot its host
            // shares.
            const auto state = tab.route == AppRoute::terminal ? terminalTabState(tab) : tabState(host.id, tab.route);
            if (tab.state != state) {
                tab.state = state;
                changed = true;
            }
        }
    }
    if (changed) announce(AppStateField::navigation);
    if (host.offers(Host::Kind::rdp)) {
        ensureRDPSessionSnapshot(host.id, [&host](RDPSessionSnapshot& snapshot) { applyRDPHostFields(snapshot, host); });
    }
    // Views of the selected host re-read it.
    if (selectedHostID_ == host.id) setSelectedHostID(host.id);
}

// Falls back step by step: the terminal used last, a terminal on the selected SSH host, the first
// terminal tab in the list, then home. The remembered id may belong to a closed tab, in which case
// tabByID gives null and the next step is tried.
void AppState::focusTerminal() {
    if (const auto* last = tabByID(lastTerminalTabID_); last && last->route == AppRoute::terminal) {
        selectTab(last->id);
        return;
    }
    if (const auto host = selectedHost(); host && host->offers(Host::Kind::ssh)) {
        navigate(AppRoute::terminal, host->id);
        return;
    }
    const auto first = std::find_if(tabs_.begin(), tabs_.end(),
                                    [](const SessionTab& tab) { return tab.route == AppRoute::terminal; });
    if (first != tabs_.end()) {
        selectTab(first->id);
        return;
    }
    navigate(AppRoute::home);
}

// The form's mode lies in two places: editingHostID_ tells an edit from a new entry, and the flags
// hold the preferred route and whether the form is open. Both must be set together, or a new entry
// would begin with the host or route of the previous use.
void AppState::showNewConsole(bool open) {
    setEditingHostID(std::nullopt);
    updateViewFlags([open](AppStateViewFlags& flags) {
        flags.editingHostPreferredRoute.reset();
        flags.isNewConsoleOpen = open;
    });
}

void AppState::openNewConsole(AppRoute route) {
    setEditingHostID(std::nullopt);
    updateViewFlags([route](AppStateViewFlags& flags) {
        flags.editingHostPreferredRoute = route;
        flags.isNewConsoleOpen = true;
    });
}

void AppState::editHostInNewConsole(const UUID& hostID, std::optional<AppRoute> preferredRoute) {
    setEditingHostID(hostID);
    updateViewFlags([preferredRoute](AppStateViewFlags& flags) {
        flags.editingHostPreferredRoute = preferredRoute;
        flags.isNewConsoleOpen = true;
    });
}

void AppState::runMultiExecOnFolder(const HostFolder& folder) {
    std::set<UUID> hostIDs;
    for (const auto& host : hosts_) {
        // Only hosts directly in this folder count; a host in another folder inside it has a
        // different folderID. If none offers SSH, the pending set and the current route are left
        // alone.
        if (host.folderID == folder.id && host.offers(Host::Kind::ssh)) hostIDs.insert(host.id);
    }
    if (hostIDs.empty()) return;
    pendingMultiExecHostIDs_ = std::move(hostIDs);
    navigate(AppRoute::multiExec);
}

void AppState::showCommandHistory() {
    navigate(AppRoute::terminal);
    const auto* active = tabByID(activeTabID_);
    // navigate may end without a terminal tab, when there is neither an SSH host nor a terminal to
    // show. The panel flag is then set to false, so the history does not open beside nothing.
    const bool open = active && active->route == AppRoute::terminal;
    updateViewFlags([open](AppStateViewFlags& flags) { flags.isHistoryPanelOpen = open; });
}

std::optional<std::pair<Host, std::shared_ptr<TerminalSessionViewModel>>> AppState::terminalSessionTarget(
    const UUID& tabID) {
    const auto* tab = tabByID(tabID);
    if (!tab || !tab->hostID) return std::nullopt;
    const auto host = hostByID(tab->hostID);
    if (!host) return std::nullopt;
    // Works on a copy because making the session is not a const operation and the pointer is good
    // only while tabs_ stays put.
    const SessionTab target = *tab;
    auto session = makeTerminalSession(target, *host);
    if (!session) return std::nullopt;
    return std::pair(*host, std::move(session));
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
            // No host offers SSH, yet terminal tabs may remain, for example of a removed host. The
            // active one is preferred, then the last used, then the first in the list.
            for (const auto* tab : {tabByID(activeTabID_), tabByID(lastTerminalTabID_), firstTab(AppRoute::terminal)}) {
                if (tab && tab->route == AppRoute::terminal) {
                    selectTab(tab->id);
                    return;
                }
            }
            // With no terminal tab at all, the route still changes and the sync finds nothing to
            // choose, so activeTabID_ ends up empty.
            route_ = AppRoute::terminal;
            syncActiveTabWithRoute();
            announce(AppStateField::navigation);
            return;
        }
        case AppRoute::sftp:
        case AppRoute::portForward: {
            if (auto host = hostForRoute(route, hostID); host && host->offers(Host::Kind::ssh)) {
                selectTab(openRouteTab(route, *host).id);
            } else {
                selectTab(routeTab(route).id);
            }
            return;
        }
        case AppRoute::rdp: {
            if (auto host = hostForRoute(route, hostID); host && host->offers(Host::Kind::rdp)) {
                openHost(*host, AppRoute::rdp, false);
            } else if (const auto* tab = firstTab(AppRoute::rdp)) {
                selectTab(tab->id);
            } else {
                selectTab(routeTab(AppRoute::rdp).id);
            }
            return;
        }
        default: selectTab(routeTab(route).id); return;
    }
}

void AppState::syncActiveTabWithRoute() {
    if (const auto* active = tabByID(activeTabID_); active && active->route == route_) return;
    const auto chosen = std::find_if(tabs_.begin(), tabs_.end(), [this](const SessionTab& tab) {
        if (tab.route != route_) return false;
        // A terminal has to belong to the selected host, if there is one. With host B selected and
        // terminals open only for host A, no tab becomes active, rather than A's terminal
        // appearing under B.
        return route_ != AppRoute::terminal || !selectedHostID_ || tab.hostID == selectedHostID_;
    });
    activeTabID_ = chosen == tabs_.end() ? std::nullopt : std::optional<UUID>(chosen->id);
    announce(AppStateField::navigation);
}

// Changes the route without going through selectTab: the selected host stays as it is and no
// connection is begun here.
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
