#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ai/AIProviderConfiguration.hpp"
#include "ai/LocalAIConfiguration.hpp"
#include "model/AppLanguage.hpp"
#include "platform/Date.hpp"
#include "ssh/core/NetworkProxyConfiguration.hpp"
#include "ssh/core/SSHTransportPreference.hpp"
#include "state/AppStateDefaults.hpp"
#include "state/AppStateTypes.hpp"

namespace kestrix {

class PreferencesStore;

std::set<LocalAICommand> allLocalAICommands();

// "app.preferences." followed by the name.
std::string preferenceKey(std::string_view name);

// The user's scalar settings, each at its default until loaded. Ranges are those of the setters.
struct AppPreferences {
    double terminalFontSize = 12.5;
    double terminalLineHeightMultiplier = 1.65;
    int terminalScrollbackLines = 10000;
    TerminalSemanticColorMode terminalSemanticColorMode = TerminalSemanticColorMode::rich;

    int sshOperationTimeoutSeconds = 15;
    int sshKeepaliveIntervalSeconds = 30;
    bool sshAgentEnabled = true;
    int sshAgentKeyLifetimeSeconds = 3600;
    bool sshAutoReconnectEnabled = true;
    int sshAutoReconnectAttempts = 2;
    SSHTransportPreference sshTransportPreference = SSHTransportPreference::automatic;

    NetworkProxyKind networkProxyKind = NetworkProxyKind::none;
    std::string networkProxyHost;
    int networkProxyPort = 3128;
    bool networkProxyAuthenticationEnabled = false;
    std::string networkProxyUsername;
    bool tcpNoDelayEnabled = true;
    int maximumConcurrentConnections = 10;

    int appearanceAccentChoice = 0;
    bool uiAnimationsEnabled = true;

    AppLanguage appLanguage = AppLanguage::romanian;
    AppDateFormatPreference dateFormatPreference = AppDateFormatPreference::dayMonthYear;
    AppTimeFormatPreference timeFormatPreference = AppTimeFormatPreference::twentyFourHour;

    // Always off; a stored true is rewritten.
    bool biometricSessionUnlockEnabled = false;

    bool autoUpdateEnabled = true;
    bool betaUpdatesEnabled = false;
    bool releaseNotesEnabled = true;

    int dashboardPollingIntervalSeconds = 15;
    bool dashboardToastNotificationsEnabled = true;
    bool dashboardCriticalSoundEnabled = false;

    bool recordingsIncludeOutput = true;
    bool recordingsMaskSensitiveInput = true;

    bool localAIEnabled = true;
    std::set<LocalAICommand> localAIEnabledCommands = allLocalAICommands();
    bool localAITrainingCaptureEnabled = false;
    bool onDeviceAIEnabled = true;

    // The cloud providers' mode, switches, models, key flags and routes are kept (and stored) by
    // AIProviderSettings alone.
    bool aiSensitiveModeEnabled = false;

    std::optional<Date> lastUpdateCheckAt;

    bool automaticBackupEnabled = true;
    int backupRetentionDays = 30;
    std::optional<Date> lastAutomaticBackupAt;

    // Trimmed, tilde-expanded, distinct, sorted.
    std::vector<std::string> importedSSHPrivateKeyPaths;

    // Reads every present key, clamped to its range; absent or unreadable keys keep the current value.
    // A stored biometric flag is rewritten as false on the way.
    void load(PreferencesStore& store);
    // Writes every scalar key from the current values.
    void save(PreferencesStore& store) const;

    friend bool operator==(const AppPreferences&, const AppPreferences&) = default;
};

}  // namespace kestrix
