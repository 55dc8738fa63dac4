#pragma once

#include <optional>

#include "model/Host.hpp"
#include "platform/UUID.hpp"

namespace kestrix {

class AppState;

// The host the SFTP route shows: the active tab's host when it still exists, else the selected host.
std::optional<Host> sftpTargetHost(const AppState& state);

// The host and the session key the route opens; none when there is no target host or it offers no SSH.
struct SFTPRouteTarget {
    Host host;
    // The active tab's SFTP session key, when it has one.
    std::optional<UUID> sessionKey;
    UUID screenSessionID() const { return sessionKey.value_or(host.id); }
};
std::optional<SFTPRouteTarget> sftpRouteTarget(const AppState& state);

}  // namespace kestrix
