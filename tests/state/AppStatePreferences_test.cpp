/*
 * Checks how AppPreferences is read from and written to a key-value store, using an in-memory
 * store in place of a real one. A table of stored values runs through load, and each result is
 * compared with a default object that has had the expected edits applied. The later tests also
 * look into the store itself, because load can write to it and save chooses the stored form of a
 * value or removes a key. A last round trip ties both directions together, so its values must be
 * ones load accepts unchanged.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Paths.hpp"
#include "state/AppStatePreferences.hpp"
#include "AppStateTestSupport.hpp"

namespace kestrix {
namespace {

using test::jsonBytes;

// One row of the load table: the keys to place in the store, and the edit that turns a default
// AppPreferences into the expected result. A row whose edit is empty expects the stored values to
// have no effect.
struct LoadCase {
    std::string name;
    // A list, so that one row can combine keys that influence each other, such as proxy kind and
    // authentication. Rows spell out std::int64_t and std::string because the stored type is part
    // of what is tested: the same key may arrive as a number or as text.
    std::vector<std::pair<std::string, PreferenceValue>> stored;
    // What loading changes against the defaults; everything else must stay at its default.
    std::function<void(AppPreferences&)> expectedChange;
};

TEST(AppStatePreferences, LoadAppliesDefaultsClampsConversionsAndRawValues) {
    // Built from the home directory of whoever runs the test, since the key path row stores
    // entries starting with "~" and expects them expanded.
    const auto workKey = (*paths::homeDirectory() / ".ssh" / "work_ed25519").string();
    // Out-of-range numbers move to the nearest limit: font size 25.0 becomes 20.0. Text under a
    // numeric key is parsed first, so "14.5" is kept, while "large" counts as 0 and then rises to
    // the lower limit 10.0; port "http" ends at 1 the same way. Unknown names are dropped and the
    // default stays. For enabled commands an empty array is a valid choice and clears the set,
    // whereas one unknown name discards the whole array.
    const std::vector<LoadCase> cases = {
        {"empty store keeps every default", {}, [](AppPreferences&) {}},
        {"font size above range", {{"terminal.fontSize", 25.0}}, [](auto& p) { p.terminalFontSize = 20.0; }},
        {"font size stored as text reads as 0 then clamps",
         {{"terminal.fontSize", std::string("large")}},
         [](auto& p) { p.terminalFontSize = 10.0; }},
        {"font size stored as numeric text", {{"terminal.fontSize", std::string("14.5")}},
         [](auto& p) { p.terminalFontSize = 14.5; }},
        {"line height below range", {{"terminal.lineHeightMultiplier", 0.5}},
         [](auto& p) { p.terminalLineHeightMultiplier = 1.0; }},
        {"scrollback below range", {{"terminal.scrollbackLines", std::int64_t{100}}},
         [](auto& p) { p.terminalScrollbackLines = 500; }},
        {"scrollback above range", {{"terminal.scrollbackLines", std::int64_t{50000}}},
         [](auto& p) { p.terminalScrollbackLines = 20000; }},
        {"proxy port 0", {{"network.proxy.port", std::int64_t{0}}}, [](auto& p) { p.networkProxyPort = 1; }},
        {"proxy port 70000", {{"network.proxy.port", std::int64_t{70000}}}, [](auto& p) { p.networkProxyPort = 65535; }},
        {"proxy port stored as text", {{"network.proxy.port", std::string("http")}},
         [](auto& p) { p.networkProxyPort = 1; }},
        {"polling interval clamps low", {{"dashboard.pollingIntervalSeconds", std::int64_t{1}}},
         [](auto& p) { p.dashboardPollingIntervalSeconds = 5; }},
        {"polling interval clamps high", {{"dashboard.pollingIntervalSeconds", std::int64_t{600}}},
         [](auto& p) { p.dashboardPollingIntervalSeconds = 300; }},
        {"retention clamps", {{"backup.retentionDays", std::int64_t{1000}}}, [](auto& p) { p.backupRetentionDays = 365; }},
        {"retention zero", {{"backup.retentionDays", std::int64_t{0}}}, [](auto& p) { p.backupRetentionDays = 1; }},
        {"agent lifetime negative", {{"ssh.agentKeyLifetimeSeconds", std::int64_t{-5}}},
         [](auto& p) { p.sshAgentKeyLifetimeSeconds = 0; }},
        {"agent lifetime above a day", {{"ssh.agentKeyLifetimeSeconds", std::int64_t{100000}}},
         [](auto& p) { p.sshAgentKeyLifetimeSeconds = 86400; }},
        {"operation timeout at least 1, reconnect attempts at most 5",
         {{"ssh.operationTimeoutSeconds", std::int64_t{0}}, {"ssh.autoReconnectAttempts", std::int64_t{9}}},
         [](auto& p) {
             // Two separate limits in one row: 0 is raised to 1 and 9 is cut to 5.
             p.sshOperationTimeoutSeconds = 1;
             p.sshAutoReconnectAttempts = 5;
         }},
        {"accent and connections clamp",
         {{"appearance.accentChoice", std::int64_t{9}}, {"network.maximumConcurrentConnections", std::int64_t{0}}},
         [](auto& p) {
             p.appearanceAccentChoice = 5;
             p.maximumConcurrentConnections = 1;
         }},
        {"authentication forced off without a proxy kind",
         {{"network.proxy.kind", std::string("none")}, {"network.proxy.authenticationEnabled", true}},
         [](auto&) {}},
        {"proxy with authentication, host and user trimmed",
         {{"network.proxy.kind", std::string("socks5")},
          {"network.proxy.authenticationEnabled", true},
          {"network.proxy.host", std::string("  proxy.example\n")},
          {"network.proxy.username", std::string("\talice ")}},
         [](auto& p) {
             // Authentication stays on here because a proxy kind is set; the row before stores the
             // same flag with kind "none" and expects it off.
             p.networkProxyKind = NetworkProxyKind::socks5;
             p.networkProxyAuthenticationEnabled = true;
             p.networkProxyHost = "proxy.example";
             p.networkProxyUsername = "alice";
         }},
        {"unknown proxy kind and transport ignored",
         {{"network.proxy.kind", std::string("SOCKS5")}, {"ssh.transportPreference", std::string("Library")}},
         [](auto&) {}},
        {"known transport and semantic mode",
         {{"ssh.transportPreference", std::string("custom")}, {"terminal.semanticColorMode", std::string("off")}},
         [](auto& p) {
             // Names match by exact case: "custom" is taken here, while "Library" and "SOCKS5" in
             // the row above are ignored.
             p.sshTransportPreference = SSHTransportPreference::custom;
             p.terminalSemanticColorMode = TerminalSemanticColorMode::off;
         }},
        {"language by code only", {{"localization.language", std::string("english")}}, [](auto&) {}},
        {"unknown language code", {{"localization.language", std::string("fr")}}, [](auto&) {}},
        {"german code and formats",
         {{"localization.language", std::string("de")},
          {"localization.dateFormat", std::string("yearMonthDay")},
          {"localization.timeFormat", std::string("twelveHour")}},
         [](auto& p) {
             // Language is stored as a short code, but the two formats are stored under their
             // enumerator names. That is why "english" is rejected in an earlier row and
             // "yearMonthDay" is accepted here.
             p.appLanguage = AppLanguage::german;
             p.dateFormatPreference = AppDateFormatPreference::yearMonthDay;
             p.timeFormatPreference = AppTimeFormatPreference::twelveHour;
         }},
        {"enabled commands empty array turns every command off",
         {{"ai.local.enabledCommands", jsonBytes(nlohmann::json::array())}},
         [](auto& p) { p.localAIEnabledCommands.clear(); }},
        {"enabled commands with one unknown name rejected whole",
         {{"ai.local.enabledCommands", jsonBytes({"explain", "teleport"})}}, [](auto&) {}},
        {"enabled commands decoded as a set",
         {{"ai.local.enabledCommands", jsonBytes({"fix", "summarize", "fix"})}},
         [](auto& p) { p.localAIEnabledCommands = {LocalAICommand::fix, LocalAICommand::summarize}; }},
        {"time stamps at or below zero are no date",
         {{"updates.lastCheckTimestamp", 0.0}, {"backup.lastAutomaticTimestamp", -1.0}}, [](auto&) {}},
        {"time stamps as seconds since 1970",
         {{"updates.lastCheckTimestamp", 1700000000.5}, {"backup.lastAutomaticTimestamp", std::int64_t{1600000000}}},
         [](auto& p) {
             // One stamp is stored as a double and the other as an integer, so load has to accept
             // both, and the half second must survive.
             p.lastUpdateCheckAt = Date::fromUnixSeconds(1700000000.5);
             p.lastAutomaticBackupAt = Date::fromUnixSeconds(1600000000);
         }},
        {"imported key paths trimmed, expanded, distinct, sorted",
         {{"ssh.importedPrivateKeyPaths",
           std::vector<std::string>{"  ~/.ssh/work_ed25519 \n", "", "/keys/a_rsa", "~/.ssh/work_ed25519"}}},
         [workKey](auto& p) { p.importedSSHPrivateKeyPaths = {"/keys/a_rsa", workKey}; }},
        {"imported key paths not a list of text", {{"ssh.importedPrivateKeyPaths", std::int64_t{3}}}, [](auto&) {}},
        {"switches as stored",
         {{"ssh.agentEnabled", false}, {"updates.betaEnabled", true}, {"recordings.includeOutput", false},
          {"ai.local.trainingCaptureEnabled", true}},
         [](auto& p) {
             p.sshAgentEnabled = false;
             p.betaUpdatesEnabled = true;
             p.recordingsIncludeOutput = false;
             p.localAITrainingCaptureEnabled = true;
         }},
    };
    // Store and preferences are created anew for each row, so no row sees values left by another.
    for (const auto& testCase : cases) {
        // Adds the row's name to any failure below, which would otherwise not tell which row it
        // came from.
        SCOPED_TRACE(testCase.name);
        InMemoryPreferencesStore store;
        for (const auto& [name, value] : testCase.stored) store.setValue(preferenceKey(name), value);
        AppPreferences loaded;
        loaded.load(store);
        // Starts from plain construction without load, so the empty store row also proves that
        // loading nothing equals the built-in defaults.
        AppPreferences expected;
        testCase.expectedChange(expected);
        // Comparing whole objects also catches a key that disturbs an unrelated setting. EXPECT
        // lets the remaining rows run after a failure.
        EXPECT_EQ(loaded, expected);
    }
}

// Load does not honour a stored true for this setting: it turns the field off and also writes
// false back, so load changes the store it reads from.
TEST(AppStatePreferences, StoredBiometricUnlockLoadsOffAndIsRewrittenOff) {
    InMemoryPreferencesStore store;
    store.setValue(preferenceKey("security.biometricSessionUnlock"), true);
    AppPreferences preferences;
    // Set to true first, so the check below proves that load clears the field and does not merely
    // leave it at its default.
    preferences.biometricSessionUnlockEnabled = true;
    preferences.load(store);
    EXPECT_FALSE(preferences.biometricSessionUnlockEnabled);
    EXPECT_EQ(store.value(preferenceKey("security.biometricSessionUnlock")), PreferenceValue(false));

    // The write-back applies to a key that is already there; loading from an empty store must not
    // create it.
    InMemoryPreferencesStore absent;
    preferences.load(absent);
    EXPECT_FALSE(absent.contains(preferenceKey("security.biometricSessionUnlock")));
}

// Pins the stored form as well as the presence of keys, since a changed type or name would affect
// preferences already saved.
TEST(AppStatePreferences, FirstSaveWritesEveryScalarKeyInItsStoredForm) {
    InMemoryPreferencesStore store;
    AppPreferences defaults;
    defaults.load(store);
    defaults.save(store);

    // The two missing dates are saved differently. No update check is written as integer 0, which
    // load reads back as no date, while the backup stamp below is left out altogether.
    EXPECT_EQ(store.value(preferenceKey("updates.lastCheckTimestamp")), PreferenceValue(std::int64_t{0}));
    EXPECT_FALSE(store.contains(preferenceKey("backup.lastAutomaticTimestamp")));
    EXPECT_EQ(store.value(preferenceKey("localization.language")), PreferenceValue(std::string("ro")));
    EXPECT_EQ(store.value(preferenceKey("ssh.transportPreference")), PreferenceValue(std::string("automatic")));
    EXPECT_EQ(store.value(preferenceKey("terminal.fontSize")), PreferenceValue(12.5));
    EXPECT_EQ(store.value(preferenceKey("terminal.scrollbackLines")), PreferenceValue(std::int64_t{10000}));
    EXPECT_EQ(store.value(preferenceKey("security.biometricSessionUnlock")), PreferenceValue(false));
    // Commands are stored as encoded JSON, so they are decoded before counting; the default set
    // has 8 entries.
    EXPECT_EQ(test::storedJSON(store, preferenceKey("ai.local.enabledCommands")).size(), 8u);

    // Checks presence alone, not values. A key added to save has to be added here by hand to be
    // covered.
    for (const auto* name :
         {"ssh.operationTimeoutSeconds", "ssh.keepaliveIntervalSeconds", "ssh.agentEnabled", "ssh.agentKeyLifetimeSeconds",
          "ssh.importedPrivateKeyPaths", "ssh.autoReconnectEnabled", "ssh.autoReconnectAttempts", "network.proxy.kind",
          "network.proxy.host", "network.proxy.port", "network.proxy.authenticationEnabled", "network.proxy.username",
          "network.tcpNoDelayEnabled", "network.maximumConcurrentConnections", "terminal.lineHeightMultiplier",
          "terminal.semanticColorMode", "appearance.accentChoice", "appearance.animationsEnabled",
          "localization.dateFormat", "localization.timeFormat", "updates.autoUpdateEnabled", "updates.betaEnabled",
          "updates.releaseNotesEnabled", "dashboard.pollingIntervalSeconds", "dashboard.toastNotificationsEnabled",
          "dashboard.criticalSoundEnabled", "recordings.includeOutput", "recordings.maskSensitiveInput", "ai.local.enabled",
          "ai.local.trainingCaptureEnabled", "ai.local.onDeviceModelEnabled",
          "ai.sensitiveMode.enabled", "backup.automaticEnabled", "backup.retentionDays"}) {
        EXPECT_TRUE(store.contains(preferenceKey(name))) << name;
    }
}

// Every value set here must already satisfy load's rules, or the comparison would fail: font size
// 17.0 lies within 10 to 20, and authentication is paired with a real proxy kind. Biometric unlock
// stays out because load would turn it off.
TEST(AppStatePreferences, SavedValuesLoadBackUnchanged) {
    AppPreferences changed;
    changed.terminalFontSize = 17.0;
    changed.terminalSemanticColorMode = TerminalSemanticColorMode::minimal;
    changed.sshTransportPreference = SSHTransportPreference::library;
    changed.networkProxyKind = NetworkProxyKind::httpConnect;
    changed.networkProxyHost = "proxy.lan";
    changed.networkProxyAuthenticationEnabled = true;
    changed.appLanguage = AppLanguage::english;
    changed.localAIEnabledCommands = {LocalAICommand::explain, LocalAICommand::macroFromThis};
    changed.aiSensitiveModeEnabled = true;
    // A quarter second has an exact binary form, so the fraction can be compared for equality
    // after the round trip.
    changed.lastUpdateCheckAt = Date::fromUnixSeconds(1710000000.25);
    changed.lastAutomaticBackupAt = Date::fromUnixSeconds(1710001000);
    // Absolute, distinct and already sorted, because load expands, deduplicates and sorts this
    // list.
    changed.importedSSHPrivateKeyPaths = {"/a/key", "/b/key"};

    InMemoryPreferencesStore store;
    changed.save(store);
    AppPreferences loaded;
    loaded.load(store);
    EXPECT_EQ(loaded, changed);

    // Saves again into the store that still holds the earlier stamp. Save has to remove the key,
    // not just skip it, or the next load would bring the old date back.
    changed.lastAutomaticBackupAt.reset();
    changed.save(store);
    EXPECT_FALSE(store.contains(preferenceKey("backup.lastAutomaticTimestamp")));
}

}  // namespace
}  // namespace kestrix
