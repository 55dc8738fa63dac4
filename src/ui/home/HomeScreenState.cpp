#include "ui/home/HomeScreenState.hpp"

#include "platform/Text.hpp"
#include "ssh/core/SSHError.hpp"
#include "ssh/core/SSHHost.hpp"
#include "ssh/core/SSHHostValidation.hpp"

namespace kestrix {

std::optional<std::int64_t> fieldPort(std::string_view text, std::int64_t defaultPort) {
    if (text.empty()) return defaultPort;
    if (const auto port = portFromText(text)) return *port;
    return std::nullopt;
}

std::optional<std::int64_t> sshPortValue(const HomeScreenState& state) { return fieldPort(state.sshPort, 22); }
std::optional<std::int64_t> rdpPortValue(const HomeScreenState& state) { return fieldPort(state.rdpPort, 3389); }

std::optional<std::string> jumpHostRefusal(std::string_view text) {
    const auto trimmed = text::trimmed(text);
    if (trimmed.empty()) return std::nullopt;
    try {
        validateProxyJump(trimmed);
    } catch (const SSHError&) {
        return std::string(invalidJumpHostMessage);
    }
    return std::nullopt;
}

std::optional<FieldRefusal> sshTargetRefusal(std::string_view host, std::string_view port, std::string_view user,
                                             std::string_view jumpHost) {
    using Field = ConnectionFormField;
    const auto trimmedHost = text::trimmed(host);
    if (trimmedHost.empty()) return FieldRefusal{Field::host, std::string(sshInvalidTargetMessage)};
    try {
        validateHostField(trimmedHost, "Hostname SSH");
    } catch (const SSHError&) {
        return FieldRefusal{Field::host, std::string(hostWithBlanksMessage)};
    }
    if (!fieldPort(port, 22)) return FieldRefusal{Field::port, std::string(sshInvalidPortMessage)};
    if (text::trimmed(user).empty()) return FieldRefusal{Field::user, std::string(sshInvalidTargetMessage)};
    if (auto message = jumpHostRefusal(jumpHost)) return FieldRefusal{Field::jumpHost, std::move(*message)};
    return std::nullopt;
}

std::optional<Host> savedSSHHostMatching(const std::vector<Host>& hosts, std::string_view typedHost,
                                         std::optional<std::int64_t> port, std::string_view typedUser,
                                         std::string_view typedJumpHost) {
    const auto typed = text::trimmed(typedHost);
    const auto user = text::trimmed(typedUser);
    if (typed.empty() || user.empty() || !port) return std::nullopt;
    const auto jump = normalizeProxyJump(std::string(typedJumpHost));
    for (const auto& host : hosts) {
        if (!host.offersSSH() || host.port != *port || !text::equalIgnoringCase(host.user, user)) continue;
        if (jump && normalizeProxyJump(host.proxyJump) != jump) continue;
        if (text::equalIgnoringCase(host.address, typed) || text::equalIgnoringCase(host.name, typed)) return host;
    }
    return std::nullopt;
}

std::optional<Host> matchedSSHHost(const HomeScreenState& state, const std::vector<Host>& hosts) {
    return savedSSHHostMatching(hosts, state.sshHost, sshPortValue(state), state.sshUser, state.sshJumpHost);
}

void applyMatchedSSHHost(HomeScreenState& state, const Host& host,
                         const std::optional<SSHSavedAuthPreference>& preference, bool agentEnabled,
                         bool keepAuthentication) {
    if (!sshHost(host) || !preference || state.sshAuthTypeChosen || keepAuthentication) return;
    switch (preference->kind) {
        case SSHAuthMethod::Kind::password: state.sshAuthType = HomeScreenState::AuthType::password; break;
        case SSHAuthMethod::Kind::privateKey:
            state.sshAuthType = HomeScreenState::AuthType::key;
            if (preference->privateKeyPath && !state.sshKeyPathEdited) state.sshKeyPath = *preference->privateKeyPath;
            break;
        case SSHAuthMethod::Kind::agent:
            if (agentEnabled) state.sshAuthType = HomeScreenState::AuthType::agent;
            break;
    }
}

void matchedSSHHostChanged(HomeScreenState& state, const std::optional<UUID>& matchedID,
                           const std::vector<Host>& hosts,
                           const std::function<std::optional<SSHSavedAuthPreference>(const Host&)>& preference,
                           bool agentEnabled, bool keepAuthentication) {
    if (!matchedID) {
        state.lastAutoAppliedSSHHostID.reset();
        return;
    }
    if (matchedID == state.lastAutoAppliedSSHHostID) return;
    const auto host = matchedSSHHost(state, hosts);
    if (!host) return;
    applyMatchedSSHHost(state, *host, preference ? preference(*host) : std::nullopt, agentEnabled, keepAuthentication);
    state.lastAutoAppliedSSHHostID = host->id;
}

bool enteringSSHCredentials(const HomeScreenState& state, bool credentialFieldFocused) {
    if (credentialFieldFocused) return true;
    switch (state.sshAuthType) {
        case HomeScreenState::AuthType::password: return !state.sshPassword.empty();
        case HomeScreenState::AuthType::key: return state.sshKeyPathEdited || !state.sshKeyPassphrase.empty();
        case HomeScreenState::AuthType::agent: return false;
    }
    return false;
}

void dropAgentAuthWhenDisabled(HomeScreenState& state, bool agentEnabled) {
    if (!agentEnabled && state.sshAuthType == HomeScreenState::AuthType::agent) {
        state.sshAuthType = HomeScreenState::AuthType::password;
    }
}

bool authChipEnabled(HomeScreenState::AuthType chip, bool agentEnabled) {
    return chip != HomeScreenState::AuthType::agent || agentEnabled;
}

bool authChipSelected(const HomeScreenState& state, HomeScreenState::AuthType chip, bool agentEnabled) {
    return authChipEnabled(chip, agentEnabled) && state.sshAuthType == chip;
}

void selectAuthType(HomeScreenState& state, HomeScreenState::AuthType chip, bool agentEnabled) {
    if (!authChipEnabled(chip, agentEnabled)) return;
    state.sshAuthType = chip;
    state.sshAuthTypeChosen = true;
}

}  // namespace kestrix
