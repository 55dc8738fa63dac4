/*
 * Pins down the pure helper functions behind the app state: default settings, log summaries,
 * version texts, update channels, telemetry age and the SSH host check. No state object is built;
 * each test feeds values in and compares what comes back. Several tests are tables of input and
 * expected output, so a new rule is covered by adding a row. The blank, missing and unknown inputs
 * in them fix the fallback values.
 */
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "state/AppStateDefaults.hpp"
#include "updates/BuildSettings.hpp"

namespace kestrix {
namespace {

TEST(AppStateDefaults, StoredRoutesLayOverTheDefaults) {
    // The unknown feature and the unknown route word are skipped without disturbing the entries
    // beside them, and the securityReview entry leaves that route at its default.
    const auto routes = aiFeatureRoutesFromStored(
        {{"autocomplete", "openAI"}, {"inventedFeature", "local"}, {"explainLogs", "inventedRoute"}, {"securityReview", "auto"}});
    // Starting from the defaults and changing one entry makes the comparison also prove that the
    // other routes are untouched.
    auto expected = defaultAIFeatureRoutes();
    expected[AIProviderFeature::autocomplete] = AIProviderRoute::openAI;
    EXPECT_EQ(routes, expected);
    EXPECT_EQ(aiFeatureRoutesFromStored({}), defaultAIFeatureRoutes());
    // Equal sizes mean that each feature has a default route, so adding a feature without one
    // fails here.
    EXPECT_EQ(defaultAIFeatureRoutes().size(), allCases<AIProviderFeature>().size());
    EXPECT_EQ(defaultAIFeatureRoutes().at(AIProviderFeature::autocomplete), AIProviderRoute::local);
    EXPECT_EQ(defaultAIFeatureRoutes().at(AIProviderFeature::explainLogs), AIProviderRoute::automatic);
}

TEST(AppStateDefaults, DefaultConfigurations) {
    const auto ai = defaultAIProviderConfiguration();
    EXPECT_EQ(ai.mode, AIProviderMode::localOnly);
    EXPECT_EQ(ai.openAIModel, "gpt-5.2");
    EXPECT_EQ(ai.anthropicModel, "claude-sonnet-4-20250514");
    EXPECT_EQ(ai.featureRoutes, defaultAIFeatureRoutes());
    // One check for three switches: it fails as soon as any of them is on by default.
    EXPECT_FALSE(ai.openAIEnabled || ai.anthropicEnabled || ai.sensitiveModeEnabled);
    const auto local = defaultLocalAIConfiguration();
    EXPECT_TRUE(local.isEnabled);
    EXPECT_EQ(local.enabledCommands.size(), allCases<LocalAICommand>().size());
    EXPECT_TRUE(local.onDeviceFallbackEnabled);
    EXPECT_FALSE(local.collectTrainingExamples);
}

TEST(AppStateDefaults, LogSummariesIgnoreTheDetail) {
    // Details such as the 30 s of the timeout are passed in on purpose. Comparing the whole text
    // shows that none of them reaches the summary.
    const std::vector<std::pair<SSHError, std::string>> cases{
        {SSHError::socketOpenFailed(), "SSH socket open failed"},
        {SSHError::timeout("după 30 s"), "SSH connection timed out"},
        {SSHError::handshakeFailed("x"), "SSH handshake failed"},
        {SSHError::hostKeyVerificationFailed(), "SSH host key verification failed"},
        {SSHError::authenticationFailed("parola"), "SSH authentication failed"},
        {SSHError::channelOpenFailed(), "SSH channel open failed"},
        {SSHError::ptyRequestFailed(), "SSH PTY request failed"},
        {SSHError::shellStartFailed(), "Remote shell start failed"},
        {SSHError::readFailed(), "SSH read failed"},
        {SSHError::writeFailed(), "SSH write failed"},
        {SSHError::disconnected("eof"), "SSH connection lost"},
        {SSHError::unknown(), "Unknown SSH error"},
    };
    for (const auto& [error, summary] : cases) EXPECT_EQ(logSummary(error), summary);
}

TEST(AppStateDefaults, VersionAndBuildTexts) {
    // The exact text 1.0 counts as unset, like a blank or missing setting, and gives 0.1.0. Other
    // texts are trimmed and kept, so 1.0.0 stays as it is.
    const std::vector<std::pair<std::optional<std::string>, std::string>> versions{
        {"1.0", "0.1.0"}, {"", "0.1.0"}, {"  \n", "0.1.0"}, {std::nullopt, "0.1.0"}, {" 2.3.1\n", "2.3.1"}, {"1.0.0", "1.0.0"},
    };
    for (const auto& [setting, expected] : versions) EXPECT_EQ(shortVersionText(setting), expected);
    EXPECT_EQ(buildNumberText(" 42 "), "42");
    // A blank build number becomes none, not an empty text; unlike the version it has no fallback.
    EXPECT_EQ(buildNumberText(" "), std::nullopt);
    EXPECT_EQ(buildNumberText(std::nullopt), std::nullopt);
    // The build's own version is the project version.
    EXPECT_EQ(buildSetting("CFBundleShortVersionString"), "0.1.0");
    EXPECT_EQ(bundleShortVersionText(), "0.1.0");
}

TEST(AppStateDefaults, VersionLabelDropsOneTrailingZero) {
    // One trailing ".0" is cut after trimming, so 2.0.0 gives 2.0 and not 2. A bare ".0" stays, as
    // nothing would be left, and 10 stays because its zero follows no dot.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"1.4.0", "1.4"}, {"2.0.0", "2.0"}, {"  3.1 \n", "3.1"}, {".0", ".0"}, {"10", "10"}, {"1.0", "1"},
    };
    for (const auto& [version, label] : rows) EXPECT_EQ(versionLabelText(version), label) << version;
}

TEST(AppStateDefaults, TelemetryAgeCountsFromTheLastUpdate) {
    DashboardHostTelemetry telemetry;
    telemetry.lastUpdatedAt = Date::fromUnixSeconds(1000);
    EXPECT_DOUBLE_EQ(telemetryAge(telemetry, Date::fromUnixSeconds(1090)), 90.0);
    // A clock behind the last update gives a negative age: 990 - 1000 = -10. The value is not
    // clamped to zero.
    EXPECT_DOUBLE_EQ(telemetryAge(telemetry, Date::fromUnixSeconds(990)), -10.0);
}

TEST(AppStateDefaults, DefaultUpdateChannelWords) {
    // Words are compared trimmed and without regard to letter case. A word that is not known, such
    // as nightly, falls to stable, so a mistyped setting does not put users on beta.
    const std::vector<std::pair<std::optional<std::string>, AppUpdateChannel>> cases{
        {" BETA ", AppUpdateChannel::beta},   {"preview", AppUpdateChannel::beta}, {"Pre-Release", AppUpdateChannel::beta},
        {"prerelease", AppUpdateChannel::beta}, {"RC", AppUpdateChannel::beta},    {"test", AppUpdateChannel::beta},
        {"stable", AppUpdateChannel::stable}, {"production", AppUpdateChannel::stable}, {"nightly", AppUpdateChannel::stable},
        {"", AppUpdateChannel::stable},       {std::nullopt, AppUpdateChannel::stable},
    };
    for (const auto& [setting, expected] : cases) {
        SCOPED_TRACE(setting.value_or("(none)"));
        EXPECT_EQ(defaultUpdateChannel(setting), expected);
    }
}

TEST(AppStateDefaults, SSHHostWithID) {
    Host ssh;
    ssh.id = UUID::random();
    // The copy shares the SSH host's id, so the last check can fail to match on the kind alone.
    // Supported kinds are set to RDP so that the host does not offer SSH as a second kind.
    Host rdp = ssh;
    rdp.kind = Host::Kind::rdp;
    rdp.supportedKinds = std::vector<Host::Kind>{Host::Kind::rdp};
    EXPECT_TRUE(isSSHHostWithID(ssh, ssh.id));
    EXPECT_FALSE(isSSHHostWithID(ssh, UUID::random()));
    EXPECT_FALSE(isSSHHostWithID(rdp, rdp.id));
}

}  // namespace
}  // namespace kestrix
