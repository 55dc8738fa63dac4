#include "ui/forwarding/PortForwardRuleRowState.hpp"

#include <algorithm>
#include <cctype>

#include "state/Localization.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

namespace {

using KestrixTheme::withAlpha;

std::string kindText(PortForwardKind kind) {
    switch (kind) {
    case PortForwardKind::local: return "Local Forward";
    case PortForwardKind::remote: return "Remote Forward";
    case PortForwardKind::dynamic: return "Dynamic SOCKS";
    }
    return "Local Forward";
}

PortForwardPill statusPill(PortForwardStatus status) {
    std::string text(rawValue(status));
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    switch (status) {
    case PortForwardStatus::inactive:
        return {text, KestrixTheme::textSecondary, KestrixTheme::surfaceRaised, withAlpha(KestrixTheme::textSecondary, 0.30)};
    case PortForwardStatus::starting:
        return {text, KestrixTheme::amber, KestrixTheme::amberTint, withAlpha(KestrixTheme::amber, 0.30)};
    case PortForwardStatus::active:
        return {text, KestrixTheme::green, KestrixTheme::greenTint, withAlpha(KestrixTheme::green, 0.30)};
    case PortForwardStatus::failed:
        return {text, KestrixTheme::red, KestrixTheme::redTint, withAlpha(KestrixTheme::red, 0.30)};
    }
    return {text, KestrixTheme::textSecondary, KestrixTheme::surfaceRaised, withAlpha(KestrixTheme::textSecondary, 0.30)};
}

std::string endpoint(const std::string& address, std::int64_t port) { return address + ":" + std::to_string(port); }

}  // namespace

bool portForwardRuleExposed(const PortForwardRule& rule) {
    return !PortForwardRule::isLoopbackAddress(PortForwardRule::normalizedAddress(rule.localAddress, "127.0.0.1"));
}

std::vector<PortForwardPill> portForwardPills(const PortForwardRule& rule, PortForwardStatus status,
                                              const Localization& localization, AppLanguage language) {
    std::vector<PortForwardPill> pills;
    pills.push_back({localization.localizedText(language, kindText(rule.kind)), KestrixTheme::accentLight(),
                     withAlpha(KestrixTheme::accent(), 0.11), withAlpha(KestrixTheme::accent(), 0.30)});
    pills.push_back(statusPill(status));
    if (rule.autoStart) {
        pills.push_back({localization.localizedText(language, "AUTO START"), KestrixTheme::amber, KestrixTheme::amberTint,
                         withAlpha(KestrixTheme::amber, 0.30)});
    }
    if (portForwardRuleExposed(rule)) {
        pills.push_back({localization.localizedText(language, "NETWORK EXPOSED"), KestrixTheme::red, KestrixTheme::redTint,
                         withAlpha(KestrixTheme::red, 0.30)});
    }
    return pills;
}

PortForwardRuleCard portForwardRuleCard(const PortForwardRule& rule, const PortForwardRuntimeSnapshot& snapshot,
                                        const std::optional<Host>& host, const Localization& localization,
                                        AppLanguage language, const Date& now) {
    const auto text = [&](std::string_view key) { return localization.localizedText(language, key); };
    const auto format = [&](std::string_view key, const std::vector<LocalizedArgument>& arguments) {
        return localization.localizedFormat(language, key, arguments);
    };

    PortForwardRuleCard card;
    card.title = rule.displayName();
    card.pills = portForwardPills(rule, snapshot.status, localization, language);
    if (host) {
        card.hostName = host->name;
        card.loginLine = format("portForward.hostLogin", {host->user, host->address, host->port});
    } else {
        card.hostName = text("Host necunoscut");
        card.loginLine = text("Host indisponibil");
    }
    card.localEndpoint = endpoint(rule.localAddress, rule.localPort);
    card.arrow = text("→");
    card.remoteEndpoint = endpoint(rule.remoteAddress, rule.remotePort);

    const bool active = snapshot.status == PortForwardStatus::active;
    if (active) {
        card.statusText = snapshot.activeConnections == 1
                              ? text("portForward.connectionCount.one")
                              : format("portForward.connectionCount.many", {snapshot.activeConnections});
        if (snapshot.startedAt) {
            card.startedText = format("portForward.startedRelative",
                                      {Localization::relativeTimeText(language, *snapshot.startedAt, now)});
        }
    } else {
        card.statusText = format("portForward.localEndpoint", {rule.localEndpoint()});
    }

    if (portForwardRuleExposed(rule)) {
        card.exposureWarning = PortForwardRule::isWildcardAddress(rule.localAddress)
                                   ? text("portForward.exposedWildcard")
                                   : format("portForward.exposedAddress", {rule.localAddress});
    }
    if (snapshot.status == PortForwardStatus::failed && snapshot.lastErrorMessage && !snapshot.lastErrorMessage->empty()) {
        card.failureMessage = *snapshot.lastErrorMessage;
    }

    card.stops = active || snapshot.status == PortForwardStatus::starting;
    card.toggleTitle = text(card.stops ? "Stop" : "Start");
    card.toggleStyle = card.stops ? KestrixSmallButton::Style::danger : KestrixSmallButton::Style::primary;
    return card;
}

}  // namespace kestrix
