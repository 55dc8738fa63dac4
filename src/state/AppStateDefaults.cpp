/*
 * Supplies the starting values of the application state and the small text rules around them: AI
 * routes and configurations, log summaries, version texts and the update channel. Stored AI routes
 * are laid over the defaults, so a feature missing from storage keeps its default route. The
 * bundle functions read one build setting and hand it to a parser that takes the text as a
 * parameter, so the parsing rules do not depend on where the text came from.
 */
#include "state/AppStateDefaults.hpp"

#include <algorithm>

#include "platform/Text.hpp"
#include "updates/AppcastUpdateInstaller.hpp"
#include "updates/BuildSettings.hpp"

namespace kestrix {

// A function-local static is built on the first call, even when several threads make it at once,
// and callers may hold the reference while the program runs.
const std::map<AIProviderFeature, AIProviderRoute>& defaultAIFeatureRoutes() {
    static const std::map<AIProviderFeature, AIProviderRoute> routes{
        {AIProviderFeature::explainLogs, AIProviderRoute::automatic},
        {AIProviderFeature::generateCommand, AIProviderRoute::automatic},
        {AIProviderFeature::summarizeSession, AIProviderRoute::automatic},
        {AIProviderFeature::improveSnippet, AIProviderRoute::automatic},
        {AIProviderFeature::autocomplete, AIProviderRoute::local},
        {AIProviderFeature::scriptComplex, AIProviderRoute::automatic},
        {AIProviderFeature::securityReview, AIProviderRoute::automatic},
    };
    return routes;
}

// Works on a copy of the defaults. A known feature stored with an unknown route text is skipped
// and keeps its default, and an unknown feature adds no entry.
std::map<AIProviderFeature, AIProviderRoute> aiFeatureRoutesFromStored(const std::map<std::string, std::string>& stored) {
    auto routes = defaultAIFeatureRoutes();
    for (const auto& [featureText, routeText] : stored) {
        const auto feature = fromRawValue<AIProviderFeature>(featureText);
        const auto route = fromRawValue<AIProviderRoute>(routeText);
        if (feature && route) routes[*feature] = *route;
    }
    return routes;
}

// The fields not set here keep what the type itself gives them.
AIProviderConfiguration defaultAIProviderConfiguration() {
    AIProviderConfiguration configuration;
    configuration.mode = AIProviderMode::localOnly;
    configuration.openAIModel = std::string(defaultOpenAIModel);
    configuration.anthropicModel = std::string(defaultAnthropicModel);
    configuration.featureRoutes = defaultAIFeatureRoutes();
    return configuration;
}

// The commands come from allCases, so one added to that list is enabled here without a change to
// this function.
LocalAIConfiguration defaultLocalAIConfiguration() {
    LocalAIConfiguration configuration;
    configuration.isEnabled = true;
    for (auto command : allCases<LocalAICommand>()) configuration.enabledCommands.insert(command);
    configuration.collectTrainingExamples = false;
    configuration.responseLanguage = LocalAIResponseLanguage::romanian;
    configuration.onDeviceFallbackEnabled = true;
    return configuration;
}

// The switch names its cases without a default, which lets the compiler warn about a new one; the
// return after it covers a value outside the list. The views point at literals and do not expire.
std::string_view logSummary(const SSHError& error) {
    switch (error.errorCase()) {
        case SSHError::Case::socketOpenFailed: return "SSH socket open failed";
        case SSHError::Case::timeout: return "SSH connection timed out";
        case SSHError::Case::handshakeFailed: return "SSH handshake failed";
        case SSHError::Case::hostKeyVerificationFailed: return "SSH host key verification failed";
        case SSHError::Case::authenticationFailed: return "SSH authentication failed";
        case SSHError::Case::channelOpenFailed: return "SSH channel open failed";
        case SSHError::Case::ptyRequestFailed: return "SSH PTY request failed";
        case SSHError::Case::shellStartFailed: return "Remote shell start failed";
        case SSHError::Case::readFailed: return "SSH read failed";
        case SSHError::Case::writeFailed: return "SSH write failed";
        case SSHError::Case::disconnected: return "SSH connection lost";
        case SSHError::Case::unknown: return "Unknown SSH error";
    }
    return "Unknown SSH error";
}

// The comparison comes after trimming and takes the whole text: " 1.0 " falls back to "0.1.0",
// while "1.0.0" is kept.
std::string shortVersionText(const std::optional<std::string>& setting) {
    if (setting) {
        std::string text(text::trimmingWhitespaceAndNewlines(*setting));
        if (!text.empty() && text != "1.0") return text;
    }
    return "0.1.0";
}

// A single ending is cut: "2.0.0" gives "2.0", and "2.0" gives "2".
std::string versionLabelText(std::string_view version) {
    std::string text(text::trimmingWhitespaceAndNewlines(version));
    if (text.size() > 2 && text.ends_with(".0")) text.resize(text.size() - 2);
    return text;
}

// A record stamped later than `reference` gives a negative age.
double telemetryAge(const DashboardHostTelemetry& telemetry, Date reference) {
    return reference.timeIntervalSince(telemetry.lastUpdatedAt);
}

// A setting of blanks alone counts as absent, so callers need not test for an empty text.
std::optional<std::string> buildNumberText(const std::optional<std::string>& setting) {
    if (!setting) return std::nullopt;
    std::string text(text::trimmingWhitespaceAndNewlines(*setting));
    if (text.empty()) return std::nullopt;
    return text;
}

// The whole word has to match once trimmed and lowercased: " RC " gives beta, "rc1" gives stable.
// A missing or unknown setting gives stable, so beta has to be named.
AppUpdateChannel defaultUpdateChannel(const std::optional<std::string>& setting) {
    if (!setting) return AppUpdateChannel::stable;
    const auto word = text::lowercased(text::trimmingWhitespaceAndNewlines(*setting));
    for (auto beta : {"beta", "preview", "pre-release", "prerelease", "rc", "test"}) {
        if (word == beta) return AppUpdateChannel::beta;
    }
    return AppUpdateChannel::stable;
}

// An absent setting ends as "0.1.0" here, as no build number and as the stable channel in the two
// functions below.
std::string bundleShortVersionText() { return shortVersionText(buildSetting("CFBundleShortVersionString")); }

std::optional<std::string> bundleBuildNumberText() { return buildNumberText(buildSetting("CFBundleVersion")); }

AppUpdateChannel bundleDefaultUpdateChannel() { return defaultUpdateChannel(buildSetting("KXDefaultUpdateChannel")); }

// Each call makes a new installer, owned by the caller.
std::shared_ptr<AppUpdateInstalling> makeDefaultUpdateInstaller() { return std::make_shared<AppcastUpdateInstaller>(); }

bool isSSHHostWithID(const Host& host, const UUID& id) {
    return host.id == id && host.offersSSH();
}

}  // namespace kestrix
