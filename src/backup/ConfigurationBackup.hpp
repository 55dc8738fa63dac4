#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ai/LocalAIConfiguration.hpp"
#include "model/AppLanguage.hpp"
#include "model/DashboardAlertRule.hpp"
#include "model/Host.hpp"
#include "model/Macro.hpp"
#include "model/PortForwardRule.hpp"
#include "model/Snippet.hpp"
#include "platform/Date.hpp"
#include "ssh/core/NetworkProxyConfiguration.hpp"
#include "ssh/core/SSHTransportPreference.hpp"
#include "state/AppShortcuts.hpp"
#include "state/AppStateTypes.hpp"

namespace kestrix {

// The settings a full backup carries. The five optional ones may be missing in a file; a snapshot made by
// this program always has them.
struct ConfigurationBackupPreferences {
    double terminalFontSize = 0;
    double terminalLineHeightMultiplier = 0;
    std::int64_t terminalScrollbackLines = 0;
    std::optional<TerminalSemanticColorMode> terminalSemanticColorMode;
    std::int64_t sshOperationTimeoutSeconds = 0;
    std::int64_t sshKeepaliveIntervalSeconds = 0;
    bool sshAgentEnabled = false;
    std::int64_t sshAgentKeyLifetimeSeconds = 0;
    std::vector<std::string> importedSSHPrivateKeyPaths;
    bool sshAutoReconnectEnabled = false;
    std::int64_t sshAutoReconnectAttempts = 0;
    std::optional<SSHTransportPreference> sshTransportPreference;
    NetworkProxyKind networkProxyKind = NetworkProxyKind::none;
    std::string networkProxyHost;
    std::int64_t networkProxyPort = 0;
    bool networkProxyAuthenticationEnabled = false;
    std::string networkProxyUsername;
    bool tcpNoDelayEnabled = false;
    std::int64_t maximumConcurrentConnections = 0;
    std::int64_t appearanceAccentChoice = 0;
    bool uiAnimationsEnabled = false;
    std::optional<AppLanguage> appLanguage;
    std::optional<AppDateFormatPreference> dateFormatPreference;
    std::optional<AppTimeFormatPreference> timeFormatPreference;
    bool autoUpdateEnabled = false;
    bool betaUpdatesEnabled = false;
    bool releaseNotesEnabled = false;
    std::int64_t dashboardPollingIntervalSeconds = 0;
    bool dashboardToastNotificationsEnabled = false;
    bool dashboardCriticalSoundEnabled = false;
    bool recordingsIncludeOutput = false;
    bool recordingsMaskSensitiveInput = false;
    bool localAIEnabled = false;
    std::vector<LocalAICommand> localAIEnabledCommands;
    bool localAITrainingCaptureEnabled = false;
    std::vector<StoredShortcutDefinition> shortcutDefinitions;
    bool automaticBackupEnabled = false;
    std::int64_t backupRetentionDays = 0;

    friend bool operator==(const ConfigurationBackupPreferences&, const ConfigurationBackupPreferences&) = default;
};

// The sections of a backup; an absent one is left out of the file and left alone by a restore.
struct ConfigurationBackupPayload {
    std::optional<std::vector<Host>> hosts;
    std::optional<std::vector<HostFolder>> hostFolders;
    // Host identifier text → "terminal" or "rdp".
    std::optional<std::map<std::string, std::string>> preferredConsoleRoutes;
    std::optional<std::vector<Macro>> macros;
    std::optional<std::vector<Snippet>> snippets;
    std::optional<std::vector<PortForwardRule>> portForwardRules;
    std::optional<std::vector<DashboardAlertRule>> dashboardAlertRules;
    std::optional<ConfigurationBackupPreferences> preferences;

    friend bool operator==(const ConfigurationBackupPayload&, const ConfigurationBackupPayload&) = default;
};

// The whole backup document.
struct ConfigurationBackupEnvelope {
    static constexpr std::int64_t currentSchemaVersion = 1;

    std::int64_t schemaVersion = currentSchemaVersion;
    std::string appName = "Kestrix";
    Date createdAt;
    AppBackupScope scope = AppBackupScope::full;
    bool includesSecrets = false;
    ConfigurationBackupPayload payload;

    friend bool operator==(const ConfigurationBackupEnvelope&, const ConfigurationBackupEnvelope&) = default;
};

nlohmann::json toJSON(const ConfigurationBackupPreferences& preferences);
nlohmann::json toJSON(const ConfigurationBackupPayload& payload);
nlohmann::json toJSON(const ConfigurationBackupEnvelope& envelope);

// The file's text: indented, keys sorted, dates as ISO-8601 texts in UTC, "/" written as "\/".
std::string encodeConfigurationBackup(const ConfigurationBackupEnvelope& envelope);
// Strict reading of a whole document: a missing required key, a wrong type, an unknown enumeration value or
// a date that is not an internet date-time with whole seconds throws JSONDecodingError; unknown keys are
// ignored. The version and secrets checks are the importer's.
ConfigurationBackupEnvelope decodeConfigurationBackup(std::string_view text);

}  // namespace kestrix
