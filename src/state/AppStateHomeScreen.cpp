#include "platform/Text.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "ssh/core/SSHHostValidation.hpp"
#include "state/AppState.hpp"
#include "state/AppStateStorage.hpp"

namespace kestrix {

namespace {

std::string trimmed(std::string_view value) { return std::string(text::trimmingWhitespaceAndNewlines(value)); }

}  // namespace

std::optional<std::string> AppState::quickConnectJumpHost(std::string_view hostName, std::int64_t port,
                                                          std::string_view userName,
                                                          std::string_view typedJumpHost) const {
    if (auto typed = normalizeProxyJump(std::string(typedJumpHost))) return typed;
    const auto index = existingHostIndex(hostName, port, userName, Host::Kind::ssh);
    return index ? hosts_[*index].proxyJump : std::nullopt;
}

Host AppState::openSSHConsoleWithJumpHost(std::string_view hostName, std::int64_t port, std::string_view userName,
                                          const SSHAuthMethod& method, bool saveHost, std::string_view typedJumpHost) {
    const auto address = trimmed(hostName);
    const auto user = trimmed(userName);
    const auto jump = normalizeProxyJump(std::string(typedJumpHost));
    if (jump) {
        // The host carries the jump host before openSSHConsole builds its request and opens its tab.
        if (const auto index = existingHostIndex(address, port, user, Host::Kind::ssh)) {
            hosts_[*index].proxyJump = jump;
        } else {
            Host host;
            host.id = UUID::random();
            host.name = address;
            host.address = address;
            host.port = port;
            host.user = user;
            host.kind = Host::Kind::ssh;
            host.health = Host::Health::offline;
            if (!saveHost) host.tag = "TEMP";
            host.supportedKinds = std::vector{Host::Kind::ssh};
            host.proxyJump = jump;
            hosts_.push_back(std::move(host));
        }
    }
    return openSSHConsole(address, port, user, method, std::nullopt, saveHost);
}

}  // namespace kestrix
