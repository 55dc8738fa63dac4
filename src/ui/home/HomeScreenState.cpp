#include "ui/home/HomeScreenState.hpp"

#include <charconv>

#include "platform/Text.hpp"
#include "ssh/core/SSHHost.hpp"
#include "ssh/core/SSHHostValidation.hpp"

namespace kestrix {

std::int64_t parsedPortValue(std::string_view text, std::int64_t fallback) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() || digits.front() < '0' || digits.front() > '9') return fallback;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return fallback;
    return negative ? -value : value;
}

std::int64_t sshPortValue(const HomeScreenState& state) { return parsedPortValue(state.sshPort, 22); }
std::int64_t rdpPortValue(const HomeScreenState& state) { return parsedPortValue(state.rdpPort, 3389); }

std::optional<Host> savedSSHHostMatching(const std::vector<Host>& hosts, std::string_view typedHost, std::int64_t port,
                                         std::string_view typedUser, std::string_view typedJumpHost) {
    const auto typed = text::trimmed(typedHost);
    const auto user = text::trimmed(typedUser);
    if (typed.empty() || user.empty()) return std::nullopt;
    const auto jump = normalizeProxyJump(std::string(typedJumpHost));
    for (const auto& host : hosts) {
        if (!host.offersSSH() || host.port != port || !text::equalIgnoringCase(host.user, user)) continue;
        if (jump && normalizeProxyJump(host.proxyJump) != jump) continue;
        if (text::equalIgnoringCase(host.address, typed) || text::equalIgnoringCase(host.name, typed)) return host;
    }
    return std::nullopt;
}

std::optional<Host> matchedSSHHost(const HomeScreenState& state, const std::vector<Host>& hosts) {
    return savedSSHHostMatching(hosts, state.sshHost, sshPortValue(state), state.sshUser, state.sshJumpHost);
}

void applyMatchedSSHHost(HomeScreenState& state, const Host& host,
                         const std::optional<SSHSavedAuthPreference>& preference, bool agentEnabled) {
    if (!sshHost(host) || !preference || state.sshAuthTypeChosen) return;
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
                           bool agentEnabled) {
    if (!matchedID) {
        state.lastAutoAppliedSSHHostID.reset();
        return;
    }
    if (matchedID == state.lastAutoAppliedSSHHostID) return;
    const auto host = matchedSSHHost(state, hosts);
    if (!host) return;
    applyMatchedSSHHost(state, *host, preference ? preference(*host) : std::nullopt, agentEnabled);
    state.lastAutoAppliedSSHHostID = host->id;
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
