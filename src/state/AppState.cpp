/*
 * Builds the application's central state from injected dependencies, loads it from the preferences
 * store and runs its periodic work on the main-thread executor. make() is the way in: the
 * constructor wires the components and loads the data, and what needs a weak pointer to the state
 * starts only once the shared pointer exists. Loading keeps the records it can read and notes the
 * rest in unreadableKeys_ and storedDataDamage_, which later decide whether a stored value may be
 * rewritten and whether an automatic backup may run. Component signals are forwarded into
 * announce(), the same channel the state uses for its own fields. Timers and the agent probe hold
 * the state weakly, so it can go away while they are pending.
 */
#include "state/AppState.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <stdexcept>
#include <tuple>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <nlohmann/json.hpp>

#include "model/JSONCoding.hpp"
#include "platform/InMemorySecretStore.hpp"
#include "platform/JSONText.hpp"
#include "platform/Text.hpp"
#include "session/SFTPSessionViewModel.hpp"
#include "session/SessionTexts.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "state/AppStateStorage.hpp"
#include "state/SSHAgentStatusProbe.hpp"
#include "ssh/core/SSHAgentCoordinator.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "ssh/transport/NetworkProxyCredentialStore.hpp"
#include "ssh/transport/SSHPrivateKey.hpp"

namespace kestrix {

using namespace appstate;

namespace {

// The sample machines of early builds: a stored host is one of them only when both its name (in lower
// case) and its address match the same entry.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> sampleHosts{{
    {"prod-api-01", "10.0.0.12"},
    {"prod-db-master", "10.0.0.50"},
    {"staging-web", "10.0.1.44"},
    {"dev-api", "192.168.1.20"},
    {"backup-srv", "10.0.2.8"},
    {"k8s-node-01", "10.1.0.5"},
    {"k8s-node-02", "10.1.0.6"},
    {"win-srv-01", "10.0.5.10"},
    {"win-dev-box", "192.168.1.50"},
}};

// Only the name is folded to lower case; the address has to match the table exactly.
bool isSampleHost(const Host& host) {
    const auto name = text::lowercased(host.name);
    return std::any_of(sampleHosts.begin(), sampleHosts.end(),
                       [&](const auto& sample) { return sample.first == name && sample.second == host.address; });
}

// Same calendar day in the local time zone.
bool sameLocalDay(const Date& a, const Date& b) {
    // Year and day of the year are compared together, because the day number alone would match the
    // same day of another year. The floor keeps a fractional time before the epoch in its own
    // second, where a plain cast would round it towards zero.
    const auto day = [](const Date& date) {
        const auto seconds = static_cast<std::time_t>(std::floor(date.unixSeconds()));
        std::tm local{};
        localtime_r(&seconds, &local);
        return std::tuple(local.tm_year, local.tm_yday);
    };
    return day(a) == day(b);
}

// The session is taken by value, so the coroutine frame keeps it alive until the secrets are gone,
// even if its tab is closed meanwhile.
boost::asio::awaitable<void> discardSessionSecrets(std::shared_ptr<TerminalSessionViewModel> session) {
    co_await session->discardStoredSecrets();
}

// Owns the browser for the length of the work, like the session coroutine above.
boost::asio::awaitable<void> discardBrowserSecrets(std::shared_ptr<SFTPSessionViewModel> browser) {
    co_await browser->discardStoredSecrets();
}

// Interrupted runs come back cancelled, their running steps skipped.
Macro repairedInterruptedRun(Macro macro, Date now) {
    // A run read from storage belongs to an earlier process, so one marked as running can no
    // longer finish by itself.
    if (macro.lastRun && macro.lastRun->status == Macro::RunStatus::running) {
        macro.lastRun->status = Macro::RunStatus::cancelled;
        macro.lastRun->finishedAt = now;
    }
    // Steps are repaired apart from lastRun, so a running step is skipped even when the run's own
    // status says otherwise.
    for (auto& step : macro.steps) {
        if (step.state != Macro::Step::StepState::running) continue;
        step.state = Macro::Step::StepState::skipped;
        step.finishedAt = now;
        // The lower bound covers a clock that was set back: a start 5 seconds in the future gives
        // 0, not -5. A step without a start time keeps the duration it had.
        if (step.startedAt) step.duration = std::max(0.0, now.timeIntervalSince(*step.startedAt));
    }
    return macro;
}

// Ensures secretStore_ is not null for the components built on it. With the fallback, secrets last
// no longer than the process.
std::shared_ptr<SecretStore> secretStoreOrInMemory(std::shared_ptr<SecretStore> store) {
    return store ? std::move(store) : std::make_shared<InMemorySecretStore>();
}

}  // namespace

std::shared_ptr<AppState> AppState::make(AppStateDependencies dependencies, bool backgroundServicesEnabled,
                                         bool startServicesNow) {
    // Checked before construction, since the timers started later are built on this executor
    // without a check of their own.
    if (backgroundServicesEnabled && !dependencies.mainExecutor) {
        throw std::invalid_argument("background services need the main-thread executor");
    }
    auto state = std::make_shared<AppState>(ConstructionToken{}, std::move(dependencies), backgroundServicesEnabled);
    // These steps come after make_shared because weak_from_this() is still empty while the
    // constructor runs.
    state->installRDPTransportEventHandler();
    state->observeConnectionLimit();
    if (startServicesNow) state->startDeferredBackgroundServices();
    return state;
}

// Does its work once at most. The flag is set before the services start, so a call made from
// within them returns at once.
void AppState::startDeferredBackgroundServices() {
    if (!backgroundServicesEnabled_ || backgroundServicesStarted_) return;
    backgroundServicesStarted_ = true;
    startBackgroundServices();
}

// Several members are built from others: shortcuts_, storageFolders_ and aiProviderSettings_ use
// the wrapped preferences store, and rdpTransport_ takes the certificate trust. C++ initialises
// members in the order the class declares them, not the order written here, so the declarations
// must keep this order. It also matters for `dependencies`, which is moved out piece by piece:
// recordingStore is copied for recordingLibrary_ before defaultRecordingStore_ moves it away.
AppState::AppState(ConstructionToken, AppStateDependencies dependencies, bool backgroundServicesEnabled)
    : preferencesDefaults_(std::make_shared<WatchedPreferencesStore>(std::move(dependencies.preferencesDefaults))),
      mainExecutor_(std::move(dependencies.mainExecutor)),
      sshCredentialStore_(std::move(dependencies.sshCredentialStore)),
      networkProxyCredentialStore_(std::move(dependencies.networkProxyCredentialStore)),
      secretStore_(secretStoreOrInMemory(std::move(dependencies.secretStore))),
      screenLockNotifier_(std::move(dependencies.screenLockNotifier)),
      hooks_(std::move(dependencies.hooks)),
      rdpCertificateTrust_(rdpCertificateTrustOrDefault(std::move(dependencies.rdpCertificateTrust))),
      rdpTransport_(rdpTransportOrDefault(std::move(dependencies.rdpTransport), mainExecutor_, rdpCertificateTrust_)),
      hostKeyStore_(std::move(dependencies.hostKeyStore)),
      network_(dependencies.network),
      sshAgents_(std::move(dependencies.sshAgents)),
      clipboard_(std::move(dependencies.clipboard)),
      filePicker_(std::move(dependencies.filePicker)),
      assistantServices_(std::move(dependencies.assistant)),
      backgroundExecutor_(dependencies.backgroundExecutor ? dependencies.backgroundExecutor : mainExecutor_),
      backgroundServicesEnabled_(backgroundServicesEnabled),
      log_([this](const UUID& id) -> std::optional<std::string> {
          // The name is looked up when the log asks for it, so a renamed host shows its current
          // name; an unknown ID gives nothing.
          if (auto host = hostByID(id)) return host->name;
          return std::nullopt;
      }),
      shortcuts_(*preferencesDefaults_),
      storageFolders_(*preferencesDefaults_, std::move(dependencies.defaultBackupDirectory)),
      aiProviderCredentials_(secretStore_),
      aiProviderSettings_(AIProviderSettings::create(
          mainExecutor_, dependencies.backgroundExecutor ? dependencies.backgroundExecutor : mainExecutor_,
          *preferencesDefaults_, aiProviderCredentials_, [&] {
              // A service the caller supplied is kept; only the empty ones are filled from this
              // state.
              auto services = std::move(dependencies.aiProviderServices);
              if (!services.appendLog) services.appendLog = [this](AppLogEvent event) { appendLog(event); };
              if (!services.localizedText) {
                  services.localizedText = [this](std::string_view key) { return localizedText(key); };
              }
              // Without a file picker the chooser stays empty, which the settings treat as a
              // cancelled choice.
              if (!services.chooseCodexFolder && filePicker_) {
                  // Captures its own reference to the picker rather than `this`, so the picker
                  // lives as long as the callback.
                  services.chooseCodexFolder = [picker = filePicker_](const AIProviderSettings::CodexFolderChooserRequest& asked) {
                      FilePickerRequest request;
                      request.title = asked.message;
                      request.confirmTitle = asked.confirmButton;
                      if (asked.startFolder) request.startFolder = std::filesystem::path(*asked.startFolder);
                      request.showsHiddenFiles = true;
                      const auto chosen = picker->chooseFolder(request);
                      return chosen ? std::optional<std::string>(chosen->string()) : std::nullopt;
                  };
              }
              return services;
          }())),
      localAITraining_(LocalAITrainingStore(std::move(dependencies.localAITrainingDirectory)),
                       [this] { return preferences_.localAITrainingCaptureEnabled; },
                       [this](const AppLogEvent& event) { appendLog(event); }),
      updateCheckFlow_(dependencies.updates.appUpdateClient
                           ? UpdateCheckFlow::make(updateConfiguration(std::move(dependencies.updates)))
                           : nullptr),
      notifications_(notificationSources()),
      localization_(dependencies.localizationTablesFolder),
      rdpCredentialStore_(std::move(dependencies.rdpCredentialStore)),
      recordingLibrary_(dependencies.recordingStore.value_or(SessionRecordingStore()),
                        [this](const AppLogEvent& event) { appendLog(event); }),
      defaultRecordingStore_(std::move(dependencies.recordingStore).value_or(SessionRecordingStore())) {
    // Set ahead of runStartup(), so the stored preferences are loaded over this default and not
    // the other way round.
    preferences_.betaUpdatesEnabled = dependencies.defaultUpdateChannelIsBeta;
    // Signals are connected before the start-up load, so changes the components make while loading
    // are forwarded too.
    connectComponents();
    runStartup();
}

// The callbacks read preferences_ at the moment they are called, so a changed update setting takes
// effect without rebuilding the flow. Whatever the caller had put in these five fields is
// replaced.
UpdateCheckFlow::Configuration AppState::updateConfiguration(UpdateCheckFlow::Configuration configuration) {
    configuration.mainExecutor = mainExecutor_;
    configuration.betaUpdatesEnabled = [this] { return preferences_.betaUpdatesEnabled; };
    configuration.autoUpdateEnabled = [this] { return preferences_.autoUpdateEnabled; };
    configuration.savePreferences = [this] { savePreferences(); };
    configuration.appendLog = [this](AppLogEvent event) { appendLog(event); };
    return configuration;
}

void AppState::connectComponents() {
    // The inner lambda accepts any arguments and ignores them, so one helper fits signals of
    // different signatures.
    const auto forward = [this](AppStateField field) { return [this, field](auto&&...) { announce(field); }; };
    componentConnections_.emplace_back(log_.logsChanged.connect(forward(AppStateField::logs)));
    componentConnections_.emplace_back(shortcuts_.changed.connect(forward(AppStateField::shortcuts)));
    componentConnections_.emplace_back(storageFolders_.changed.connect(forward(AppStateField::storageFolders)));
    componentConnections_.emplace_back(aiProviderSettings_->changed.connect(forward(AppStateField::aiProviders)));
    componentConnections_.emplace_back(
        localAITraining_.statsChanged.connect(forward(AppStateField::localAITrainingStats)));
    if (updateCheckFlow_) {
        componentConnections_.emplace_back(updateCheckFlow_->changed.connect([this](UpdateCheckFlow::Property property) {
            // The date of the last check is saved with the preferences.
            if (property == UpdateCheckFlow::Property::lastUpdateCheckAt) {
                preferences_.lastUpdateCheckAt = updateCheckFlow_->lastUpdateCheckAt();
            }
            announce(AppStateField::appUpdate);
        }));
    }
    componentConnections_.emplace_back(notifications_.changed.connect(forward(AppStateField::notifications)));
    preferencesDefaults_->onChange([this] { storeSaveFailuresChanged(); });
}

std::string AppState::localizedText(std::string_view key) const {
    return localization_.localizedText(preferences_.appLanguage, key);
}

std::string AppState::localizedFormat(std::string_view key, const std::vector<LocalizedArgument>& arguments) const {
    return localization_.localizedFormat(preferences_.appLanguage, key, arguments);
}

std::string AppState::localizedPlural(std::string_view key, std::int64_t count, const std::vector<LocalizedArgument>& arguments) const {
    return localization_.localizedPlural(preferences_.appLanguage, key, count, arguments);
}

void AppState::observeScreenLock() {
    // A live connection makes a second call do nothing; otherwise one screen lock would purge
    // twice.
    if (screenLockSecretPurgeObserver_.connected() || !screenLockNotifier_) return;
    screenLockSecretPurgeObserver_ = screenLockNotifier_->onScreenLocked([weak = weak_from_this()] {
        if (const auto state = weak.lock()) state->purgeSessionSecrets();
    });
}

// Clears the shared caches first and the sessions' own copies after them, so a session that
// resolves its secrets again does not get them from a cache that was due to be emptied. The caches
// go at once; the sessions' part is only queued here and runs later on the main executor.
void AppState::purgeSessionSecrets() {
    if (sshCredentialStore_) sshCredentialStore_->purgeSecretCache();
    if (networkProxyCredentialStore_) networkProxyCredentialStore_->clearCachedPasswords();
    aiProviderCredentials_.clearCache();
    SSHPrivateKey::forgetLoadedKeys();
    // Sign-in methods held for this run and trials still in progress are dropped as well, so they
    // have to be entered again.
    ephemeralSSHAuthMethodsByHostID_.clear();
    sshCredentialTrialsBySessionID_.clear();
    // Announced only when there was a password to clear, so a lock without one causes no needless
    // refresh.
    if (!networkProxyPassword_.empty()) {
        networkProxyPassword_.clear();
        announce(AppStateField::networkProxyPassword);
    }
    // Each tab's session keeps its request without secrets and resolves them again at its next connect.
    for (const auto& [tabSessionID, session] : terminalSessionsByTabID_) {
        // Discarding is a coroutine, so without an executor the sessions are passed over while the
        // caches above are still cleared.
        if (session && mainExecutor_) boost::asio::co_spawn(mainExecutor_, discardSessionSecrets(session), boost::asio::detached);
    }
    // Sessions tied to a host rather than to a tab are not in the map above and need their own
    // pass.
    for (const auto& session : hostScopedTerminalSessions_.objects()) {
        if (session && mainExecutor_) boost::asio::co_spawn(mainExecutor_, discardSessionSecrets(session), boost::asio::detached);
    }
    for (const auto& [key, browser] : sftpSessionsBySessionID_) {
        if (browser && mainExecutor_) boost::asio::co_spawn(mainExecutor_, discardBrowserSecrets(browser), boost::asio::detached);
    }
    // Saved RDP passwords are secrets as well; their in-memory copies go too.
    purgeRDPSecrets();
}

// The order carries the dependencies: damage to the file is noted before any reader runs,
// preferences come before the components that use them, and hosts and folders come before the
// folder references, console routes, RDP snapshots and port forwards that are checked against
// them.
void AppState::runStartup() {
    reportDamagedPreferencesFile();
    loadPreferences();
    if (updateCheckFlow_) updateCheckFlow_->startUpdaterIfAvailable();
    aiProviderSettings_->refreshAICLIAvailability();
    localAITraining_.reloadLocalAITrainingStats();
    if (hooks_.setThemeAccentIndex) {
        // Keeps a stored index within the palette: -1 becomes 0, and a value past the end becomes
        // the last colour.
        hooks_.setThemeAccentIndex(std::clamp(preferences_.appearanceAccentChoice, 0, accentPaletteCount - 1));
    }
    if (hooks_.setThemeAnimationsEnabled) hooks_.setThemeAnimationsEnabled(preferences_.uiAnimationsEnabled);

    hosts_ = loadHosts();
    const bool hostsDropped = hostsDroppedAtLoad_;
    hostFolders_ = loadHostFolders();
    std::set<UUID> folderIDs;
    for (const auto& folder : hostFolders_) folderIDs.insert(folder.id);
    expandedHostFolderIDs_ = loadExpandedFolderIDs(folderIDs);
    // Passing false leaves the writing to the conditions below, which first check whether the
    // stored values could be read.
    const bool folderReferencesCleared = clearMissingHostFolderReferences(false);
    std::set<UUID> hostIDs;
    for (const auto& host : hosts_) hostIDs.insert(host.id);
    preferredConsoleRoutesByHostID_ = loadPreferredConsoleRoutes(hostIDs);
    // Stored values are rewritten only when loading changed them, and over a value that could not be read
    // only once a copy of it is kept: without one it stays as it was until the user next saves the hosts.
    const bool unreadableHostsCopied = storedValueUnreadable(hostsKey) && storedDataDamage_ && storedDataDamage_->copy;
    // The mark is removed only after a successful write. With three hosts readable, one lost and a
    // copy kept, the three are written back and the key counts as readable for the conditions that
    // follow; without a copy the mark stays and both writes below are held back.
    if (unreadableHostsCopied && writeHostList()) unreadableKeys_.erase(hostsKey);
    if ((hostsDropped || folderReferencesCleared) && !storedValueUnreadable(hostsKey)) writeHostList();
    // Routes of hosts that could not be read are kept with them.
    if ((hostsDropped || folderReferencesCleared || consoleRoutesPrunedAtLoad_) &&
        !storedValueUnreadable(consoleRoutesKey) && !storedValueUnreadable(hostsKey)) {
        savePreferredConsoleRoutes();
    }
    syncRDPSessionSnapshots();

    const SessionTab home{UUID::random(), "Home", SessionTab::State::connected, AppRoute::home, std::nullopt,
                          std::nullopt, std::nullopt};
    // The tab list starts with this single tab, and the active ID and route must point to it
    // before they are synchronised.
    tabs_ = {home};
    activeTabID_ = home.id;
    selectedHostID_.reset();
    route_ = AppRoute::home;
    syncActiveTabWithRoute();

    loadRecordings();
    macros_ = loadMacros();
    snippets_ = loadSnippets();
    forwards_.clear();
    portForwardStatesByRuleID_.clear();
    for (auto& rule : loadPortForwardRules()) {
        const auto host = hostByID(rule.hostID);
        // A rule whose host is gone or offers no SSH is left out of memory; this loop does not
        // rewrite the stored list.
        if (!host || !host->offersSSH()) continue;
        // Uses rule.id before the next line moves the rule away. Every listed rule thus starts
        // with an inactive state entry.
        portForwardStatesByRuleID_[rule.id] = PortForwardRuntimeSnapshot::inactiveDefault();
        forwards_.push_back(std::move(rule));
    }
    splitHostIDs_ = std::vector<std::optional<UUID>>(3);
    rebuildSSHConnectionRequests();
    refreshSSHConnectionRequests(false);
    configuredSSHKeys_ = refreshConfiguredSSHKeys();
    loadDashboardAlertRules();
    // Comes after the last reader, because each of them can still add to the damage report or
    // create it.
    if (storedDataDamage_) {
        storedDataDamage_->newestBackup = storageFolders_.newestAutomaticBackup();
        // Written back whole once the copy is kept, so the next start reads it whole and keeps no other copy.
        if (storedDataDamage_->copy) writeBackReadableData();
    }
    // What could not be read is said at once, not only behind the bell.
    if (storedDataDamage_ && !notifications_.notifOpen()) notifications_.toggleNotifications();
}

// Stops the sources of new events first, then the work in progress, and disconnects the RDP
// transport last.
AppState::~AppState() {
    screenLockSecretPurgeObserver_.disconnect();
    // Captures still open are ended with the present time while the library still exists.
    recordingLibrary_.cancelActiveCaptures(Date::now());
    if (dashboardRefreshTimer_) dashboardRefreshTimer_->cancel();
    if (backupRefreshTimer_) backupRefreshTimer_->cancel();
    if (hooks_.cancelDashboardRefresh) hooks_.cancelDashboardRefresh();
    // The map is emptied before the callbacks run, so one that reaches back into it cannot disturb
    // this loop.
    for (auto& [hostID, cancel] : std::exchange(rdpConnectionTasksByHostID_, {})) {
        if (cancel) cancel();
    }
    if (rdpTransport_) rdpTransport_->disconnectAll();
}

// Reached only through startDeferredBackgroundServices(), which makes sure that it runs once and
// that make() has required an executor.
void AppState::startBackgroundServices() {
    observeScreenLock();
    // The start-up runs the reload inline.
    loadTrustedHostKeys();
    refreshSSHAgentStatus();
    if (hooks_.startDashboardRefreshLoop) hooks_.startDashboardRefreshLoop(*this);
    restartDashboardRefreshTimer();
    restartAutomaticBackupTimer();
    // The backup timer first fires after an hour, so a backup that is already due is made here
    // instead of waiting for it.
    runAutomaticBackupIfDue(Date::now());
    if (preferences_.autoUpdateEnabled && updateCheckFlow_) updateCheckFlow_->checkForAppUpdates();
}

void AppState::refreshSSHAgentStatus() {
    if (!preferences_.sshAgentEnabled) {
        // An empty status replaces the last one, so a result from before the agent was switched
        // off does not linger.
        setSSHAgentStatus({});
        return;
    }
    if (!mainExecutor_) return;
    // The coordinator belongs to the network runtime: the probe only reads its temporary agent's socket.
    auto probe = hooks_.probeSSHAgent ? hooks_.probeSSHAgent : [agents = std::weak_ptr(sshAgents_)] {
        const auto coordinator = agents.lock();
        return probeSSHAgent(coordinator ? coordinator->ephemeralAgentSocketPath() : std::nullopt);
    };
    boost::asio::co_spawn(
        mainExecutor_,
        [weak = weak_from_this(), probe = std::move(probe)]() -> boost::asio::awaitable<void> {
            SSHAgentRuntimeStatus status;
            // A standard exception from the probe becomes a failed status with its text, so the
            // user sees a reason instead of the old status. With `detached`, an exception that
            // left the coroutine would not be handled here.
            try {
                status = co_await probe();
            } catch (const std::exception& error) {
                status.state = SSHAgentRuntimeStatus::State::failed;
                status.message = error.what();
            }
            // The weak pointer is locked only after the wait, so a slow probe does not prolong the
            // state's life and its result is dropped if the state is gone.
            if (const auto state = weak.lock()) state->setSSHAgentStatus(std::move(status));
        },
        boost::asio::detached);
}

std::string AppState::sshAgentStatusText() const {
    const bool enabled = preferences().sshAgentEnabled;
    // A failure with a typed error gets the SSH error wording; a failure that has only a message,
    // such as one from a thrown exception, goes through the general status text.
    if (enabled && sshAgentStatus_.state == SSHAgentRuntimeStatus::State::failed && sshAgentStatus_.error) {
        return SessionTexts([this](std::string_view key) { return localizedText(key); }).sshErrorDescription(*sshAgentStatus_.error);
    }
    return localization_.sshAgentStatusText(preferences().appLanguage, enabled, sshAgentStatus_);
}

void AppState::setSSHAgentStatus(SSHAgentRuntimeStatus status) {
    sshAgentStatus_ = std::move(status);
    announce(AppStateField::sshAgentStatus);
}

// The slot names the member that owns the timer, which lets one routine serve several timers and
// tell a current tick from an outdated one. Needs mainExecutor_ and a state already held by a
// shared pointer.
void AppState::startRepeatingTimer(std::shared_ptr<boost::asio::steady_timer> AppState::*slot,
                                   std::chrono::seconds period, void (AppState::*tick)()) {
    if (this->*slot) (this->*slot)->cancel();
    this->*slot = std::make_shared<boost::asio::steady_timer>(mainExecutor_);
    // Each wait carries its own copy of this struct. The copy owns the timer, so the timer
    // survives being replaced in its slot, but holds the state weakly, so a waiting timer does not
    // keep the state alive.
    struct Tick {
        std::weak_ptr<AppState> owner;
        std::shared_ptr<boost::asio::steady_timer> timer;
        std::chrono::seconds period;
        std::shared_ptr<boost::asio::steady_timer> AppState::*slot;
        void (AppState::*tick)();

        void schedule() const {
            // The period counts from the end of the previous tick, so the real interval is the
            // period plus the time the tick took, and ticks do not pile up.
            timer->expires_after(period);
            timer->async_wait([copy = *this](const boost::system::error_code& error) {
                const auto state = copy.owner.lock();
                // A restart replaces the timer; a tick of the old one that was already due does nothing.
                if (error || !state || (*state).*copy.slot != copy.timer) return;
                ((*state).*copy.tick)();
                // A tick may itself restart the timer. The old one is then armed once more here,
                // finds another timer in the slot when it fires, and stops.
                copy.schedule();
            });
        }
    };
    Tick{weak_from_this(), this->*slot, period, slot, tick}.schedule();
}

// The interval is read now, so a changed preference takes effect only when this is called again.
void AppState::restartDashboardRefreshTimer() {
    startRepeatingTimer(&AppState::dashboardRefreshTimer_,
                        std::chrono::seconds(preferences_.dashboardPollingIntervalSeconds),
                        &AppState::dashboardRefreshTick);
}

void AppState::restartAutomaticBackupTimer() {
    // The old timer is removed before the checks, so calling this with backups switched off is
    // what stops them. The emptied slot also silences a tick that was already due.
    if (backupRefreshTimer_) backupRefreshTimer_->cancel();
    backupRefreshTimer_.reset();
    if (!preferences_.automaticBackupEnabled || !mainExecutor_) return;
    // The hourly tick only asks whether a backup is due; the calendar-day check in
    // runAutomaticBackupIfDue() limits the backups themselves.
    startRepeatingTimer(&AppState::backupRefreshTimer_, std::chrono::hours(1), &AppState::automaticBackupTick);
}

// The hook has to record lastAutomaticBackupAt itself, as nothing here sets it and the day check
// depends on it. The check goes by local day and not by 24 hours: after a backup at 23:50, one at
// 00:10 is due again.
void AppState::runAutomaticBackupIfDue(Date now) {
    if (!preferences_.automaticBackupEnabled || !hooks_.performAutomaticBackup) return;
    // A backup of what a damaged file left would become the newest: the one before it keeps what was lost.
    if (storedDataDamage_) return;
    if (preferences_.lastAutomaticBackupAt && sameLocalDay(*preferences_.lastAutomaticBackupAt, now)) return;
    // A failed backup is shown and logged but does not escape into the timer. As long as the date
    // was not moved, the next hourly tick tries again.
    try {
        hooks_.performAutomaticBackup(*this);
    } catch (const std::exception& error) {
        backupStatusMessage_ = std::string("Backup automat eșuat: ") + error.what();
        announce(AppStateField::backupStatus);
        AppLogEvent event;
        event.source = "Backup";
        event.level = LogRow::Level::err;
        event.category = LogRow::Category::app;
        event.message = "Automatic backup failed";
        event.details = error.what();
        appendLog(event);
    }
}

// The flag is raised before the hook starts, so a slow refresh makes later ticks return at once.
// It is not lowered here: whoever ends the refresh must do that, or no further tick starts one.
void AppState::dashboardRefreshTick() {
    if (dashboardRefreshRunning_ || !hooks_.startDashboardRefresh) return;
    dashboardRefreshRunning_ = true;
    hooks_.startDashboardRefresh(*this);
}

// The preferences come first because later steps read from them, and the recordings folder is
// loaded before applyRecordingsStorage() puts it to use.
void AppState::loadPreferences() {
    preferences_.load(*preferencesDefaults_);
    // The proxy password is not taken over from before the load; it starts empty.
    networkProxyPassword_.clear();
    storageFolders_.loadRecordingsStorageLocation();
    applyRecordingsStorage();
    storageFolders_.loadBackupStorageLocation();
    aiProviderSettings_->loadPreferences();
    // Comes after the AI settings are read. A remembered folder that no longer exists is forgotten
    // at this point.
    aiProviderSettings_->restoreCodexAccountFolderAccess();
    if (updateCheckFlow_) updateCheckFlow_->setLastUpdateCheckAt(preferences_.lastUpdateCheckAt);
    shortcuts_.loadShortcutDefinitions();
    announce(AppStateField::preferences);
}

// The change is applied to a copy, so one that throws leaves the preferences as they were, and one
// that ends with equal values is neither announced nor saved. Listeners hear of the change before
// it is written.
void AppState::updatePreferences(const std::function<void(AppPreferences&)>& change) {
    auto changed = preferences_;
    change(changed);
    if (changed == preferences_) return;
    preferences_ = std::move(changed);
    announce(AppStateField::preferences);
    savePreferences();
}

// Works like updatePreferences() but saves nothing, so these flags are not carried into storage
// from here.
void AppState::updateViewFlags(const std::function<void(AppStateViewFlags&)>& change) {
    auto changed = viewFlags_;
    change(changed);
    if (changed == viewFlags_) return;
    viewFlags_ = std::move(changed);
    announce(AppStateField::viewFlags);
}

// Covers the preferences and the AI settings only; shortcuts, hosts and the other lists are
// written by their own save methods.
void AppState::savePreferences() {
    preferences_.save(*preferencesDefaults_);
    aiProviderSettings_->savePreferences();
}

void AppState::log(LogRow::Level level, std::string message, std::optional<std::string> details) {
    AppLogEvent event;
    event.source = "App";
    event.category = LogRow::Category::app;
    event.level = level;
    event.message = std::move(message);
    event.details = std::move(details);
    appendLog(event);
}

namespace {

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const auto& part : parts) text += (text.empty() ? "" : ", ") + part;
    return text;
}

}  // namespace

// Has to run before the readers: it creates the report they add to, and marks the lists that are
// missing from the damaged file so that they are not taken for lists that were simply empty.
void AppState::reportDamagedPreferencesFile() {
    const auto damage = preferencesDefaults_->damageFoundAtOpen();
    if (!damage) return;
    storedDataDamage_ = StoredDataDamage{};
    auto& said = *storedDataDamage_;
    said.file = damage->kind;
    said.copy = damage->copy;
    said.unreadableLines = damage->unreadableLines;
    for (const auto& key : damage->unreadableValues) {
        // A list that is still there is said by its reader, with what of it could be read.
        if (!isCollectionKey(key)) {
            said.lostSettings.push_back(key);
        } else if (!preferencesDefaults_->contains(key)) {
            // Nothing of this list is left to count, so the entry carries no number of kept
            // records.
            said.collections.push_back({key, std::nullopt, 0, {}, false});
            unreadableKeys_.insert(key);
        }
    }
    if (damage->cutAfter) {
        // Keys are stored in sorted order: every group and list that sorts after the cut was in the part lost.
        const auto& cut = *damage->cutAfter;
        for (const auto group : settingsGroups) {
            // The added 0x7f character sorts after the printable ASCII ones, so this builds a key
            // behind the last one of the group. With groups a, b and c and a cut after "b.k", a is
            // complete, b is listed because it may have lost keys after k, and c is listed whole.
            if (preferenceKey(std::string(group) + ".\x7f") > cut) said.lostAfterCut.emplace_back(group);
        }
        for (const auto& key : collectionKeys()) {
            // A list that sorts after the cut but is present was read after all and is not
            // reported as lost.
            if (key > cut && !preferencesDefaults_->contains(key)) said.lostAfterCut.push_back(key);
        }
    }
    const char* what = damage->kind == PreferencesFileDamage::Kind::empty     ? "the file is empty"
                       : damage->kind == PreferencesFileDamage::Kind::notText ? "the file is not a settings file"
                                                                               : "the file is cut short or damaged";
    std::string details = what;
    if (!said.lostSettings.empty()) details += "; values not read: " + joined(said.lostSettings);
    if (said.unreadableLines) details += "; lines whose key could not be read: " + std::to_string(said.unreadableLines);
    if (!said.lostAfterCut.empty()) details += "; cut after " + *damage->cutAfter + ", lost after it: " + joined(said.lostAfterCut);
    details += damage->copy ? "; a copy of it is kept at " + damage->copy->string() : "; no copy of it could be kept";
    log(LogRow::Level::err, "The settings file could not be read whole", details);
}

// Called by each reader that fails. Marking the key keeps the start-up from rewriting its value
// before a copy exists; `loss` is given only when some of the records could be told apart.
void AppState::reportUnreadable(const std::string& key, const std::string& reason, std::optional<StoredDataDamage::Collection> loss) {
    unreadableKeys_.insert(key);
    if (!storedDataDamage_) storedDataDamage_ = StoredDataDamage{};
    // One copy serves all the damaged values, so it is made at the first report; if that did not
    // work, the next report tries again.
    if (!storedDataDamage_->copy) storedDataDamage_->copy = preferencesDefaults_->keepCopyAsOpened();
    auto& collections = storedDataDamage_->collections;
    auto entry = loss.value_or(StoredDataDamage::Collection{});
    entry.key = key;
    // The notice keeps one entry per key, the first one reported, while the log gets a line for
    // every call.
    if (std::none_of(collections.begin(), collections.end(), [&](const auto& each) { return each.key == key; })) {
        collections.push_back(entry);
    }
    std::string details = key + ": " + reason;
    // A list that was cut short may have lost records nobody could count, so at least one is
    // assumed: 4 kept, 0 counted and a cut reads "4 records read, at least 1 lost".
    if (entry.kept) {
        details += "; " + std::to_string(*entry.kept) + " records read, " + (entry.cutShort ? "at least " : "") +
                   std::to_string(std::max<std::size_t>(entry.lost, entry.cutShort ? 1 : 0)) + " lost";
        if (!entry.lostNames.empty()) details += " (" + joined(entry.lostNames) + ")";
    }
    if (storedDataDamage_->copy) details += "; a copy of the settings file as it was is kept at " + storedDataDamage_->copy->string();
    log(LogRow::Level::warn, "Stored data could not be read whole", details);
    announce(AppStateField::notifications);
}

// Run only once a copy of the damaged file is kept, since it replaces the unreadable values with
// what was read. It needs storedDataDamage_ to be set. Hosts are missing from the list because
// runStartup() has already dealt with them, and intact lists are not touched.
void AppState::writeBackReadableData() {
    preferencesDefaults_->batch([this] {
        savePreferences();
        if (storedValueUnreadable(foldersKey)) saveHostFolders();
        if (storedValueUnreadable(expandedFoldersKey)) saveExpandedFolderIDs();
        if (storedValueUnreadable(consoleRoutesKey)) savePreferredConsoleRoutes();
        if (storedValueUnreadable(macrosKey)) writeMacros();
        if (storedValueUnreadable(snippetsKey)) saveSnippets();
        if (storedValueUnreadable(forwardRulesKey)) savePortForwardRules();
        if (storedValueUnreadable(alertRulesKey)) saveDashboardAlertRules();
        const auto& lost = storedDataDamage_->lostSettings;
        // The shortcuts are not among the marked lists, so their loss shows up as a lost setting
        // instead.
        if (std::find(lost.begin(), lost.end(), AppShortcuts::preferenceKey) != lost.end()) shortcuts_.saveShortcutDefinitions();
    });
}

// Nothing can mean two things: the key is absent, which is normal, or it holds a value of another
// type, which is reported here.
std::optional<std::string> AppState::storedData(const std::string& key) {
    const auto data = preferencesDefaults_->data(key);
    if (!data) {
        if (preferencesDefaults_->contains(key)) reportUnreadable(key, "the stored value is not data", std::nullopt);
        return std::nullopt;
    }
    return std::string(data->begin(), data->end());
}

std::optional<nlohmann::json> AppState::storedJSON(const std::string& key) {
    const auto text = storedData(key);
    // If the value was of the wrong type, storedData() has already reported it, so nothing is
    // added.
    if (!text) return std::nullopt;
    try {
        return parseWholeJSONText(*text);
    } catch (const nlohmann::json::exception& error) {
        reportUnreadable(key, error.what(), std::nullopt);
        return std::nullopt;
    }
}

// Every record that can still be read; nothing when the value is no list at all.
template <typename T>
std::optional<std::vector<T>> AppState::storedRecords(const std::string& key) {
    const auto text = storedData(key);
    if (!text) return std::nullopt;
    auto readable = readableRecords<T>(*text, storedDates);
    // A problem does not mean an empty result: with a readable array, the good records are
    // returned and the loss is counted. Only a value that is no array gives nothing, which keeps
    // an empty list apart from an unreadable one.
    if (readable.problem) {
        std::optional<StoredDataDamage::Collection> loss;
        if (readable.array) loss = StoredDataDamage::Collection{key, readable.records.size(), readable.lost, readable.lostNames, readable.cutShort};
        reportUnreadable(key, *readable.problem, std::move(loss));
    }
    if (!readable.array) return std::nullopt;
    // A member is not moved implicitly on return, so the move is spelled out to avoid copying
    // every record. The count for the report was taken before it.
    return std::move(readable.records);
}

// Temporary and sample hosts are left out of the result, and the flag tells runStartup() that the
// stored list no longer matches and should be rewritten.
std::vector<Host> AppState::loadHosts() {
    hostsDroppedAtLoad_ = false;
    auto stored = storedRecords<Host>(hostsKey);
    if (!stored) return {};
    std::vector<Host> kept;
    for (auto& host : *stored) {
        if (isTemporaryHost(host) || isSampleHost(host)) {
            hostsDroppedAtLoad_ = true;
            continue;
        }
        kept.push_back(std::move(host));
    }
    return kept;
}

std::vector<HostFolder> AppState::loadHostFolders() {
    auto stored = storedRecords<HostFolder>(foldersKey);
    if (!stored) return {};
    return normalizedHostFolders(std::move(*stored), listOrders_);
}

std::set<UUID> AppState::loadExpandedFolderIDs(const std::set<UUID>& validFolderIDs) {
    const auto json = storedJSON(expandedFoldersKey);
    // With nothing stored, every folder starts expanded. A stored empty array is different: it
    // means that all are collapsed.
    if (!json) return validFolderIDs;
    const bool strings = json->is_array() && std::all_of(json->begin(), json->end(), [](const auto& e) {
                             return e.is_string();
                         });
    if (!strings) {
        reportUnreadable(expandedFoldersKey, "expected an array of strings", std::nullopt);
        return validFolderIDs;
    }
    std::set<UUID> expanded;
    for (const auto& element : *json) {
        auto id = UUID::parse(element.template get<std::string>());
        // IDs that cannot be parsed or belong to no present folder are dropped without a report.
        if (id && validFolderIDs.contains(*id)) expanded.insert(*id);
    }
    return expanded;
}

// Returns whether a reference was cleared, so a caller that passes false can decide about writing
// itself. With `save` set, the hosts are saved even when nothing was cleared.
bool AppState::clearMissingHostFolderReferences(bool save) {
    // Folders that could not be read are unknown, not missing: the hosts keep their references.
    if (storedValueUnreadable(foldersKey)) return false;
    std::set<UUID> folderIDs;
    for (const auto& folder : hostFolders_) folderIDs.insert(folder.id);
    bool cleared = false;
    for (auto& host : hosts_) {
        if (host.folderID && !folderIDs.contains(*host.folderID)) {
            host.folderID.reset();
            cleared = true;
        }
    }
    if (cleared) announce(AppStateField::hosts);
    if (save) saveHosts();
    return cleared;
}

// An entry is kept only for a known host and only with the terminal or RDP route. Any other is
// left out and sets the flag, which makes runStartup() rewrite the stored routes.
std::map<UUID, AppRoute> AppState::loadPreferredConsoleRoutes(const std::set<UUID>& validHostIDs) {
    consoleRoutesPrunedAtLoad_ = false;
    const auto json = storedJSON(consoleRoutesKey);
    if (!json) return {};
    const bool strings = json->is_object() && std::all_of(json->begin(), json->end(), [](const auto& e) {
                             return e.is_string();
                         });
    if (!strings) {
        reportUnreadable(consoleRoutesKey, "expected an object of strings", std::nullopt);
        return {};
    }
    std::map<UUID, AppRoute> routes;
    for (const auto& [name, value] : json->items()) {
        const auto id = UUID::parse(name);
        const auto route = fromRawValue<AppRoute>(value.template get<std::string>());
        if (id && validHostIDs.contains(*id) && route && (*route == AppRoute::terminal || *route == AppRoute::rdp)) {
            routes[*id] = *route;
        } else {
            consoleRoutesPrunedAtLoad_ = true;
        }
    }
    return routes;
}

// Temporary hosts stay in memory but are not written. When the list cannot be encoded, the stored
// one remains as it was and false is returned.
bool AppState::writeHostList() {
    std::vector<Host> persisted;
    for (const auto& host : hosts_) {
        if (!isTemporaryHost(host)) persisted.push_back(host);
    }
    try {
        preferencesDefaults_->setValue(hostsKey, jsonBytes(arrayToJSON(persisted, storedDates)));
    } catch (const nlohmann::json::exception&) {
        return false;
    }
    return true;
}

void AppState::saveHosts() {
    std::set<UUID> persistedIDs;
    for (const auto& host : hosts_) {
        if (!isTemporaryHost(host)) persistedIDs.insert(host.id);
    }
    // Routes of hosts that are gone or temporary are pruned from memory even when the write below
    // fails.
    std::erase_if(preferredConsoleRoutesByHostID_, [&](const auto& entry) { return !persistedIDs.contains(entry.first); });
    if (!writeHostList()) return;
    // From here on the stored list is the user's current one, so the mark left by the unreadable
    // value no longer applies.
    unreadableKeys_.erase(hostsKey);
    savePreferredConsoleRoutes();
}

void AppState::loadRecordings() {
    recordingLibrary_.load(Date::now());
    recordings_ = recordingLibrary_.listedRecordings();
    // Retention runs after the list is filled and before the announcement, so listeners read the
    // list as it stands afterwards.
    if (hooks_.applyRecordingRetention) hooks_.applyRecordingRetention(*this);
    announce(AppStateField::recordings);
}

std::vector<Macro> AppState::loadMacros() {
    auto stored = storedRecords<Macro>(macrosKey);
    // An empty stored list counts as no list, so the default catalogue comes back at the next
    // start after the last macro was deleted and saved.
    if (!stored || stored->empty()) {
        return hooks_.defaultMacroCatalogue ? hooks_.defaultMacroCatalogue() : std::vector<Macro>{};
    }
    const auto now = Date::now();
    std::vector<Macro> macros;
    macros.reserve(stored->size());
    // All macros share one `now`, so the runs interrupted together get the same end time.
    for (auto& macro : *stored) macros.push_back(repairedInterruptedRun(std::move(macro), now));
    return macros;
}

std::vector<Snippet> AppState::loadSnippets() {
    auto stored = storedRecords<Snippet>(snippetsKey);
    // Empty and absent are treated alike, as with the macros.
    if (!stored || stored->empty()) {
        return hooks_.defaultSnippetCatalogue ? hooks_.defaultSnippetCatalogue() : std::vector<Snippet>{};
    }
    return std::move(*stored);
}

std::vector<PortForwardRule> AppState::loadPortForwardRules() {
    // No default catalogue here: without stored rules the list is simply empty, and runStartup()
    // filters the rules by host.
    return storedRecords<PortForwardRule>(forwardRulesKey).value_or(std::vector<PortForwardRule>{});
}

void AppState::loadDashboardAlertRules() {
    dashboardAlertRules_ = storedRecords<DashboardAlertRule>(alertRulesKey).value_or(std::vector<DashboardAlertRule>{});
    announce(AppStateField::dashboardAlertRules);
}

// Builds a new map instead of editing the old one: a host already known keeps its runtime state
// and gets its host fields refreshed, a new one gets a placeholder, and a host that is gone or no
// longer offers RDP falls out.
void AppState::syncRDPSessionSnapshots() {
    std::map<UUID, RDPSessionSnapshot> snapshots;
    for (const auto& host : hosts_) {
        if (!host.offers(Host::Kind::rdp)) continue;
        const auto existing = rdpSessionSnapshotsByHostID_.find(host.id);
        if (existing == rdpSessionSnapshotsByHostID_.end()) {
            snapshots[host.id] = RDPSessionSnapshot::placeholder(host);
            continue;
        }
        auto snapshot = existing->second;
        applyRDPHostFields(snapshot, host);
        snapshots[host.id] = std::move(snapshot);
    }
    // Certificate decisions follow the snapshots. This must come before the next line, which moves
    // the new map away.
    std::erase_if(rdpCertificateDecisionsByHostID_, [&](const auto& entry) { return !snapshots.contains(entry.first); });
    rdpSessionSnapshotsByHostID_ = std::move(snapshots);
    announce(AppStateField::rdpSessionSnapshots);
}

void AppState::setDashboardToastAlerts(std::vector<DashboardAlertItem> alerts) {
    dashboardToastAlerts_ = std::move(alerts);
    announce(AppStateField::dashboardToastAlerts);
}

void AppState::dismissDashboardToastAlert(const std::string& alertID) {
    // Announces only when an alert was really removed, so dismissing one twice causes no second
    // refresh.
    if (std::erase_if(dashboardToastAlerts_, [&](const DashboardAlertItem& alert) { return alert.id == alertID; }) > 0) {
        announce(AppStateField::dashboardToastAlerts);
    }
}

// Returns a copy, so the result stays valid when hosts_ changes but does not follow later edits.
// An empty ID and an unknown one both give nothing.
std::optional<Host> AppState::hostByID(const std::optional<UUID>& hostID) const {
    if (!hostID) return std::nullopt;
    for (const auto& host : hosts_) {
        if (host.id == *hostID) return host;
    }
    return std::nullopt;
}

}  // namespace kestrix
