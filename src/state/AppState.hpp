#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <nlohmann/json_fwd.hpp>
#include <boost/signals2/signal.hpp>

#include "ai/AIProviderConfiguration.hpp"
#include "ai/LocalAIConfiguration.hpp"
#include "model/AppRoute.hpp"
#include "model/DashboardAlertRule.hpp"
#include "model/Host.hpp"
#include "model/LogRow.hpp"
#include "model/Macro.hpp"
#include "model/PortForwardRule.hpp"
#include "model/RDPConfiguration.hpp"
#include "model/SSHConnectionTestResult.hpp"
#include "model/Recording.hpp"
#include "model/SessionTab.hpp"
#include "model/Snippet.hpp"
#include "platform/FilePicker.hpp"
#include "platform/PreferencesStore.hpp"
#include "platform/ScreenLockNotifier.hpp"
#include "platform/SecretStore.hpp"
#include "rdp/RDPCertificateTrustStore.hpp"
#include "rdp/RDPCredentialStore.hpp"
#include "recording/RecordingLibrary.hpp"
#include "ssh/core/NetworkProxyConfiguration.hpp"
#include "ssh/core/SSHConnectionRequest.hpp"
#include "ssh/core/SSHConnectionState.hpp"
#include "ssh/core/SSHError.hpp"
#include "ssh/core/SSHHostKey.hpp"
#include "ssh/front/SSHConfigImporter.hpp"
#include "ssh/transport/NetworkProxyCredentialStore.hpp"
#include "state/AIProviderCredentialStore.hpp"
#include "session/AssistantRequestFlow.hpp"
#include "state/AIProviderSettings.hpp"
#include "state/AppShortcuts.hpp"
#include "state/AppStatePreferences.hpp"
#include "state/AppStateRDP.hpp"
#include "state/AppStateTypes.hpp"
#include "state/ApplicationLog.hpp"
#include "state/HostScopedObjectPool.hpp"
#include "state/ListOrders.hpp"
#include "state/LocalAITrainingCapture.hpp"
#include "state/Localization.hpp"
#include "state/NotificationCenter.hpp"
#include "state/StoreSaveFailures.hpp"
#include "state/StorageFolderLocations.hpp"
#include "state/UpdateCheckFlow.hpp"

namespace kestrix {

class AppState;
class LocalPortForwardRuntime;
class NetworkRuntime;
class NetworkProxyCredentialStoring;
class TerminalSessionViewModel;
class SSHCredentialStoring;
struct SSHSavedAuthPreference;

// Panels, sheets and layout switches of the window; runtime only.
struct AppStateViewFlags {
    bool isSidebarCollapsed = false;
    double sidebarWidth = 240.0;
    bool isCommandPaletteOpen = false;
    bool isNewConsoleOpen = false;
    std::optional<AppRoute> editingHostPreferredRoute;
    bool isAlertRulesOpen = false;
    std::optional<UUID> editingDashboardAlertRuleID;
    std::optional<UUID> preferredDashboardAlertRuleHostID;
    bool isReplayOpen = false;
    std::string replayTitle = "Session Replay";
    bool showToast = false;
    bool isRightPanelOpen = false;
    bool isHistoryPanelOpen = false;
    bool isRecordingOn = false;
    int splitLayout = 2;
    bool splitBroadcastEnabled = false;
    // The settings page (its raw value) the next settings screen opens on; taken by that screen.
    std::optional<std::string> requestedSettingsPage;

    friend bool operator==(const AppStateViewFlags&, const AppStateViewFlags&) = default;
};

// What start-up found it could not read of the stored data.
struct StoredDataDamage {
    // The damage of the store's file itself, when it had any.
    std::optional<PreferencesFileDamage::Kind> file;
    // The file as it was before anything was written, when it could be kept.
    std::optional<std::filesystem::path> copy;
    struct Collection {
        std::string key;
        // How many of its records were read, for a list; nothing when none could be.
        std::optional<std::size_t> kept;
        // The records that could not be read, and the names that could be read of them.
        std::size_t lost = 0;
        std::vector<std::string> lostNames;
        // The list is cut off: what followed the cut is lost, how much is not known.
        bool cutShort = false;
        friend bool operator==(const Collection&, const Collection&) = default;
    };
    std::vector<Collection> collections;
    // The keys of settings that could not be read (damaged, or ended by the cut) and are back at their defaults.
    std::vector<std::string> lostSettings;
    // The settings groups (their first name part: "terminal", "network", …) and list keys stored after the
    // place the file was cut: back at their defaults.
    std::vector<std::string> lostAfterCut;
    // Lines of the file whose key could not be read.
    std::size_t unreadableLines = 0;
    // The newest automatic backup when the damage was found: made before it, it holds what was lost.
    std::optional<std::filesystem::path> newestBackup;
    friend bool operator==(const StoredDataDamage&, const StoredDataDamage&) = default;
};

// One command sent from the split screen's command bar: the host's name, the text and the time as "HH:mm".
struct SplitCommandHistoryRow {
    std::string hostName;
    std::string command;
    std::string time;

    friend bool operator==(const SplitCommandHistoryRow&, const SplitCommandHistoryRow&) = default;
};

// Which published part of the state changed; screens re-read that part.
enum class AppStateField {
    preferences,
    viewFlags,
    networkProxyPassword,
    hosts,
    hostFolders,
    expandedHostFolderIDs,
    navigation,  // route, tabs, activeTabID, lastTerminalTabID, selectedHostID, editingHostID
    recordings,
    macros,
    snippets,
    forwards,  // the rules and their runtime snapshots
    splitHostIDs,
    dashboardAlertRules,
    dashboardToastAlerts,
    dashboardTelemetry,  // the telemetry table and the last refresh time
    dashboardActiveAlerts,
    configuredSSHKeys,
    sshConnectionStates,
    rdpSessionSnapshots,
    logs,
    shortcuts,
    storageFolders,
    aiProviders,
    localAITrainingStats,
    appUpdate,
    notifications,
    backupStatus,
    sshAgentStatus,
    trustedHostKeys,
    sshKeyManagerMessage,
    sshConfigImportSummary,
    history,  // the split screen's sent commands
    sshCredentialSave,  // a save of SSH credentials that ended after its call returned (sshCredentialSaveFailure says how)
};

// The secret a connect needs did not come from the secret store in time; says so in the window's language.
class SSHKeyringNotAnswering : public SSHError {
public:
    explicit SSHKeyringNotAnswering(std::string notice)
        : SSHError(SSHError::authenticationFailed(notice)), notice_(std::move(notice)) {}
    // The localised text alone, without the authentication failure's words around it.
    const std::string& notice() const { return notice_; }

protected:
    // A detail the tab shows in the window's language as it changes: the text's source form.
    SSHKeyringNotAnswering(std::string notice, std::string detail)
        : SSHError(SSHError::authenticationFailed(std::move(detail))), notice_(std::move(notice)) {}

private:
    std::string notice_;
};

// The secret a connect needs is in the keyring, but the keyring is locked: only the user can unlock it.
class SSHKeyringLocked : public SSHKeyringNotAnswering {
public:
    static constexpr const char* text = "Keyring-ul desktopului este blocat: parola SSH salvată nu poate fi citită până nu îl deblochezi.";
    explicit SSHKeyringLocked(std::string notice) : SSHKeyringNotAnswering(std::move(notice), text) {}
};

class Clipboard;
class FilePicker;
class SFTPSessionViewModel;
class SSHAgentCoordinator;
class SSHHostKeyStore;

// "host:port" of the host-key store split at its last colon; none without a host name or a decimal port.
std::optional<std::pair<std::string, std::int64_t>> splitHostKeyStoreKey(std::string_view key);
// The store's records as rows named after the first saved host with that address (any case) and port,
// in display order; records whose key does not split are left out.
std::vector<TrustedHostKeyEntry> trustedHostKeyEntries(const std::map<std::string, SSHHostKeyRecord>& records,
                                                       const std::vector<Host>& hosts, const ListOrders& orders);

// The ssh_config dialog: "Importă", hidden files shown, starting in ~/.ssh.
FilePickerRequest sshConfigFilePickerRequest();

// The normalised name, or it followed by " 2", " 3", … until its lower-case form is not among `usedLowercased`.
std::string uniqueFolderName(std::string_view name, const std::set<std::string>& usedLowercased);
// Stored folders put right: names normalised and unique in list order, then display order.
std::vector<HostFolder> normalizedHostFolders(std::vector<HostFolder> folders, const ListOrders& orders);

// Work of neighbouring components that the state calls at set points. An empty hook is skipped.
struct AppStateHooks {
    std::function<std::vector<Macro>()> defaultMacroCatalogue;
    std::function<std::vector<Snippet>()> defaultSnippetCatalogue;

    std::function<void(int accentIndex)> setThemeAccentIndex;
    std::function<void(bool enabled)> setThemeAnimationsEnabled;
    // Newest first, with the recording retention applied.
    std::function<void(AppState&)> applyRecordingRetention;


    // Background services, started only when the state is built with them on.
    // Probes the SSH agent in place of the built-in probe over `sshAgents`; may throw.
    std::function<boost::asio::awaitable<SSHAgentRuntimeStatus>()> probeSSHAgent;
    std::function<void(AppState&)> startDashboardRefreshLoop;
    // A dashboard alert's message in the language of `text` (a key's text, the key when unknown).
    std::function<std::string(const std::string& message, const std::function<std::string(std::string_view)>& text)>
        localizedDashboardAlertMessage;
    // Starts one dashboard refresh, which ends by calling AppState::dashboardRefreshFinished.
    std::function<void(AppState&)> startDashboardRefresh;
    // Writes a full backup into a new time-stamped file of the backup folder, records its time in
    // lastAutomaticBackupAt, saves the preferences and applies the retention; throws on failure.
    std::function<void(AppState&)> performAutomaticBackup;

    // Teardown, after the live recording captures were stored as cancelled: the dashboard refresh under way
    // cancelled.
    std::function<void()> cancelDashboardRefresh;

    // Toggles the full-screen mode of the application's key window; skipped when there is none.
    std::function<void()> toggleKeyWindowFullScreen;
};

// What the state is built with.
struct AppStateDependencies {
    std::shared_ptr<PreferencesStore> preferencesDefaults;
    boost::asio::any_io_executor mainExecutor;
    std::shared_ptr<SSHCredentialStoring> sshCredentialStore;
    std::shared_ptr<NetworkProxyCredentialStoring> networkProxyCredentialStore;
    // The recordings folder; the default one when none is given.
    std::optional<SessionRecordingStore> recordingStore;
    // The AI providers' API keys; an in-memory store when none is given.
    std::shared_ptr<SecretStore> secretStore;
    // Work that may wait (running a command-line tool); the main-thread executor when none is given.
    boost::asio::any_io_executor backgroundExecutor;
    // Watched for screen locks when background services are on.
    std::shared_ptr<ScreenLockNotifier> screenLockNotifier;
    // The localisation tables, one folder per language.
    std::filesystem::path localizationTablesFolder;
    // The folder of the training examples; the store's default when none is given.
    std::optional<std::filesystem::path> localAITrainingDirectory;
    std::filesystem::path defaultBackupDirectory;
    AIProviderSettings::Services aiProviderServices;
    // The update check. Without a client there is no update flow. The state fills in the executor, its
    // settings, the save and the log.
    UpdateCheckFlow::Configuration updates;
    // The application's default update channel is beta.
    bool defaultUpdateChannelIsBeta = false;
    // The desktop clipboard and the file dialog.
    std::shared_ptr<Clipboard> clipboard;
    std::shared_ptr<FilePicker> filePicker;
    // What the terminal sessions' assistant needs from outside (consent dialog, web session). Without it a
    // session's AI bar has no assistant. The state fills in the API keys, the clipboard and the save panel.
    std::shared_ptr<AssistantServices> assistant;
    // The coordinator whose temporary agent the agent status falls back on.
    std::shared_ptr<SSHAgentCoordinator> sshAgents;
    // The trusted server keys; listed and forgotten on the SSH settings page, and held by every SSH client
    // of the terminal sessions.
    std::shared_ptr<SSHHostKeyStore> hostKeyStore;
    // Runs the terminal sessions' connections; outlives the state. Without it (and the host-key store) no
    // terminal session is made.
    NetworkRuntime* network = nullptr;
    // Reports its events to the state (on the main-thread executor) and ends its sessions with the state.
    // The external client with its start-up delay when none is given (and there is a main-thread executor).
    std::shared_ptr<RDPTransporting> rdpTransport;
    // The RDP server certificates the user trusted; the list in the home folder when none is given. The
    // state's own transport checks against it.
    std::shared_ptr<RDPCertificateTrusting> rdpCertificateTrust;
    AppStateHooks hooks;
    // RDP passwords saved in the secret store.
    std::shared_ptr<RDPCredentialStoring> rdpCredentialStore;
};

// The one observable application state. Lives on the main thread; every change is announced through
// `changed` with the part that changed.
class AppState : public std::enable_shared_from_this<AppState> {
    struct ConstructionToken {
        explicit ConstructionToken() = default;
    };

public:
    static constexpr int accentPaletteCount = 6;

    // Loads everything stored, then, only when background services are on, starts the observers, timers and
    // tasks (they hold the state weakly, so they start once it is owned) unless `startServicesNow` leaves
    // that to startDeferredBackgroundServices.
    static std::shared_ptr<AppState> make(AppStateDependencies dependencies, bool backgroundServicesEnabled,
                                          bool startServicesNow = true);
    AppState(ConstructionToken, AppStateDependencies dependencies, bool backgroundServicesEnabled);
    ~AppState();
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    boost::signals2::signal<void(AppStateField)> changed;
    // A host's terminal tab was brought to the front: the keyboard goes to its terminal.
    boost::signals2::signal<void()> terminalFocusRequested;

    bool backgroundServicesEnabled() const { return backgroundServicesEnabled_; }
    bool backgroundServicesStarted() const { return backgroundServicesStarted_; }
    // Starts the background services of a state made with them on but not started; nothing otherwise.
    void startDeferredBackgroundServices();
    const boost::asio::any_io_executor& mainExecutor() const { return mainExecutor_; }
    // The desktop clipboard; null in a state built without one.
    const std::shared_ptr<Clipboard>& clipboard() const { return clipboard_; }
    // The modal file dialogs; null in a state built without them.
    const std::shared_ptr<FilePicker>& filePicker() const { return filePicker_; }
    PreferencesStore& preferencesDefaults() const { return *preferencesDefaults_; }

    // The application log.
    ApplicationLog& applicationLog() { return log_; }
    const std::vector<LogRow>& logs() const { return log_.logs(); }
    void appendLog(const AppLogEvent& event) { log_.appendLog(event); }

    // Components the state owns.
    AppShortcuts& appShortcuts() { return shortcuts_; }
    const std::vector<AppShortcutDefinition>& shortcutDefinitions() const { return shortcuts_.shortcutDefinitions(); }
    StorageFolderLocations& storageFolderLocations() { return storageFolders_; }
    const StorageFolderLocations& storageFolderLocations() const { return storageFolders_; }
    AIProviderCredentialStore& aiProviderCredentialStore() { return aiProviderCredentials_; }
    AIProviderSettings& aiProviderSettings() { return *aiProviderSettings_; }
    LocalAITrainingCapture& localAITrainingCapture() { return localAITraining_; }
    // None when the state was built without an update client. Its callbacks reach this state, so it is
    // lent, never shared.
    UpdateCheckFlow* updateCheckFlow() const { return updateCheckFlow_.get(); }
    NotificationCenter& notificationCenter() { return notifications_; }
    const Localization& localization() const { return localization_; }
    const ListOrders& listOrders() const { return listOrders_; }

    // Texts in the chosen interface language.
    std::string localizedText(std::string_view key) const;
    std::string localizedFormat(std::string_view key, const std::vector<LocalizedArgument>& arguments) const;
    // The form of `key` for `count` in the language's plural rules (Localization::localizedPlural).
    std::string localizedPlural(std::string_view key, std::int64_t count, const std::vector<LocalizedArgument>& arguments) const;

    // Purges the session secrets at every screen lock; once, over the notifier the state was built with.
    void observeScreenLock();
    bool observesScreenLock() const { return screenLockSecretPurgeObserver_.connected(); }
    // Forgets the in-memory copies of secrets; the secret store keeps the saved ones.
    void purgeSessionSecrets();

    // Settings.
    const AppPreferences& preferences() const { return preferences_; }
    const std::string& networkProxyPassword() const { return networkProxyPassword_; }
    // Why the last write or removal of the stored proxy password failed; none once one succeeds.
    const std::optional<std::string>& networkProxyCredentialFailure() const { return networkProxyCredentialFailure_; }
    // A settings page's direct assignment: applied, announced and saved when it changed anything.
    void updatePreferences(const std::function<void(AppPreferences&)>& change);
    void loadPreferences();
    void savePreferences();

    NetworkProxyConfiguration networkProxyConfiguration() const;
    LocalAIConfiguration localAIConfiguration() const;
    // The AI settings of this moment, with the tool paths of the latest detection.
    AIProviderConfiguration aiProviderConfiguration() const;
    std::optional<NetworkProxyCredentialIdentity> currentNetworkProxyCredentialIdentity() const;

    // Starts a task that rebuilds the trusted key list while the state lives; returns at once.
    void reloadTrustedHostKeys();
    const std::vector<TrustedHostKeyEntry>& trustedHostKeys() const { return trustedHostKeys_; }
    // SSH key manager: the keys of the saved hosts and the imported ones, in display order.
    std::vector<SSHConfiguredKeyEntry> refreshConfiguredSSHKeys();
    // refreshConfiguredSSHKeys into configuredSSHKeys.
    void updateConfiguredSSHKeys();
    // Adds an existing key file to the imported keys; the outcome is in sshKeyManagerMessage.
    bool importSSHPrivateKey(std::string_view path);
    // The key's public key line onto the clipboard.
    void copySSHPublicKey(const SSHConfiguredKeyEntry& entry);
    // The file dialog for a key; the chosen path with "~" for the home folder.
    std::optional<std::string> chooseSSHKeyFile(std::string_view currentPath);
    const std::string& sshKeyManagerMessage() const { return sshKeyManagerMessage_; }

    // ssh_config import: the file's hosts merged into the catalogue (temporary hosts never), then saved and
    // every request, key and trusted-key row rebuilt; the outcome line in lastSSHConfigImportSummary, in the
    // language chosen when it is read.
    std::optional<SSHConfigImporter::Summary> importSSHConfig(const std::filesystem::path& file);
    // The file dialog, then the import of the chosen file.
    void chooseAndImportSSHConfig();
    std::string lastSSHConfigImportSummary() const;

    // Forgets the row's key in the store, then reloads; a failed write keeps the key trusted and is logged.
    void removeTrustedHostKey(const TrustedHostKeyEntry& entry);

    // With the agent switched off the status is not checked, at once; otherwise a probe task publishes it.
    void refreshSSHAgentStatus();
    const SSHAgentRuntimeStatus& sshAgentStatus() const { return sshAgentStatus_; }
    // The agent's status line in the interface language.
    std::string sshAgentStatusText() const;
    void setSSHAgentStatus(SSHAgentRuntimeStatus status);

    // Extra vertical padding of a terminal row, in points: half the line height beyond the font size.
    double terminalLinePadding() const;

    // Setters: clamp, ignore an unchanged value, assign, save, then carry the change on.
    void setTerminalFontSize(double value);
    void setTerminalLineHeightMultiplier(double value);
    void setTerminalScrollbackLines(int value);
    void setTerminalSemanticColorMode(TerminalSemanticColorMode value);
    void setSSHOperationTimeoutSeconds(int value);
    void setSSHKeepaliveIntervalSeconds(int value);
    void setSSHAgentEnabled(bool value);
    void setSSHAgentKeyLifetimeSeconds(int value);
    void setSSHAutoReconnectAttempts(int value);
    void setSSHTransportPreference(SSHTransportPreference value);
    void setNetworkProxyKind(NetworkProxyKind value);
    void setNetworkProxyHost(const std::string& value);
    void setNetworkProxyPort(int value);
    void setNetworkProxyAuthenticationEnabled(bool value);
    void setNetworkProxyUsername(const std::string& value);
    void setNetworkProxyPassword(const std::string& value);
    void setMaximumConcurrentConnections(int value);
    void setAppearanceAccentChoice(int value);
    void setAppLanguage(AppLanguage value);
    void setDateFormatPreference(AppDateFormatPreference value);
    void setTimeFormat(AppTimeFormatPreference value);
    void setAutoUpdateEnabled(bool value);
    void setBetaUpdatesEnabled(bool value);
    void setDashboardToastNotificationsEnabled(bool value);
    void setLocalAICommandEnabled(LocalAICommand command, bool enabled);
    // Why the platform's on-device model cannot be used now; none when it can.
    std::optional<std::string> onDeviceModelUnavailableReason() const;
    // The adapter dataset through the save dialog (none without adapter examples, only a log entry).
    void exportLocalAIAdapterDataset();
    // Deletes the training examples at once; the outcome is logged.
    void clearLocalAITrainingData() { localAITraining_.clearLocalAITrainingDataset(); }
    // Cancels the dashboard refresh timer and starts a repeating one every polling interval, read now.
    void restartDashboardRefreshTimer();
    // What each tick does: starts a dashboard refresh unless one is still running.
    void dashboardRefreshTick();
    bool dashboardRefreshRunning() const { return dashboardRefreshRunning_; }
    // Whether the repeating dashboard refresh timer has been started.
    bool dashboardRefreshTimerRunning() const { return dashboardRefreshTimer_ != nullptr; }
    void dashboardRefreshFinished() { dashboardRefreshRunning_ = false; }
    // Cancels the backup timer and, while automatic backups are on, starts an hourly one that runs the
    // backup when it is due.
    void restartAutomaticBackupTimer();
    bool automaticBackupTimerRunning() const { return backupRefreshTimer_ != nullptr; }
    // At most one automatic backup per calendar day (local time); a failure is shown and logged and tried
    // again at the next firing.
    void runAutomaticBackupIfDue(Date now);
    const std::string& backupStatusMessage() const { return backupStatusMessage_; }
    // The backup page's status line, announced as backupStatus.
    void setBackupStatusMessage(std::string message, bool failure = false);
    // Whether the status line reports a failed import.
    bool backupStatusIsFailure() const { return backupStatusIsFailure_; }

    // Configuration restore: each step changes its live collection, stores it and carries the change on.
    // Hosts (temporary ones never), the folders they use and their console routes, merged by identifier or
    // replacing the catalogue. A host that leaves loses its tabs, sessions, forwards and connection work.
    // Returns the number of hosts taken.
    std::int64_t importBackupHosts(const std::vector<Host>& hosts, const std::vector<HostFolder>& folders,
                                   const std::optional<std::map<std::string, std::string>>& consoleRoutes,
                                   bool overwrite);
    // Sorted by display order, then names made unique in that order.
    std::vector<HostFolder> normalizeHostFolders(std::vector<HostFolder> folders) const;
    // Replaced in place by identifier, else appended (new folders open).
    void upsertHostFolders(const std::vector<HostFolder>& folders);
    void upsertHosts(const std::vector<Host>& hosts);
    // The terminal and rdp routes of known hosts among the file's "UUID" → route texts.
    static std::map<UUID, AppRoute> backupConsoleRoutes(const std::map<std::string, std::string>& routes,
                                                        const std::set<UUID>& knownHostIDs);
    // Replaced in place by identifier, else inserted at the front; or the whole list replaced. Then stored.
    void importBackupMacros(const std::vector<Macro>& macros, bool overwrite);
    void importBackupSnippets(const std::vector<Snippet>& snippets, bool overwrite);
    // Rules of known SSH hosts that pass the rule editor's checks (ports, addresses, no second listener on a
    // local endpoint); the others are left out. A rule listening beyond loopback arrives without auto-start
    // and without consent, and does not run until the user gives it in the editor. Merge changes no existing
    // rule: an identical one is kept, a different one under the same id arrives under a fresh id. Removed
    // rules stop; a running forward whose rule changed restarts under it, or stops when it lost its consent.
    std::int64_t importBackupPortForwardRules(const std::vector<PortForwardRule>& rules, bool overwrite);
    // Rules for every host or for a known host. Merge never replaces or shadows an existing rule: an
    // identical rule is kept, a different one under an existing id gets a fresh id, and a custom monitor
    // whose metric id an existing rule holds gets a fresh metric id.
    std::int64_t importBackupDashboardAlertRules(const std::vector<DashboardAlertRule>& rules, bool overwrite);
    void saveDashboardAlertRules();
    // The settings of a restore replace the current ones: the typed proxy password is forgotten, the theme,
    // requests, keys, agent status and backup timer follow.
    void applyRestoredPreferences(AppPreferences preferences, std::vector<AppShortcutDefinition> shortcuts);

    // True for the host with that identifier when it offers RDP.
    bool hostSupportsRDPPredicate(const UUID& hostID) const;

    const AppStateViewFlags& viewFlags() const { return viewFlags_; }
    // Applied and announced when it changed anything.
    void updateViewFlags(const std::function<void(AppStateViewFlags&)>& change);

    // Collections.
    const std::vector<Host>& hosts() const { return hosts_; }
    const std::vector<HostFolder>& hostFolders() const { return hostFolders_; }
    const std::set<UUID>& expandedHostFolderIDs() const { return expandedHostFolderIDs_; }
    const std::map<UUID, AppRoute>& preferredConsoleRoutesByHostID() const { return preferredConsoleRoutesByHostID_; }
    const std::vector<Recording>& recordings() const { return recordings_; }
    const std::vector<Macro>& macros() const { return macros_; }
    const std::vector<Snippet>& snippets() const { return snippets_; }
    // The macro and snippet lists changed in place and announced; each save writes its whole list.
    void updateMacros(const std::function<void(std::vector<Macro>&)>& change);
    void updateSnippets(const std::function<void(std::vector<Snippet>&)>& change);
    void saveMacros() { writeMacros(); }
    void saveSnippets();
    const std::vector<PortForwardRule>& forwards() const { return forwards_; }
    const std::map<UUID, PortForwardRuntimeSnapshot>& portForwardStatesByRuleID() const {
        return portForwardStatesByRuleID_;
    }
    const std::vector<std::optional<UUID>>& splitHostIDs() const { return splitHostIDs_; }
    const std::vector<DashboardAlertRule>& dashboardAlertRules() const { return dashboardAlertRules_; }
    // The alerts whose toasts show, newest first.
    const std::vector<DashboardAlertItem>& dashboardToastAlerts() const { return dashboardToastAlerts_; }
    const std::vector<SSHConfiguredKeyEntry>& configuredSSHKeys() const { return configuredSSHKeys_; }
    const std::map<UUID, RDPSessionSnapshot>& rdpSessionSnapshotsByHostID() const { return rdpSessionSnapshotsByHostID_; }
    // The secret-free request of every SSH host.
    const std::map<UUID, SSHConnectionRequest>& sshRequestsByHostID() const { return sshRequestsByHostID_; }
    const std::map<UUID, SSHConnectionState>& sshConnectionStatesByHostID() const {
        return sshConnectionStatesByHostID_;
    }
    void setDashboardToastAlerts(std::vector<DashboardAlertItem> alerts);
    // Closes the toast of one alert; the others stay.
    void dismissDashboardToastAlert(const std::string& alertID);

    // Dashboard monitoring. What the last finished refresh pass published: each changes once per pass.
    const std::map<UUID, DashboardHostTelemetry>& dashboardTelemetryByHostID() const {
        return dashboardTelemetryByHostID_;
    }
    const std::vector<DashboardAlertItem>& dashboardActiveAlerts() const { return dashboardActiveAlerts_; }
    const std::optional<Date>& dashboardLastRefreshAt() const { return dashboardLastRefreshAt_; }
    void setDashboardTelemetryByHostID(std::map<UUID, DashboardHostTelemetry> telemetry);
    void setDashboardActiveAlerts(std::vector<DashboardAlertItem> alerts);
    void setDashboardLastRefreshAt(Date date);
    // Starts a refresh pass unless one is running; a request while one runs is dropped.
    void startDashboardRefreshLoop() { dashboardRefreshTick(); }
    // Switches one rule on or off, saves the rules and starts a pass; an unknown identifier does nothing.
    void setDashboardAlertRule(const UUID& ruleID, bool enabled);
    // The editor's save or delete: the whole list replaced, saved and a pass started.
    void setDashboardAlertRules(std::vector<DashboardAlertRule> rules);
    // A configuration import: like setDashboardAlertRules, but a rule that carries a custom script or
    // asks for automatic remediation arrives switched off until the user has looked at it.
    void importDashboardAlertRules(std::vector<DashboardAlertRule> rules);
    // Rules that carry a script or restart services on their own arrive switched off.
    static void switchOffRulesThatRunCode(std::vector<DashboardAlertRule>& rules);
    // Opens the alert-rule editor on a rule (none: a new rule) with a host preselected for a new rule.
    void openAlertRuleEditor(std::optional<UUID> ruleID, std::optional<UUID> hostID);
    // The first rule with that identifier; none for no identifier.
    std::optional<DashboardAlertRule> dashboardAlertRule(const std::optional<UUID>& ruleID) const;
    // What one-shot SSH runs are made with; null in a state built without them.
    NetworkRuntime* networkRuntime() const { return network_; }
    const std::shared_ptr<SSHHostKeyStore>& sshHostKeyStore() const { return hostKeyStore_; }

    // Loaders and savers of the stored collections.
    std::vector<Host> loadHosts();
    std::vector<HostFolder> loadHostFolders();
    std::set<UUID> loadExpandedFolderIDs(const std::set<UUID>& validFolderIDs);
    // Returns whether any reference was cleared.
    bool clearMissingHostFolderReferences(bool save);
    std::map<UUID, AppRoute> loadPreferredConsoleRoutes(const std::set<UUID>& validHostIDs);
    void saveHosts();
    // Preferred console routes: the terminal or rdp route a host was last shown in.
    // Records a terminal or rdp route; writes the map only when it changed (never for a temporary host).
    void rememberPreferredConsoleRoute(AppRoute route, const UUID& hostID);
    // The terminal and rdp entries; the key is removed when there are none.
    void savePreferredConsoleRoutes();
    // The remembered route while the host still offers its kind, else rdp for a host that is RDP first or
    // only, else terminal.
    AppRoute preferredConsoleRoute(const Host& host) const;
    void loadRecordings();
    std::vector<Macro> loadMacros();
    std::vector<Snippet> loadSnippets();
    std::vector<PortForwardRule> loadPortForwardRules();
    void loadDashboardAlertRules();
    void syncRDPSessionSnapshots();

    // Host folders: kept in display order; every change is saved at once.
    std::optional<HostFolder> hostFolder(const std::optional<UUID>& folderID) const;
    // The identifier when a folder has it.
    std::optional<UUID> existingFolderID(const std::optional<UUID>& folderID) const;
    void setHostFolderExpanded(const UUID& folderID, bool expanded);
    // Drops identifiers of folders that are gone, then writes the set.
    void saveExpandedFolderIDs();
    // A new open folder with a unique, never blank name after the last one.
    HostFolder createHostFolder(std::string_view name);
    std::string uniqueHostFolderName(std::string_view name, const std::optional<UUID>& leftOut = std::nullopt) const;
    void saveHostFolders();
    void renameHostFolder(const UUID& folderID, std::string_view name);
    // The folder's hosts move to the top level.
    void deleteHostFolder(const UUID& folderID);
    // Into an existing folder (which opens) or, without one, to the top level; saves only what changed.
    void moveHostsToFolder(const std::set<UUID>& hostIDs, const std::optional<UUID>& folderID);

    // Derived SSH state. The rebuild makes every SSH host's request anew and sets the state of hosts without
    // a live session to idle; hosts with live sessions keep the state of their sessions.
    void rebuildSSHConnectionRequests();
    // Rebuilds the requests with the current settings, keeping each host's authentication unless asked to
    // resolve it anew, and hands them to the live sessions. Connection states stay.
    void refreshSSHConnectionRequests(bool resolveAuthenticationAnew);
    // Recomputes a host's state from the sessions of its terminal tabs.
    void refreshSSHConnectionState(const UUID& hostID);

    // Connection requests and their secrets. Stored requests never hold a password, passphrase or proxy
    // password; a request is made once per host and reused until its address, account, ProxyJump or an SSH
    // or network setting changes.
    static constexpr std::string_view defaultSSHKeyPath = "~/.ssh/id_ed25519";
    // None when the host offers no SSH.
    std::optional<SSHConnectionRequest> sshConnectionRequest(const Host& host);
    // A request with the current settings, the method without its secret and the terminal fields of `base`.
    SSHConnectionRequest makeSSHConnectionRequest(const SSHHost& host, const SSHAuthMethod& method,
                                                  const std::optional<SSHConnectionRequest>& base = std::nullopt) const;
    // The request with its SSH secret and proxy password filled in from memory or the secret stores; a
    // stored secret is used only for the kind (and key) the request asks for. Throws SSHError when one is
    // missing.
    SSHConnectionRequest resolvedSSHConnectionRequest(const SSHConnectionRequest& request,
                                                      const std::optional<UUID>& hostID);
    // The same without holding the main thread while the secret store is asked; a password the store does
    // not answer for in time ends it with SSHKeyringNotAnswering, one it holds locked with SSHKeyringLocked.
    boost::asio::awaitable<SSHConnectionRequest> awaitResolvedSSHConnectionRequest(SSHConnectionRequest request,
                                                                                   std::optional<UUID> hostID);
    // For sessions: resolves through the state, held weakly; throws once the state is gone.
    // A tab's session (given its session id) uses the credentials a form is trying on it instead.
    std::function<boost::asio::awaitable<SSHConnectionRequest>(SSHConnectionRequest)> sshConnectionRequestResolver(
        std::optional<UUID> hostID, std::optional<UUID> sessionID = std::nullopt);
    // The secret-free method a host's request starts with, from its saved preference.
    SSHAuthMethod resolvedAuthPreference(const SSHHost& host) const;
    // The private keys saved here for the request's jump hosts, offered to them.
    void addJumpHostIdentityFiles(SSHConnectionRequest& request) const;
    // What is known for the host, secrets included: typed for this run, stored, or its current request.
    std::optional<SSHAuthMethod> storedAuthMethod(const Host& host) const;
    // The host's last connect stopped because the keyring holding its password is locked.
    bool sshKeyringLocked(const UUID& hostID) const { return sshKeyringLockedHostIDs_.contains(hostID); }
    // The ways past a locked keyring, from the tab whose connect stopped at it: unlocking it (the desktop's
    // dialog, waited for as long as the user takes) and connecting again, or connecting this once with a
    // typed password, which is not saved.
    void unlockKeyringAndReconnect(const std::shared_ptr<TerminalSessionViewModel>& session);
    void connectOnceWithPassword(const std::shared_ptr<TerminalSessionViewModel>& session, const std::string& password);
    // While the unlock dialog waits for the user; announced as viewFlags.
    bool isUnlockingKeyring() const { return unlockingKeyring_; }
    // What the host's tabs say after a save of its credentials that ended after the form was gone and
    // kept nothing, until the user closes it or a later save keeps them; announced as sshCredentialSave.
    const std::string* sshCredentialsNotKeptNotice(const UUID& hostID) const {
        const auto found = sshCredentialsNotKeptByHostID_.find(hostID);
        return found == sshCredentialsNotKeptByHostID_.end() ? nullptr : &found->second;
    }
    void dismissSSHCredentialsNotKeptNotice(const UUID& hostID);
    // A form's method with its blank secret taken from what is stored; none when it cannot be used.
    std::optional<SSHAuthMethod> completedFormAuthMethod(const Host& host, const SSHAuthMethod& entered) const;
    // Methods with secrets of hosts opened without saving; in memory only, emptied at a screen lock.
    const std::map<UUID, SSHAuthMethod>& ephemeralSSHAuthMethodsByHostID() const {
        return ephemeralSSHAuthMethodsByHostID_;
    }
    // Holds a method for the host, or forgets it when none is given.
    void setEphemeralSSHAuthMethod(const UUID& hostID, std::optional<SSHAuthMethod> method);
    // A login the server refused is not tried again by the app itself: no probe uses the same credentials
    // (account, method, secret, key file as it is now) until they change or the user asks for the host.
    // The digest holds no secret; the description is the server's refusal as the connect reported it.
    static std::string sshLoginDigest(const SSHConnectionRequest& resolved);
    void noteRefusedSSHLogin(const UUID& hostID, std::string digest, std::string description);
    // The refusal's description when these credentials of the host were refused.
    std::optional<std::string> refusedSSHLogin(const UUID& hostID, const std::string& digest) const;
    // A connect of the user's to the host went through.
    void forgetRefusedSSHLogin(const UUID& hostID);
    // Points every SFTP browser of the host (kept under the host's id or under one of its tabs' SFTP session
    // ids) at the host and the request, each once.
    void updateSFTPSessionTargets(const Host& host, const SSHConnectionRequest& request) const;

    // RDP transport events. The handler may be called on any thread; it holds the state weakly.
    std::function<void(const RDPTransportEvent&)> rdpTransportEventHandler();
    void handleRDPTransportEvent(const RDPTransportEvent& event);
    // Changes an RDP host's snapshot (a placeholder when it has none); nothing for other hosts.
    void ensureRDPSessionSnapshot(const UUID& hostID, const std::function<void(RDPSessionSnapshot&)>& change);
    // The host's RDP tabs follow its snapshot's status.
    void applyRDPSnapshotToTabs(const UUID& hostID);
    // The running connection task of an RDP host, as its cancel action; replaces the previous one.
    void setRDPConnectionTask(const UUID& hostID, std::function<void()> cancel);
    bool hasRDPConnectionTask(const UUID& hostID) const { return rdpConnectionTasksByHostID_.contains(hostID); }

    // Terminal sessions of tabs, keyed by the tab's terminalSessionID.
    const std::map<UUID, std::shared_ptr<TerminalSessionViewModel>>& terminalSessionsByTabID() const {
        return terminalSessionsByTabID_;
    }
    // The tab's session: an existing one re-applied when its inputs changed, else a new idle one. None for a
    // host without SSH or a request, a tab without terminalSessionID, or a state without a network runtime.
    std::shared_ptr<TerminalSessionViewModel> makeTerminalSession(const SessionTab& tab, const Host& host);
    // Gives the assistant services the state's API keys, clipboard and save panel where the app left them open.
    void completeAssistantServices();
    // The session of the host's active terminal tab, else of its first terminal tab.
    std::shared_ptr<TerminalSessionViewModel> ensureTerminalSession(const Host& host);
    // The session of the active tab when it is a terminal tab of an SSH host; the screen asks on every draw.
    std::shared_ptr<TerminalSessionViewModel> activeTerminalSessionModel();
    // What the terminal screen's AI composer held when the screen was last shown: open or closed and the typed
    // text, so another screen and back finds it as the user left it. Emptied when local AI goes off.
    struct AIComposerDraft {
        bool isOpen = false;
        std::string text;
        friend bool operator==(const AIComposerDraft&, const AIComposerDraft&) = default;
    };
    const AIComposerDraft& aiComposerDraft() const { return aiComposerDraft_; }
    void setAIComposerDraft(AIComposerDraft draft) { aiComposerDraft_ = std::move(draft); }
    // The host, the request and the scrollback and reconnection settings handed to the live sessions of the
    // host's terminal tabs, without reconnecting them; nothing is created.
    void reconfigureTerminalSessions(const Host& host, const SSHConnectionRequest& request);

    // Look-ups.
    std::optional<Host> hostByID(const std::optional<UUID>& hostID) const;
    std::optional<Host> hostMatchingID(const std::optional<UUID>& hostID) const { return hostByID(hostID); }
    std::optional<Host> selectedHost() const { return hostMatchingID(selectedHostID_); }
    std::optional<Host> editingHost() const { return hostMatchingID(editingHostID_); }

    // Navigation.
    AppRoute route() const { return route_; }
    const std::vector<SessionTab>& tabs() const { return tabs_; }
    const std::optional<UUID>& activeTabID() const { return activeTabID_; }
    const std::optional<UUID>& lastTerminalTabID() const { return lastTerminalTabID_; }
    const std::optional<UUID>& selectedHostID() const { return selectedHostID_; }
    const std::optional<UUID>& editingHostID() const { return editingHostID_; }
    void navigate(AppRoute route, std::optional<UUID> hostID = std::nullopt);
    void syncActiveTabWithRoute();
    // The route written directly (the shell's route binding), then the active tab realigned.
    void setRoute(AppRoute route);
    void setSelectedHostID(std::optional<UUID> hostID);
    void setEditingHostID(std::optional<UUID> hostID);

    // Tabs and routes. Unknown identifiers end an operation without effect.
    // The host the route should show: the given one, the active tab's, the selected one, else the first
    // host offering the route's kind; each only when it can open the route.
    std::optional<Host> hostForRoute(AppRoute route, const std::optional<UUID>& hostID) const;
    // terminal, sftp and portForward need SSH, rdp needs RDP; any other route takes any host.
    static bool canOpenHost(const Host& host, AppRoute route);
    SessionTab::State tabState(const UUID& hostID, AppRoute route) const;
    SessionTab::State sshTabState(const UUID& hostID) const;
    static SessionTab::State sessionTabState(const SSHConnectionState& state);
    // A terminal tab's state is its own session's.
    SessionTab::State terminalTabState(const SessionTab& tab) const;
    static bool tabMatchesHostAndRoute(const SessionTab& tab, const UUID& hostID, AppRoute route);
    static std::string sessionTabTitle(AppRoute route, const Host* host);
    // Selects the host's first tab of its console route (made when missing); the log entry on request.
    void openHost(const Host& host, AppRoute route, bool writeLog);
    // Like openHost, always with a new tab.
    void openAdditionalTab(const Host& host, AppRoute route, bool writeLog);
    // The host's first tab of the route, made and appended when missing; not selected.
    SessionTab openRouteTab(AppRoute route, const Host& host);
    // The route's tab without a host, made when missing (home first, others last); not selected.
    SessionTab routeTab(AppRoute route);
    // A copy with new identifiers (and new session keys where the source has them), selected.
    void duplicateTab(const UUID& tabID);
    // The tab becomes active and gives the route; a host tab selects its host, records its console route
    // and starts its connection.
    void selectTab(UUID tabID);
    // Removes the tab and ends what it held: its terminal and SFTP sessions, the host's RDP connection with
    // its last RDP tab, the split panes with the split tab. Then the left neighbour of an active tab, or a new
    // home tab, is selected.
    void closeTab(const UUID& tabID);
    // Empties the split panes (at least three slots stay) and disconnects their sessions.
    void releaseSplitSessions();
    // Titles and console states of the host's tabs after the host changed.
    void refreshSessionTabs(const Host& host);
    void focusTerminal();
    void openNewConsole() { showNewConsole(true); }
    // The empty form with the route's connection type chosen (rdp: RDP, others: SSH).
    void openNewConsole(AppRoute route);
    // The New Console form for a new host.
    void showNewConsole(bool open);
    void editHostInNewConsole(const UUID& hostID, std::optional<AppRoute> preferredRoute);
    // Hands the folder's SSH hosts to the multi-exec screen; nothing without one.
    void runMultiExecOnFolder(const HostFolder& folder);
    const std::set<UUID>& pendingMultiExecHostIDs() const { return pendingMultiExecHostIDs_; }
    // The handed-over hosts, cleared so that they apply once.
    std::set<UUID> takePendingMultiExecHostIDs() { return std::exchange(pendingMultiExecHostIDs_, {}); }
    // A command handed to the multi-exec screen, which takes it when it attaches.
    const std::optional<std::string>& pendingMultiExecCommand() const { return pendingMultiExecCommand_; }
    void setPendingMultiExecCommand(std::optional<std::string> command) { pendingMultiExecCommand_ = std::move(command); }
    void showCommandHistory();
    // The host and terminal session of a host tab, for sending a snippet.
    std::optional<std::pair<Host, std::shared_ptr<TerminalSessionViewModel>>> terminalSessionTarget(const UUID& tabID);

    // Notification items; the computed list and the seen and cleared identifiers are notificationCenter()'s.
    // The update notice while release notes are on.
    std::optional<AppNotificationItem> updateNotificationItem() const;
    // A host's alert text as a notice opening its console route.
    std::optional<AppNotificationItem> hostWarningNotificationItems(const Host& host) const;
    // A host's live connection: RDP for a host offering RDP, else SSH.
    std::optional<AppNotificationItem> activeConnectionNotificationItems(const Host& host) const;
    // The reason of a host whose aggregated SSH state is failed.
    std::optional<AppNotificationItem> failedConnectionNotificationItems(const Host& host) const;
    // What start-up could not read of the stored data, where the copy of it is and that the automatic
    // backups can restore it; opens the settings.
    std::optional<AppNotificationItem> storedDataNotificationItem() const;
    // Each recording whose write failed, with the reason; opens the recordings.
    std::vector<AppNotificationItem> recordingSaveFailureNotificationItems() const;
    const std::optional<StoredDataDamage>& storedDataDamage() const { return storedDataDamage_; }
    // The date relative to now in the application language.
    std::string relativeTimeText(const Date& date) const;

    // Port-forward rules and the runtimes that serve them.
    // The rule's entry in portForwardStatesByRuleID, else the inactive default.
    PortForwardRuntimeSnapshot portForwardRuntimeSnapshot(const UUID& ruleID) const;
    // The rules in display order; with a status, only the rules whose snapshot has exactly that status.
    std::vector<PortForwardRule> filteredPortForwardRules(std::optional<PortForwardStatus> status) const;
    // The rule editor's save: validated, named, stored in place (or appended), persisted and logged; a held
    // runtime takes the new settings and a running forward restarts under them. None when nothing was saved.
    std::optional<UUID> savePortForwardRule(const std::optional<UUID>& editingRuleID, const UUID& hostID,
                                            std::string_view name, std::string_view localAddress,
                                            std::int64_t localPort, std::string_view remoteAddress,
                                            std::int64_t remotePort, bool autoStart, bool allowExternalConnections);
    // Whether a local rule at the address and port would listen where one of `rules` other than `skipping`
    // already does (a blank address counts as 127.0.0.1, a wildcard meets every address).
    static bool portForwardEndpointTaken(const std::vector<PortForwardRule>& rules, const std::optional<UUID>& skipping,
                                         std::string_view localAddress, std::int64_t localPort);
    // Whether the user consented, this run, to the rule listening beyond loopback.
    bool hasPortForwardExternalConsent(const UUID& ruleID) const { return portForwardExternalConsentRuleIDs_.contains(ruleID); }
    // Stops the forward, then forgets the rule and its state.
    void deletePortForwardRule(const UUID& ruleID);
    // The rule's local endpoint onto the clipboard.
    void copyPortForwardLocalEndpoint(const UUID& ruleID);
    std::optional<Date> portForwardRuleCreatedAt(const UUID& ruleID) const;
    void savePortForwardRules();
    // A runtime for the rule with the state's handlers; nothing is started. None without a network runtime
    // or a host-key store.
    std::shared_ptr<LocalPortForwardRuntime> makePortForwardRuntime(const PortForwardRule& rule, const Host& host,
                                                                    const SSHConnectionRequest& request);
    // Starts a local rule on its held runtime, or on a new one; returns before the forward is up.
    void startPortForward(const UUID& ruleID);
    // A held runtime is stopped and replaced by a new one; without one, a plain start.
    void restartPortForward(const UUID& ruleID);
    // Forgets the rule's runtime and stops it; without one the rule shows the inactive default.
    void stopPortForward(const UUID& ruleID);
    void stopPortForwardsOfHost(const UUID& hostID);
    // Hands the rule, the host's request and name to the rule's held runtime; its listener keeps running.
    void updatePortForwardRuntime(const PortForwardRule& rule, const Host& host);
    void updatePortForwardRuntimesOfHost(const Host& host, const SSHConnectionRequest& request);
    // Starts the host's auto-start rules that are inactive or failed; called when its SSH state connects.
    void autoStartPortForwards(const UUID& hostID);
    // The request with secrets a forward connects with: the current request of the rule's current host
    // (the host given at creation when the rule is gone). Throws SSHError when there is none.
    static boost::asio::awaitable<SSHConnectionRequest> resolveForRule(std::weak_ptr<AppState> weak, UUID ruleID,
                                                                       UUID boundHostID);
    // Every held runtime's snapshot read anew; every other rule ends with an entry.
    void refreshPortForwardStates();
    const std::map<UUID, std::shared_ptr<LocalPortForwardRuntime>>& portForwardRuntimesByRuleID() const {
        return portForwardRuntimesByRuleID_;
    }

    // RDP identity, session control and options; all do nothing for a host that offers no RDP.
    // The keychain identity of the host's RDP password: address, user and domain trimmed and lower-cased;
    // an override stands for the host's value. None without RDP, or with a blank address or user.
    std::optional<RDPCredentialIdentity> rdpCredentialIdentity(const Host& host,
                                                               const std::optional<std::string>& address = std::nullopt,
                                                               std::optional<std::int64_t> port = std::nullopt,
                                                               const std::optional<std::string>& user = std::nullopt,
                                                               const std::optional<std::string>& domain = std::nullopt) const;
    // The snapshot's status, disconnected without one; none for a host without RDP.
    std::optional<RDPConnectionStatus> rdpStatus(const Host& host) const;
    // The password held for this run, else the saved one (then held); none when blank or unknown. A store
    // that may stall is not asked here, only its memory.
    std::optional<std::string> rdpSessionPassword(const Host& host);
    // Holds the trimmed password for this run and, when asked, saves it; a blank one changes nothing.
    void saveRDPPassword(const std::optional<std::string>& password, const Host& host, bool persist);
    void connectRDP(const Host& host, const std::optional<std::string>& password, bool persist);
    // After a connect's answer: a held typed password is stored once it logged in, and forgotten when
    // the server rejected it, so the stored one is the host's again.
    void settlePendingRDPPassword(const UUID& hostID, RDPConnectionStatus status);
    void reconnectRDP(const Host& host);
    void disconnectRDP(const Host& host, RDPConnectionStatus status, bool writeLog);
    // Starts the host's connection task, replacing the previous one; only the latest applies its outcome.
    void startRDPTransport(const Host& host, bool reconnect);
    void applyRDPConnectionOutcome(const RDPTransportConnectionOutcome& outcome, const UUID& hostID, bool reconnect);
    // Connects a host whose password is known and which is not connected or connecting.
    void beginRDPConnectionIfNeeded(const Host& host);
    // Option setters: the saved host's configuration changes and the host list is saved; the next connect uses it.
    void setRDPResolution(RDPResolutionPreset resolution, const UUID& hostID);
    void setRDPScaleMode(RDPScaleMode scaleMode, const UUID& hostID);
    void setRDPQuality(RDPQualityPreset quality, const UUID& hostID);
    void setRDPClipboardEnabled(bool enabled, const UUID& hostID);
    void setRDPAudioRedirectEnabled(bool enabled, const UUID& hostID);
    void toggleRDPFullscreen(const Host& host);
    // The transport's answer lands in the snapshot's message and the log.
    void captureRDPScreenshot(const Host& host);
    void sendRDPSpecialKey(RDPSpecialKey key, const Host& host);
    void applyRDPScreenshotResult(const Host& host, bool success, const std::string& message);
    void applyRDPSpecialKeyResult(const Host& host, RDPSpecialKey key, bool success, const std::string& message);
    // Forgets the RDP passwords held in memory (per host and the credential store's cache); saved ones stay.
    void purgeRDPSecrets();
    // The server certificate the host's last connect stopped at: a new one waits for the user's decision; a
    // changed one (with the fingerprint trusted before) was refused.
    std::optional<RDPCertificateTrustRequest> rdpCertificateDecision(const UUID& hostID) const;
    // Trusts the new certificate shown for the host and connects again; false when there is none, it is a
    // changed one, or the trust list cannot be written (said in the snapshot and the log).
    bool trustRDPCertificateAndConnect(const UUID& hostID);
    // Leaves the shown certificate untrusted; the host stays unconnected.
    void refuseRDPCertificate(const UUID& hostID);
    // Forgets the certificate trusted before a changed one, so the next connect shows the new one for a decision.
    void forgetRDPCertificate(const UUID& hostID);

    // SFTP browser sessions and recording capture of terminal sessions.
    // The browser sessions by session key (a tab's sftpSessionID, else the host's id); never removed here.
    const std::map<UUID, std::shared_ptr<SFTPSessionViewModel>>& sftpSessionsBySessionID() const {
        return sftpSessionsBySessionID_;
    }
    // The session under the key, given the host and its current request; made (not connected) on first use.
    // None for a host without SSH or a request, or a state without a network runtime and host-key store.
    std::shared_ptr<SFTPSessionViewModel> openSFTPSession(const Host& host, std::optional<UUID> sessionID = std::nullopt);
    // One event of a terminal session: opens the source's capture while recording is on, records the event,
    // lists the running recording and stores it when the session closed.
    void recordTerminalSessionEvent(const TerminalSessionRecordingEvent& event, const RecordingSourceKey& key,
                                    const Host& host);
    // The capture in progress for the source, if any.
    const ActiveRecordingCapture* activeRecordingCapture(const RecordingSourceKey& key) const {
        return recordingLibrary_.capture(key);
    }
    std::size_t activeRecordingCaptureCount() const { return recordingLibrary_.activeCaptureCount(); }
    // A recording capture runs for this tab session.
    bool isRecordingTerminalSession(const TerminalSessionViewModel& session) const;
    // Finishes the source's capture and stores it; nothing when it has none.
    void saveRecordingCapture(const RecordingSourceKey& key, std::optional<RecordingStatus> status, Date end);
    const SessionRecordingStore& recordingStore() const { return recordingLibrary_.store(); }
    // Why a listed recording's file cannot be replayed; nothing for one that reads.
    std::optional<RecordingFileProblem> recordingFileProblem(const UUID& id) const { return recordingLibrary_.fileProblem(id); }
    // Why a finished recording is not stored, in the interface language; nothing once it is stored.
    std::optional<std::string> recordingSaveFailureReason(const UUID& id) const;

    // Host forms: consoles from the connection form, host edits and deletion, the SSH connection test.
    // The first host offering `kind` at that address (any case) with that port and user name (any case), and
    // with that jump host when one is given; none for a blank address.
    std::optional<std::size_t> existingHostIndex(std::string_view hostName, std::int64_t port, std::string_view userName,
                                                 Host::Kind kind,
                                                 const std::optional<std::string>& jumpHost = std::nullopt) const;
    // Opens the matching host (its name, address, port and user kept; renamed only by a given display name)
    // or adds one, and opens its terminal tab. Credentials that differ from the ones the host (or its account)
    // logs in with are tried on a tab of their own and kept only once they logged in; others are stored at
    // once (the secret store when saved, memory otherwise). `alongsideSaved` adds a host even when one matches.
    // A given jump host matches only a host with that jump host; a matched host's own is never replaced.
    Host openSSHConsole(std::string_view hostName, std::int64_t port, std::string_view userName, const SSHAuthMethod& method,
                        const std::optional<std::string>& displayName, bool saveHost,
                        const std::optional<std::vector<Host::Capability>>& capabilities = std::nullopt,
                        const std::optional<UUID>& folderID = std::nullopt, bool assignFolder = false,
                        const std::optional<std::string>& proxyJump = std::nullopt, bool alongsideSaved = false);
    Host openRDPConsole(std::string_view hostName, std::int64_t port, std::string_view userName,
                        const std::optional<std::string>& displayName, const RDPConfiguration& configuration,
                        bool saveHost, const std::optional<UUID>& folderID = std::nullopt, bool assignFolder = false,
                        bool alongsideSaved = false);
    void applyConsoleCredentials(const Host& host, const SSHAuthMethod& method, bool persist);
    // Why the last credentials the connection form saved were not kept (then held for this run only); none
    // when they were.
    const std::optional<std::string>& sshCredentialSaveFailure() const { return sshCredentialSaveFailure_; }
    // A save of SSH credentials still waits for the secret store.
    bool sshCredentialSavePending() const { return sshCredentialSavesPending_ > 0; }
    // Saves that did not reach their files, one a file: what they held and why. What they held stays in
    // memory, and the store's next save writes it.
    struct StoreSaveFailureNotice {
        std::vector<StoredData> unsaved;
        StoreWriteFailure failure;

        friend bool operator==(const StoreSaveFailureNotice&, const StoreSaveFailureNotice&) = default;
    };
    std::vector<StoreSaveFailureNotice> storeSaveFailures() const;
    // What the window says of a failed save, in its language.
    std::string storeSaveFailureText(const StoreSaveFailureNotice& notice) const;
    // Why the host list is not in its file, in the window's language; none when it is.
    std::optional<std::string> hostListSaveFailureText() const;
    // Why the data is not in its file, in the window's language, for the screen that saved it; none when it is.
    std::optional<std::string> saveFailureText(StoredData data) const { return saveFailureText({data}); }
    // The same for what of `data` is not in its file, named in that order.
    std::optional<std::string> saveFailureText(std::initializer_list<StoredData> data) const;
    // What is held in memory only, its write having failed, a line a failed file or recording in the window's
    // language: what it holds and why it was not written. Empty when everything is written.
    std::vector<std::string> unsavedChanges() const;
    // Writes again what failed saves left in memory, recordings included.
    void retryFailedSaves();
    // The edit form of an SSH host; none when no host has the identifier. A given jump host replaces the
    // host's (a blank one clears it); none keeps it.
    std::optional<Host> saveSSHCredentials(const UUID& hostID, std::string_view displayName, std::string_view address,
                                           std::int64_t port, std::string_view userName,
                                           const std::optional<SSHAuthMethod>& method,
                                           const std::optional<std::vector<Host::Capability>>& capabilities,
                                           const std::optional<UUID>& folderID, bool assignFolder,
                                           const std::optional<std::string>& jumpHost = std::nullopt);
    std::optional<TrustedHostKeyEntry> trustedHostKey(std::string_view hostName, std::int64_t port) const;
    // Removes the host and what hangs on it; its stored account stays while another host uses it.
    void deleteHost(const Host& host);
    void forgetImportedSSHKey(const SSHConfiguredKeyEntry& entry);
    // One real connection with the typed values that trusts no key and saves nothing; never throws. A given
    // timeout replaces the setting's for this run.
    boost::asio::awaitable<SSHConnectionTestResult> testSSHConnection(
        std::string hostName, std::int64_t port, std::string userName, SSHAuthMethod method,
        std::optional<std::string> proxyJump, std::optional<int> operationTimeoutSeconds = std::nullopt);

    // SSH connect road, host-scoped sessions, split panes and broadcast input.
    // Starts the host's terminal session (the tab's one when a tab id is given) unless it is connected or
    // connecting already.
    void beginSSHConnectionIfNeeded(const Host& host, std::optional<UUID> tabID = std::nullopt);
    // What a tab session reports on every state change: tab state, log, host aggregate, trusted keys.
    void handleTerminalConnectionStateChange(const SSHConnectionState& state, const SessionTab& tab, const Host& host);
    void handleTerminalSessionStateChange(const UUID& tabID, const UUID& hostID, const SSHConnectionState& state);
    void logTerminalSessionStateChange(const UUID& hostID, const SSHConnectionState& state);
    // A session of the host kept for one feature outside the tabs; made on demand when asked to. None for a
    // host without SSH or a request, or (without creating) when nothing is kept.
    std::shared_ptr<TerminalSessionViewModel> hostScopedTerminalSession(const Host& host,
                                                                        HostScopedSessionPurpose purpose,
                                                                        bool createIfMissing);
    HostScopedObjectPool<TerminalSessionViewModel>& hostScopedTerminalSessions() { return hostScopedTerminalSessions_; }
    // A run's use of the session kept for it (macro or multi-exec), held while the run needs it. A kept session
    // that no run uses only waits for the next run: it gives its connection back as soon as another connect
    // waits for one, and a connect it still waits with ends with its last use.
    [[nodiscard]] std::shared_ptr<void> useHostScopedTerminalSession(const UUID& hostID, HostScopedSessionPurpose purpose);
    bool isHostScopedTerminalSessionInUse(const UUID& hostID, HostScopedSessionPurpose purpose) const;
    // Disconnects and forgets every kept macro and multi-exec session no run uses.
    void releaseUnusedHostScopedTerminalSessions();
    // The hosts of the visible panes in slot order, each once.
    std::vector<UUID> visibleSplitHostIDs() const;
    // Puts the host into the slot (taking it out of any other) or empties the slot; out-of-range slots are
    // ignored. The previous occupant's session goes when it sits in no slot any more.
    void assignSplitHost(std::optional<UUID> hostID, int slot);
    // Closes a visible pane: later panes move forward and the layout shrinks, or the only pane is emptied.
    void removeSplitPane(int slot);
    // Takes the host's split session out of the pool and disconnects it, unless the host still has a slot.
    void releaseSplitSessionIfUnused(const std::optional<UUID>& hostID);
    // The focused host when it is among `ids`, else the first of them.
    static std::vector<UUID> splitCommandTargets(const std::optional<UUID>& focusedHostID, const std::vector<UUID>& ids);
    // Sends the trimmed command to every visible pane, or with broadcast off to the focused one only. A pane
    // whose shell still runs a command gets it once that command has ended, in the order sent.
    void broadcastSplitCommand(std::string_view command, bool broadcast, const std::optional<UUID>& focusedHostID);
    // Newest first, at most 100; commands that show a secret are never kept.
    const std::vector<SplitCommandHistoryRow>& history() const { return history_; }

    // Sidebar: hands the listed SSH hosts of the folder to the multi-exec screen; nothing without one.
    void runMultiExecOnFolderHosts(const HostFolder& folder, const std::set<UUID>& shownHostIDs);
    // The window's shell: the dashboard toast, closing its overlays and the title bar's version text.
    // Shows the toast when toast notifications are on and hides it `dashboardToastDuration` after the last flash.
    void flashDashboardToast();
    void dismissDashboardToast();
    std::chrono::steady_clock::duration dashboardToastDuration = std::chrono::seconds(6);
    void closeAlertRulesEditor();
    void closeReplay();
    // Closes the notification drop-down without marking anything seen.
    void closeNotificationDropDown();
    // The version label the shell shows: the build's version text, preceded by "App Store " for that
    // distribution or else by "Beta " while beta updates are on.
    std::string appVersionDisplayText() const;

    // The connection sheet: what it reads of the stores, its RDP test and its RDP edit.
    // The account's saved authentication choice; none for a host without SSH or without a choice.
    std::optional<SSHSavedAuthPreference> savedSSHAuthPreference(const Host& host) const;
    // The transport's reachability test; a port outside 1…65535 is refused before any probe.
    boost::asio::awaitable<RDPConnectionTestResult> testRDPConnection(std::string hostName, std::int64_t port,
                                                                      std::string userName, RDPSecurityMode securityMode);
    // The sheet's save of an edited RDP host: updated in place, its password moved to the new identity or
    // forgotten with the old one, its tab opened and connected when a password is typed or known. None when
    // no host has the identifier.
    std::optional<Host> saveRDPHostEdit(const UUID& hostID, std::string_view displayName, std::string_view address,
                                        std::int64_t port, std::string_view userName,
                                        const RDPConfiguration& configuration, const std::optional<UUID>& folderID,
                                        const std::string& password, bool saveHost);
    // Home screen: a quick connect that carries a jump host.
    // The typed jump host (normalised), else the one of the saved SSH host with that address, port and user.
    std::optional<std::string> quickConnectJumpHost(std::string_view hostName, std::int64_t port,
                                                    std::string_view userName, std::string_view typedJumpHost) const;
    // openSSHConsole whose host carries the jump host from its first connect; a typed one that differs from
    // the saved host's makes a host of its own, a blank one opens the saved host as it is.
    Host openSSHConsoleWithJumpHost(std::string_view hostName, std::int64_t port, std::string_view userName,
                                    const SSHAuthMethod& method, bool saveHost, std::string_view typedJumpHost);

    // Recordings screen and replay sheet.
    // The recording the replay sheet shows and its payload; none while no replay is open.
    const std::optional<Recording>& replayRecording() const { return replayRecording_; }
    const std::optional<RecordingPayload>& replayPayload() const { return replayPayload_; }
    // Flips capture; switching it off first stores every capture in progress as cancelled.
    void setRecordingCaptureEnabled();
    // The folder dialog ("Alege", starting in the current recordings folder), then setRecordingsFolder.
    void chooseRecordingsFolder();
    // The folder becomes the recordings folder (path and reference stored; a folder that cannot be used
    // keeps its path only and the failure is logged); the list is read again from it.
    void setRecordingsFolder(const std::filesystem::path& folder);
    // Back to the default folder: both stored keys removed, the list read again.
    void resetRecordingsFolder();
    // Reads the recording's payload and opens the replay sheet; logs "Replay load failed" instead.
    void openReplay(const Recording& recording);
    // What the export's save panel opens with.
    struct RecordingExportPanel {
        std::string proposedFileName;
        std::filesystem::path startingFolder;
        bool canCreateFolders = true;
        friend bool operator==(const RecordingExportPanel&, const RecordingExportPanel&) = default;
    };
    using RecordingExportSavePanel = std::function<std::optional<std::filesystem::path>(const RecordingExportPanel&)>;
    // Asks for a file, then writes the text transcript (".txt") or the JSON envelope, readable by the user only.
    void exportRecording(const Recording& recording, const RecordingExportSavePanel& savePanel);
    // Deletes the payload and the index entry and closes a replay showing it; nothing for a running capture.
    void deleteRecording(const Recording& recording);
    // The export's file-name stem: runs outside [A-Za-z0-9._-] become "-", ends trimmed, lower-cased.
    static std::string recordingExportBaseName(std::string_view title);
    static std::string recordingExportTranscript(const Recording& recording, const RecordingPayload& payload);
    // A decimal file size: "Zero KB", "1 byte", "999 bytes", "2 KB", "1.2 MB", "1.23 GB"; below 0 as 0.
    static std::string recordingSizeText(std::int64_t bytes);
    // The recording's duration, else its end minus its start, else 0, as a clock text.
    static std::string recordingDurationText(const Recording& recording);

private:
    std::optional<Recording> replayRecording_;
    std::optional<RecordingPayload> replayPayload_;

    // One restartable timer hides the toast; a wait completing for an older flash leaves it shown.
    std::shared_ptr<boost::asio::steady_timer> dashboardToastTimer_;
    std::uint64_t dashboardToastGeneration_ = 0;

    void runStartup();
    void startBackgroundServices();
    void installRDPTransportEventHandler();
    // Replaces the timer in `slot` by one that calls `tick` every period while the state lives.
    void startRepeatingTimer(std::shared_ptr<boost::asio::steady_timer> AppState::*slot, std::chrono::seconds period,
                             void (AppState::*tick)());
    void automaticBackupTick() { runAutomaticBackupIfDue(Date::now()); }
    void loadTrustedHostKeys();
    void setSSHKeyManagerMessage(std::string message);
    void setLastSSHConfigImportSummary(std::string format, std::vector<LocalizedArgument> arguments);
    void publishTrustedHostKeys(const std::map<std::string, SSHHostKeyRecord>& records);
    void setSSHConnectionState(const UUID& hostID, SSHConnectionState state);
    std::vector<SSHConnectionState> terminalSessionStates(const UUID& hostID) const;
    void reapplyTerminalSession(TerminalSessionViewModel& session, const Host& host,
                                const SSHConnectionRequest& request);
    void connectComponents();
    NotificationSources notificationSources();
    NotificationTexts notificationCenterTexts() const;
    UpdateCheckFlow::Configuration updateConfiguration(UpdateCheckFlow::Configuration configuration);
    void announce(AppStateField field) {
        if (field == AppStateField::preferences && !preferences_.localAIEnabled) aiComposerDraft_ = {};
        changed(field);
    }
    void log(LogRow::Level level, std::string message, std::optional<std::string> details);
    // The value of a JSON collection key, or nothing when absent. An unreadable value is logged, a copy
    // of the store's file as it was opened is kept, and its key remembered so that start-up writes over it
    // only once that copy exists.
    std::optional<std::string> storedData(const std::string& key);
    std::optional<nlohmann::json> storedJSON(const std::string& key);
    // `loss`: what of its records could still be read, when it is a list.
    void reportUnreadable(const std::string& key, const std::string& reason, std::optional<StoredDataDamage::Collection> loss);
    void reportDamagedPreferencesFile();
    // After a damaged file was read and its copy kept: writes back the settings and every list that could
    // not be read whole, with what was read, so the file is whole again.
    void writeBackReadableData();
    std::string saveFailureReasonText(const StoreWriteFailure& failure) const;
    // Takes up the credential store's write outcome after it wrote.
    void noteSSHAuthSave();
    void storeSaveFailuresChanged();
    std::optional<AppNotificationItem> storeSaveFailureItem(const StoreSaveFailureNotice& notice) const;
    bool writeHostList();
    bool storedValueUnreadable(const std::string& key) const { return unreadableKeys_.contains(key); }
    template <typename T>
    std::optional<std::vector<T>> storedRecords(const std::string& key);

    const SessionTab* tabByID(const std::optional<UUID>& tabID) const;
    void refreshRequests(bool reResolve);
    // Assigns and announces a changed value; false when it equals the current one.
    template <typename T>
    bool assignPreference(T AppPreferences::*member, T value);
    void clearTypedNetworkProxyPassword();
    void setNetworkProxyText(std::string AppPreferences::*member, const std::string& value);
    // Secret-store calls of the proxy password; a failure is shown on the network page and logged.
    bool forgetNetworkProxyPassword(const NetworkProxyCredentialIdentity& identity);
    bool storeNetworkProxyPassword(const std::string& password, const NetworkProxyCredentialIdentity& identity);
    void setNetworkProxyCredentialFailure(std::optional<std::string> failure);
    // Shows and logs a failed save (or delete); always false.
    bool noteNetworkProxyPasswordFailure(bool saving, const SecretStoreError& error);
    void moveNetworkProxyPassword(const std::optional<NetworkProxyCredentialIdentity>& from);
    // The same steps for a secret store that can stall, on the main loop without holding it.
    static boost::asio::awaitable<bool> awaitStoreNetworkProxyPassword(std::weak_ptr<AppState> weak,
                                                                       std::shared_ptr<NetworkProxyCredentialStoring> store,
                                                                       std::string password,
                                                                       NetworkProxyCredentialIdentity identity);
    // Writes to a store that can stall go one at a time; a write waiting behind another for the same proxy is
    // replaced by a newer one (each key typed in the password field asks for one).
    void queueNetworkProxyPasswordWrite(std::string password, const NetworkProxyCredentialIdentity& identity);
    static boost::asio::awaitable<void> awaitQueuedNetworkProxyPasswordWrites(std::weak_ptr<AppState> weak);
    static boost::asio::awaitable<void> awaitMoveNetworkProxyPassword(std::weak_ptr<AppState> weak,
                                                                      std::shared_ptr<NetworkProxyCredentialStoring> store,
                                                                      NetworkProxyCredentialIdentity from,
                                                                      NetworkProxyCredentialIdentity to);
    // Port forwards.
    void setPortForwardState(const UUID& ruleID, const PortForwardRuntimeSnapshot& snapshot);
    void logPortForward(LogRow::Level level, std::string message, const std::optional<UUID>& hostID,
                        std::optional<std::string> hostName, std::string details);
    // Tabs and routes.
    AppRoute consoleRoute(const Host& host, AppRoute requested) const;
    // `beforeSelect` sees the tab before it is selected (and its connection started).
    void openConsoleTab(const Host& host, AppRoute requested, bool reuseExisting, bool writeLog,
                        const std::function<void(const SessionTab&)>& beforeSelect = {});
    void appendRDPLog(const Host& host, LogRow::Level level, std::string message, std::optional<std::string> details);
    // The connecting or reconnecting snapshot, its log line and a new connection task.
    void requestRDPConnection(const Host& host, bool reconnect);
    // Cancels and forgets the host's connection task, if any.
    void cancelRDPConnectionTask(const UUID& hostID);
    void setRDPConfigurationField(const UUID& hostID, const std::function<void(RDPConfiguration&)>& change);
    void applyRDPActionResult(const Host& host, const std::string& message);
    // The recording list of the library, in recording order, announced.
    void publishRecordings();
    // Host forms: whether a host other than `except` offering SSH has that credential account.
    bool sshAccountInUse(const SSHHost& account, const std::optional<UUID>& except) const;
    // Forgets the account's saved preference and secrets unless another host still uses it.
    // Saves to the credential store; a failure is logged, remembered for the form and the method kept in
    // memory so that this run still connects with it. True when saved.
    // With a secret store that may take its time, the save goes on without holding the main thread: the
    // method is used from memory meanwhile, and the end is announced as sshCredentialSave. A choice without
    // a secret to store is recorded at once.
    // With `movedFrom`, the credentials go to `account` from that one: it is forgotten (unless another host
    // uses it) once they are stored, and `readsSecret` first reads the secret the method lacks from it.
    bool storeSSHCredentials(const Host& host, const SSHAuthMethod& method, const SSHHost& account,
                             const std::optional<SSHHost>& movedFrom = std::nullopt, bool readsSecret = false);
    // The account's stored method as far as it is known without waiting for the secret store (all of it when
    // the store answers at once).
    std::optional<SSHAuthMethod> storedSSHAuthMethodAtHand(const SSHHost& account) const;
    // Removes the account's choice and secrets; with a secret store that may take its time, without waiting.
    void forgetSSHCredentials(const SSHHost& account);
    // Takes up the file's write once the removal is done.
    static boost::asio::awaitable<void> removeSSHCredentialsFrom(std::weak_ptr<AppState> weak,
                                                                 std::shared_ptr<SSHCredentialStoring> store, SSHHost account);
    bool settleSSHCredentialSave(const Host& host, const SSHAuthMethod& method, const std::optional<std::string>& failure);
    static boost::asio::awaitable<SSHConnectionRequest> resolveForSession(std::weak_ptr<AppState> weak,
                                                                          std::optional<UUID> hostID,
                                                                          std::optional<UUID> sessionID,
                                                                          SSHConnectionRequest request);
    static boost::asio::awaitable<void> unlockKeyringThenReconnect(std::weak_ptr<AppState> weak,
                                                                   std::weak_ptr<TerminalSessionViewModel> session);
    static boost::asio::awaitable<void> keepSSHCredentials(std::weak_ptr<AppState> weak, Host host, SSHAuthMethod method,
                                                           SSHHost account, std::optional<SSHHost> movedFrom,
                                                           bool readsSecret);
    // Credentials from a form that differ from the ones a host logs in with are tried on one tab of the
    // host only: they become the host's when that tab's login succeeds, and are dropped when it is refused.
    void openSSHCredentialTrialTab(const Host& host, const SSHAuthMethod& method, bool persist);
    void settleSSHCredentialTrial(const UUID& tabID, const UUID& hostID, const SSHConnectionState& state);
    // A tab's connect that went through forgets the host's refused login; one the server refused is kept.
    void noteTerminalLoginOutcome(const UUID& tabID, const UUID& hostID, const SSHConnectionState& state);
    void forgetSSHAccountUnlessShared(const SSHHost& account, const std::optional<UUID>& except);
    void writeMacros();
    // Connect road and host-scoped sessions.
    // A new idle session with the current settings: a tab's session when a tab is given, else one kept
    // outside the tabs (exit markers on, no effect on the state, its log and recording events ignored).
    // None without a network runtime.
    std::shared_ptr<TerminalSessionViewModel> createTerminalSession(const Host& host,
                                                                    const SSHConnectionRequest& request,
                                                                    const SessionTab* tab);
    // The host's request as a pooled session of that purpose uses it: dashboard sessions get no terminal.
    static SSHConnectionRequest hostScopedRequest(SSHConnectionRequest request, HostScopedSessionPurpose purpose);
    // Takes the SFTP browser kept under the key out of its map and disconnects it afterwards; none: nothing.
    void releaseSFTPSession(const UUID& key);
    // Disconnects a session taken out of its map or pool in a main-thread task of its own.
    void disconnectReleasedSession(std::shared_ptr<TerminalSessionViewModel> session);
    // Deletes the host's saved RDP password unless another host uses the same account.
    void forgetRDPPasswordUnlessShared(const Host& host);
    // True when the RDP password store may stall: it is then asked off the main thread only.
    bool rdpPasswordsWait() const;
    // Saves the trimmed password under the account; with `movedFrom`, that account's password is deleted
    // once the new one is stored. With a store that may stall, without waiting for it.
    void storeRDPPassword(const std::string& password, const RDPCredentialIdentity& identity, const UUID& hostID,
                          const std::optional<RDPCredentialIdentity>& movedFrom);
    // Deletes the account's saved password; with a store that may stall, without waiting for it.
    void deleteStoredRDPPassword(const RDPCredentialIdentity& identity);
    static boost::asio::awaitable<void> keepRDPPassword(std::weak_ptr<AppState> weak,
                                                        std::shared_ptr<RDPCredentialStoring> store, UUID hostID,
                                                        std::string password, RDPCredentialIdentity identity,
                                                        std::optional<RDPCredentialIdentity> movedFrom);
    // Reads the host's saved password without holding the main thread; when there is one, it is held and the
    // host connected as beginRDPConnectionIfNeeded does.
    static boost::asio::awaitable<void> connectWithStoredRDPPassword(std::weak_ptr<AppState> weak,
                                                                     std::shared_ptr<RDPCredentialStoring> store,
                                                                     UUID hostID, RDPCredentialIdentity identity);
    // Notes the saved password a typed one would replace, read while its login is under way, so that a login
    // refused after its start-up wait gives the account back the password it had.
    static boost::asio::awaitable<void> noteRDPPasswordBeforeLogin(std::weak_ptr<AppState> weak,
                                                                   std::shared_ptr<RDPCredentialStoring> store,
                                                                   UUID hostID, RDPCredentialIdentity identity);
    // Says on the host's RDP tab and in the log that the keyring did not answer; a connect that waited for
    // the password ends there.
    void noteRDPKeyringNotAnswering(const UUID& hostID, const char* logMessage, bool endsConnect);
    // Closes what hangs on a host that left the catalogue; its stored credentials stay.
    void releaseRemovedHost(const UUID& id);

    std::shared_ptr<WatchedPreferencesStore> preferencesDefaults_;
    boost::asio::any_io_executor mainExecutor_;
    std::shared_ptr<SSHCredentialStoring> sshCredentialStore_;
    std::shared_ptr<NetworkProxyCredentialStoring> networkProxyCredentialStore_;
    std::shared_ptr<SecretStore> secretStore_;
    std::shared_ptr<ScreenLockNotifier> screenLockNotifier_;
    AppStateHooks hooks_;
    std::shared_ptr<RDPCertificateTrusting> rdpCertificateTrust_;
    std::shared_ptr<RDPTransporting> rdpTransport_;
    std::shared_ptr<SSHHostKeyStore> hostKeyStore_;
    NetworkRuntime* network_;
    std::shared_ptr<SSHAgentCoordinator> sshAgents_;
    std::shared_ptr<Clipboard> clipboard_;
    std::shared_ptr<FilePicker> filePicker_;
    std::shared_ptr<AssistantServices> assistantServices_;
    boost::asio::any_io_executor backgroundExecutor_;
    bool backgroundServicesEnabled_;
    bool backgroundServicesStarted_ = false;

    // Declared first so that start-up problems of the others reach it.
    ApplicationLog log_;
    AppShortcuts shortcuts_;
    StorageFolderLocations storageFolders_;
    AIProviderCredentialStore aiProviderCredentials_;
    bool assistantServicesCompleted_ = false;
    std::shared_ptr<AIProviderSettings> aiProviderSettings_;
    LocalAITrainingCapture localAITraining_;
    std::shared_ptr<UpdateCheckFlow> updateCheckFlow_;
    NotificationCenter notifications_;
    Localization localization_;
    ListOrders listOrders_;
    boost::signals2::scoped_connection screenLockSecretPurgeObserver_;
    std::vector<boost::signals2::scoped_connection> componentConnections_;

    AppPreferences preferences_;
    AppStateViewFlags viewFlags_;
    std::string networkProxyPassword_;
    std::optional<std::string> networkProxyCredentialFailure_;
    struct NetworkProxyPasswordWrite {
        std::string password;  // empty: delete
        NetworkProxyCredentialIdentity identity;
    };
    // Its writer runs while it holds a write; the first is the one under way.
    std::deque<NetworkProxyPasswordWrite> networkProxyPasswordWrites_;

    AppRoute route_ = AppRoute::home;
    std::optional<UUID> editingHostID_;
    std::vector<Host> hosts_;
    std::vector<HostFolder> hostFolders_;
    std::set<UUID> expandedHostFolderIDs_;
    std::optional<UUID> selectedHostID_;
    std::vector<SessionTab> tabs_;
    std::optional<UUID> activeTabID_;
    std::optional<UUID> lastTerminalTabID_;
    std::vector<Recording> recordings_;
    std::vector<Macro> macros_;
    std::vector<Snippet> snippets_;
    std::vector<PortForwardRule> forwards_;
    std::map<UUID, PortForwardRuntimeSnapshot> portForwardStatesByRuleID_;
    std::vector<std::optional<UUID>> splitHostIDs_ = std::vector<std::optional<UUID>>(3);
    // The commands a split pane holds until its shell is done with the one it runs.
    struct SplitCommandQueue {
        std::deque<std::string> held;
        // The session's started-command count when the last one was sent, while that one may still run.
        std::optional<std::int64_t> startedBeforeSent;
        boost::signals2::scoped_connection watch;
    };
    std::map<UUID, SplitCommandQueue> splitCommandQueues_;
    void sendSplitCommand(const UUID& hostID, std::string command);
    void sendHeldSplitCommand(const UUID& hostID);
    std::vector<DashboardAlertRule> dashboardAlertRules_;
    std::vector<DashboardAlertItem> dashboardToastAlerts_;
    std::map<UUID, DashboardHostTelemetry> dashboardTelemetryByHostID_;
    std::vector<DashboardAlertItem> dashboardActiveAlerts_;
    std::optional<Date> dashboardLastRefreshAt_;
    std::vector<SSHConfiguredKeyEntry> configuredSSHKeys_;
    std::map<UUID, RDPSessionSnapshot> rdpSessionSnapshotsByHostID_;
    std::map<UUID, SSHConnectionRequest> sshRequestsByHostID_;
    std::map<UUID, SSHAuthMethod> ephemeralSSHAuthMethodsByHostID_;
    std::set<UUID> sshKeyringLockedHostIDs_;
    std::map<UUID, std::string> sshCredentialsNotKeptByHostID_;
    bool unlockingKeyring_ = false;
    struct SSHCredentialTrial {
        UUID hostID;
        SSHAuthMethod method;
        bool persist = true;
    };
    // By the terminal session id of the tab trying them.
    std::map<UUID, SSHCredentialTrial> sshCredentialTrialsBySessionID_;
    // By host, then by the digest of the credentials refused: the refusal's description.
    std::map<UUID, std::map<std::string, std::string>> refusedSSHLoginsByHostID_;
    // The digest of the credentials each terminal session's latest connect used, by session id.
    std::map<UUID, std::string> sshLoginDigestsBySessionID_;
    std::map<UUID, SSHConnectionState> sshConnectionStatesByHostID_;
    std::map<UUID, std::function<void()>> rdpConnectionTasksByHostID_;
    std::map<UUID, std::shared_ptr<TerminalSessionViewModel>> terminalSessionsByTabID_;
    AIComposerDraft aiComposerDraft_;

    std::map<UUID, AppRoute> preferredConsoleRoutesByHostID_;
    std::shared_ptr<boost::asio::steady_timer> dashboardRefreshTimer_;
    std::shared_ptr<boost::asio::steady_timer> backupRefreshTimer_;
    std::string backupStatusMessage_;
    bool backupStatusIsFailure_ = false;
    SSHAgentRuntimeStatus sshAgentStatus_;
    std::vector<TrustedHostKeyEntry> trustedHostKeys_;
    std::string sshKeyManagerMessage_;
    std::optional<std::string> sshCredentialSaveFailure_;
    int sshCredentialSavesPending_ = 0;
    std::optional<StoreWriteFailure> sshAuthSaveFailure_;
    std::vector<StoreSaveFailureNotice> toldSaveFailures_;
    // The outcome line's localisation key and what fills it; no key, no line.
    std::string lastSSHConfigImportSummaryFormat_;
    std::vector<LocalizedArgument> lastSSHConfigImportSummaryArguments_;
    bool dashboardRefreshRunning_ = false;
    std::set<std::string> unreadableKeys_;
    std::optional<StoredDataDamage> storedDataDamage_;
    bool hostsDroppedAtLoad_ = false;
    bool consoleRoutesPrunedAtLoad_ = false;
    // Port forwards: the runtime of every started rule, and the rules saved this run with consent to listen
    // beyond the loopback interface.
    std::map<UUID, std::shared_ptr<LocalPortForwardRuntime>> portForwardRuntimesByRuleID_;
    std::set<UUID> portForwardExternalConsentRuleIDs_;

    std::set<UUID> pendingMultiExecHostIDs_;
    std::optional<std::string> pendingMultiExecCommand_;

    std::shared_ptr<RDPCredentialStoring> rdpCredentialStore_;
    // Trimmed, never empty; in memory only.
    std::map<UUID, std::string> rdpSessionPasswordsByHostID_;
    // Typed passwords that differ from the stored one, held until the host's connect logs in.
    std::map<UUID, std::string> pendingRDPPasswordSavesByHostID_;
    // The stored password a pending one would replace, and, once it replaced it, the one to put back when the
    // client that counted as connected exits refused after all.
    std::map<UUID, std::string> rdpPasswordsBeforeLoginByHostID_;
    std::map<UUID, std::string> replacedRDPPasswordsByHostID_;
    std::map<UUID, RDPCertificateTrustRequest> rdpCertificateDecisionsByHostID_;

    std::map<UUID, std::shared_ptr<SFTPSessionViewModel>> sftpSessionsBySessionID_;
    // The recording store with the captures in progress by source and the recordings they update.
    RecordingLibrary recordingLibrary_;
    // The store the state was built with: the one a reset of the recordings folder goes back to.
    SessionRecordingStore defaultRecordingStore_;
    // The store in use follows the stored folder choice.
    void applyRecordingsStorage();

    // Connect road, host-scoped sessions and split panes.
    HostScopedObjectPool<TerminalSessionViewModel> hostScopedTerminalSessions_;
    // How many runs use each kept session, by host and purpose.
    std::map<std::pair<UUID, HostScopedSessionPurpose>, int> hostScopedSessionUses_;
    // The limiter's news of a connect that waits for a free connection.
    boost::signals2::scoped_connection connectionWaitObserver_;
    // Follows the limiter's waits and the limit setting; made once the state is shared.
    void observeConnectionLimit();
    // A kept session whose last use ended goes when a connect waits for a free connection or it waits itself.
    void hostScopedTerminalSessionUseEnded(const UUID& hostID, HostScopedSessionPurpose purpose);
    // Every connect waiting for a free connection waits under the limit of the settings.
    void applyConnectionLimit();
    std::vector<SplitCommandHistoryRow> history_;
};

}  // namespace kestrix
