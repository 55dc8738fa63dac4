/*
 * Gives each connection state case a fixed name equal to its enumerator.
 */
#include "ssh/core/SSHConnectionState.hpp"

namespace kestrix {

std::string_view toString(SSHConnectionState::Case stateCase) {
    using C = SSHConnectionState::Case;
    switch (stateCase) {
    case C::idle: return "idle";
    case C::connecting: return "connecting";
    case C::socketConnected: return "socketConnected";
    case C::handshaking: return "handshaking";
    case C::verifyingHost: return "verifyingHost";
    case C::authenticating: return "authenticating";
    case C::openingShell: return "openingShell";
    case C::connected: return "connected";
    case C::disconnected: return "disconnected";
    case C::failed: return "failed";
    }
    // Reached only with a value outside the enum; the switch has no default, so compilers can warn
    // about a case left out.
    return "idle";
}

}  // namespace kestrix
