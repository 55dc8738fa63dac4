/*
 * Turns the raw text and choices of the home form into values ready for a connection, or into a
 * refusal with the message to show and, where one is to blame, the field to mark. The functions
 * keep no state: they read the form by const reference and return by value. For SSH,
 * planQuickConnectSSH runs target check, options, authentication and saved-host completion in that
 * order, and the first failure ends it. For RDP the steps are separate: rdpFormConfiguration
 * validates nothing, so a blank host, port or user is caught only by rdpConnectRefusal.
 */
#include "ui/home/QuickConnectState.hpp"

#include "platform/Text.hpp"
#include "ssh/core/SSHHostValidation.hpp"

namespace kestrix {

namespace {


constexpr int maximumTimeoutSeconds = 600;

}  // namespace

SSHAuthMethod formAuthMethod(const HomeScreenState& state) {
    switch (state.sshAuthType) {
        case HomeScreenState::AuthType::key: {
            // Trimming only decides whether the text is blank; a path or passphrase with other
            // characters goes on exactly as typed, outer spaces included.
            const auto path = text::trimmed(state.sshKeyPath).empty() ? std::string(HomeScreenState::defaultKeyPath)
                                                                 : state.sshKeyPath;
            std::optional<std::string> passphrase;
            if (!text::trimmed(state.sshKeyPassphrase).empty()) passphrase = state.sshKeyPassphrase;
            return SSHAuthMethod::privateKey(path, passphrase);
        }
        case HomeScreenState::AuthType::password: return SSHAuthMethod::password(state.sshPassword);
        case HomeScreenState::AuthType::agent: return SSHAuthMethod::agent();
    }
    // Reached only if sshAuthType holds a value outside the enumerators; every case above returns.
    return SSHAuthMethod::password(state.sshPassword);
}

// Matches the menu text exactly, case included; any other text, "NLA" or not, selects nla.
RDPSecurityMode rdpSecurityMode(std::string_view menuText) {
    if (menuText == "TLS") return RDPSecurityMode::tls;
    if (menuText == "Classic") return RDPSecurityMode::fallback;
    return RDPSecurityMode::nla;
}

// The strings must stay identical to the menu's entries: a renamed entry raises no error here but
// falls through to fullHD.
RDPResolutionPreset rdpResolutionPreset(std::string_view menuText) {
    if (menuText == "Automată") return RDPResolutionPreset::automatic;
    if (menuText == "1280×720") return RDPResolutionPreset::hd720;
    if (menuText == "2560×1440") return RDPResolutionPreset::qhd;
    return RDPResolutionPreset::fullHD;
}

RDPConfiguration rdpFormConfiguration(const HomeScreenState& state) {
    RDPConfiguration configuration;
    configuration.domain = text::trimmed(state.rdpDomain);
    configuration.resolution = rdpResolutionPreset(state.rdpResolution);
    configuration.scaleMode = RDPScaleMode::fitToWindow;
    configuration.quality = RDPQualityPreset::balanced;
    configuration.securityMode = rdpSecurityMode(state.rdpSecurity);
    configuration.clipboardEnabled = state.rdpClipboard;
    configuration.audioRedirectEnabled = state.rdpAudioRedirect;
    return configuration;
}

std::variant<SSHQuickConnectOptions, FieldRefusal> sshQuickConnectOptions(const HomeScreenState& state) {
    SSHQuickConnectOptions options;
    // Checked before the timeout, so when both are bad the jump host is the one reported.
    if (auto message = jumpHostRefusal(state.sshJumpHost)) {
        return FieldRefusal{ConnectionFormField::jumpHost, std::move(*message)};
    }
    if (auto jump = text::trimmed(state.sshJumpHost); !jump.empty()) options.jumpHost = std::move(jump);
    const auto timeoutText = text::trimmed(state.sshTimeout);
    if (!timeoutText.empty()) {
        // Any whole number of seconds in range is also a port's.
        const auto seconds = portFromText(timeoutText);
        // The port parser accepts numbers beyond this limit, hence the second test: "600" passes,
        // while "601" parses and is then refused.
        if (!seconds || *seconds > maximumTimeoutSeconds) {
            return FieldRefusal{ConnectionFormField::timeout, std::string(sshInvalidTimeoutMessage)};
        }
        options.timeoutSeconds = static_cast<int>(*seconds);
    }
    return options;
}

std::variant<SSHConnectPlan, SSHConnectRefusal> planQuickConnectSSH(const HomeScreenState& state,
                                                                     const std::optional<Host>& matched,
                                                                     const CompleteAuthMethod& complete) {
    SSHConnectPlan plan;
    plan.hostName = text::trimmed(state.sshHost);
    plan.userName = text::trimmed(state.sshUser);
    plan.saveHost = state.sshShouldSave;
    if (auto refusal = sshTargetRefusal(state.sshHost, state.sshPort, state.sshUser, state.sshJumpHost)) {
        return SSHConnectRefusal{std::move(refusal->message), refusal->field};
    }
    // Dereferences without a test, relying on sshTargetRefusal having returned for a port that
    // yields no value; keep this after that check.
    plan.port = *sshPortValue(state);
    auto options = sshQuickConnectOptions(state);
    if (const auto* refusal = std::get_if<FieldRefusal>(&options)) return SSHConnectRefusal{refusal->message, refusal->field};
    plan.options = std::get<SSHQuickConnectOptions>(options);

    plan.method = formAuthMethod(state);
    // An empty password is refused only without a matched host; with one it goes on to the
    // completion step. The text is not trimmed, so a single space counts as a password.
    if (const auto* password = plan.method.asPassword(); password && password->password.empty() && !matched) {
        return SSHConnectRefusal{std::string(sshPasswordMissingMessage), ConnectionFormField::password};
    }
    if (matched) {
        // Runs for every method once a host matched, not just for blank ones. An empty callback
        // counts as a failed completion, so a matched host then always ends in a refusal.
        auto completed = complete ? complete(*matched, plan.method) : std::nullopt;
        if (!completed) return SSHConnectRefusal{std::string(sshStoredAuthUnusableMessage), std::nullopt};
        plan.method = std::move(*completed);
    }
    return plan;
}

// Reports the first failure in the order host, port, user. Host and user share one message, so the
// field tells them apart.
std::optional<FieldRefusal> rdpConnectRefusal(const HomeScreenState& state) {
    using Field = ConnectionFormField;
    if (text::trimmed(state.rdpHost).empty()) return FieldRefusal{Field::host, std::string(rdpInvalidTargetMessage)};
    if (!rdpPortValue(state)) return FieldRefusal{Field::port, std::string(rdpInvalidPortMessage)};
    if (text::trimmed(state.rdpUser).empty()) return FieldRefusal{Field::user, std::string(rdpInvalidTargetMessage)};
    return std::nullopt;
}

std::optional<Host> matchedRDPHost(const HomeScreenState& state, const std::vector<Host>& hosts) {
    const auto port = rdpPortValue(state);
    const auto user = text::trimmed(state.rdpUser);
    for (const auto& host : hosts) {
        // The form's port is an optional: when it holds no value it differs from every host's
        // port, and nothing matches.
        if (!host.offers(Host::Kind::rdp) || host.port != port || !text::equalIgnoringCase(host.user, user)) continue;
        // With several matching hosts, the first in the list wins.
        if (host.name == state.rdpHost || host.address == state.rdpHost) return host;
    }
    return std::nullopt;
}

std::string rememberedHostLine(const Host& host) {
    return host.name + " \u00b7 " + host.user + "@" + host.address + ":" + std::to_string(host.port);
}


}  // namespace kestrix
