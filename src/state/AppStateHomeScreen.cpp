/*
 * Settles which jump host a quickly typed SSH connection goes through and opens a console with
 * one. A typed jump host comes before that of a matching saved host.
 */
#include "ssh/core/SSHHostValidation.hpp"
#include "state/AppState.hpp"

namespace kestrix {

std::optional<std::string> AppState::quickConnectJumpHost(std::string_view hostName, std::int64_t port,
                                                          std::string_view userName,
                                                          std::string_view typedJumpHost) const {
    // A text that normalizes to none falls through to the saved host.
    if (auto typed = normalizeProxyJump(std::string(typedJumpHost))) return typed;
    const auto index = existingHostIndex(hostName, port, userName, Host::Kind::ssh);
    return index ? hosts_[*index].proxyJump : std::nullopt;
}

Host AppState::openSSHConsoleWithJumpHost(std::string_view hostName, std::int64_t port, std::string_view userName,
                                          const SSHAuthMethod& method, bool saveHost, std::string_view typedJumpHost) {
    // No folder and no wish to assign one: a matched host stays in its folder.
    return openSSHConsole(hostName, port, userName, method, std::nullopt, saveHost, std::nullopt, std::nullopt, false,
                          normalizeProxyJump(std::string(typedJumpHost)));
}

}  // namespace kestrix
