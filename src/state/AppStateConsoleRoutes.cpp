/*
 * Remembers per host whether its terminal or its RDP view was chosen last and picks the route to
 * use for a host. Remembering changes the map first and then writes the whole map to the
 * preferences as one JSON object keyed by host ID; picking a route just reads the map.
 */
#include <algorithm>

#include <nlohmann/json.hpp>

#include "state/AppState.hpp"
#include "state/AppStateStorage.hpp"

namespace kestrix {

using namespace appstate;

namespace {

// Other routes are dropped both when remembering and when saving.
bool isConsoleRoute(AppRoute route) { return route == AppRoute::terminal || route == AppRoute::rdp; }

}  // namespace

void AppState::rememberPreferredConsoleRoute(AppRoute route, const UUID& hostID) {
    if (!isConsoleRoute(route)) return;
    const auto found = preferredConsoleRoutesByHostID_.find(hostID);
    // The same route again causes no write.
    if (found != preferredConsoleRoutesByHostID_.end() && found->second == route) return;
    preferredConsoleRoutesByHostID_[hostID] = route;
    // A temporary host is never written to the preferences; the catalogue's save drops its entry.
    const auto host = hostByID(hostID);
    if (host && isTemporaryHost(*host)) return;
    savePreferredConsoleRoutes();
}

void AppState::savePreferredConsoleRoutes() {
    auto object = nlohmann::json::object();
    for (const auto& [hostID, route] : preferredConsoleRoutesByHostID_) {
        if (isConsoleRoute(route)) object[hostID.uuidString()] = std::string(rawValue(route));
    }
    // With nothing to keep, the key is removed instead of storing an empty object.
    if (object.empty()) {
        preferencesDefaults_->remove(consoleRoutesKey);
    } else {
        preferencesDefaults_->setValue(consoleRoutesKey, jsonBytes(object));
    }
    // The stored value has just been replaced or removed, so an earlier failure to read it no
    // longer matters.
    unreadableKeys_.erase(consoleRoutesKey);
}

// A remembered route holds while the host still offers the kind it needs. If RDP was remembered
// and the host now offers SSH alone, the switch is left and the terminal is returned.
AppRoute AppState::preferredConsoleRoute(const Host& host) const {
    if (const auto found = preferredConsoleRoutesByHostID_.find(host.id); found != preferredConsoleRoutesByHostID_.end()) {
        switch (found->second) {
        case AppRoute::terminal:
        case AppRoute::sftp:
        case AppRoute::portForward:
            if (host.offers(Host::Kind::ssh)) return found->second;
            break;
        case AppRoute::rdp:
            if (host.offers(Host::Kind::rdp)) return AppRoute::rdp;
            break;
        default:
            return found->second;
        }
    }
    if (!host.offers(Host::Kind::rdp)) return AppRoute::terminal;
    // When both kinds are offered, the host's own kind decides.
    if (!host.offers(Host::Kind::ssh) || host.kind == Host::Kind::rdp) return AppRoute::rdp;
    return AppRoute::terminal;
}

}  // namespace kestrix
