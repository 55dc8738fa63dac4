#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/AppState.hpp"
#include "state/AppStateTypes.hpp"
#include "AppStateTestSupport.hpp"

namespace kestrix {
namespace {

TEST(AppStateTypes, KeyEntryLabelAndDetailLines) {
    SSHConfiguredKeyEntry missing;
    missing.displayPath = "~/.ssh/old_rsa";
    EXPECT_EQ(missing.algorithmLabel(), "~/.ssh/old_rsa · tip necunoscut · fișier lipsă");
    EXPECT_EQ(missing.detailText(), "public key indisponibilă");

    struct Case {
        std::string name;
        SSHConfiguredKeyEntry entry;
        std::string detail;
    };
    const auto entry = [](bool imported, std::vector<std::string> hosts, std::optional<std::string> fingerprint,
                          bool publicKey) {
        SSHConfiguredKeyEntry key;
        key.isImported = imported;
        key.usedByHostNames = std::move(hosts);
        key.fingerprint = std::move(fingerprint);
        key.publicKeyAvailable = publicKey;
        return key;
    };
    const std::vector<Case> cases = {
        {"imported, one host, nothing public", entry(true, {"web"}, std::nullopt, false),
         "importată · folosită de web · public key indisponibilă"},
        {"three hosts without a count", entry(false, {"a", "b", "c"}, std::nullopt, true),
         "folosită de a, b, c · public key disponibilă"},
        {"four hosts", entry(false, {"a", "b", "c", "d"}, "SHA256:abc", true), "folosită de a, b, c +1 · SHA256:abc"},
        {"five hosts", entry(true, {"a", "b", "c", "d", "e"}, "SHA256:x", false),
         "importată · folosită de a, b, c +2 · SHA256:x"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(testCase.entry.detailText(), testCase.detail);
    }

    SSHConfiguredKeyEntry found;
    found.displayPath = "/k/id";
    found.algorithm = "ssh-ed25519";
    found.existsOnDisk = true;
    EXPECT_EQ(found.algorithmLabel(), "/k/id · ssh-ed25519 · fișier găsit");
}

TEST(AppStateTypes, BackupErrorTexts) {
    EXPECT_STREQ(ConfigurationBackupError::missingPayload(AppBackupScope::hosts).what(),
                 "Backup-ul hosts nu conține payload-ul cerut.");
    EXPECT_STREQ(ConfigurationBackupError::unsupportedSchema(12).what(),
                 "Backup schema 12 nu este suportată de această versiune Kestrix.");
    EXPECT_STREQ(ConfigurationBackupError::fileTooLarge(12345678901).what(),
                 "Fișierul de backup este prea mare (12345678901 bytes).");
    EXPECT_EQ(ConfigurationBackupError::emptyBackup().kind(), ConfigurationBackupError::Kind::emptyBackup);
}

TEST(AppStateTypes, ConfigurationBuildersReadTheSettings) {
    struct Case {
        std::int64_t storedPort;
        int port;
    };
    for (const auto& [storedPort, port] : {Case{0, 1}, Case{70000, 65535}, Case{8080, 8080}}) {
        SCOPED_TRACE(storedPort);
        auto store = std::make_shared<InMemoryPreferencesStore>();
        store->setValue(preferenceKey("network.proxy.kind"), std::string("httpConnect"));
        store->setValue(preferenceKey("network.proxy.port"), storedPort);
        store->setValue(preferenceKey("network.proxy.host"), std::string(" proxy.lan "));
        const auto state = test::makeState(store);
        const auto proxy = state->networkProxyConfiguration();
        EXPECT_EQ(proxy.kind, NetworkProxyKind::httpConnect);
        EXPECT_EQ(proxy.host, "proxy.lan");
        EXPECT_EQ(proxy.port, port);
        EXPECT_EQ(proxy.password, std::nullopt);
    }

    auto store = std::make_shared<InMemoryPreferencesStore>();
    store->setValue(preferenceKey("localization.language"), std::string("en"));
    store->setValue(preferenceKey("ai.local.onDeviceModelEnabled"), false);
    store->setValue(preferenceKey("ai.anthropic.enabled"), true);
    AppStateDependencies dependencies;
    dependencies.preferencesDefaults = store;
    dependencies.aiProviderServices.detectTools = [] { return AICLIAvailability{"/usr/bin/codex", std::nullopt}; };
    const auto state = AppState::make(std::move(dependencies), false);
    state->aiProviderSettings().refreshAICLIAvailability();
    const auto local = state->localAIConfiguration();
    EXPECT_EQ(local.responseLanguage, LocalAIResponseLanguage::english);
    EXPECT_FALSE(local.onDeviceFallbackEnabled);
    EXPECT_EQ(local.enabledCommands.size(), 8u);
    // The tool paths are the detected ones.
    const auto providers = state->aiProviderConfiguration();
    EXPECT_TRUE(providers.anthropicEnabled);
    EXPECT_TRUE(providers.anthropicAPIKeyConfigured);
    EXPECT_EQ(providers.anthropicModel, "claude-sonnet-4-20250514");
    EXPECT_EQ(providers.featureRoutes, defaultAIFeatureRoutes());
    EXPECT_EQ(providers.codexCLIPath, "/usr/bin/codex");
    EXPECT_EQ(providers.claudeCLIPath, std::nullopt);
}

}  // namespace
}  // namespace kestrix
