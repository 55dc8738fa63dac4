#include <algorithm>

#include "session/TerminalSessionViewModel.hpp"
#include "state/AppState.hpp"
#include "state/AppStateDefaults.hpp"

namespace kestrix {

namespace {

constexpr std::size_t recentTrainingExampleLimit = 200;

std::int64_t scrollbackLimit(const AppPreferences& preferences) {
    return std::max<std::int64_t>(preferences.terminalScrollbackLines, 500);
}

std::int64_t reconnectAttemptLimit(const AppPreferences& preferences) {
    return std::max<std::int64_t>(preferences.sshAutoReconnectAttempts, 1);
}

}  // namespace

void AppState::reapplyTerminalSession(TerminalSessionViewModel& session, const Host& host,
                                      const SSHConnectionRequest& request) {
    const auto scrollback = scrollbackLimit(preferences_);
    const auto attempts = reconnectAttemptLimit(preferences_);
    // Re-applying resets the connection diagnostics and republishes the buffer, so unchanged inputs (the
    // screen asks for its session on every draw) leave the session alone.
    if (session.host() == host && session.request() == request && session.maximumScrollbackLines() == scrollback &&
        session.autoReconnectEnabled() == preferences_.sshAutoReconnectEnabled &&
        session.maxAutomaticReconnectAttempts() == attempts) {
        return;
    }
    session.applyConfiguration(host, request, scrollback, preferences_.sshAutoReconnectEnabled, attempts);
}

void AppState::completeAssistantServices() {
    if (assistantServicesCompleted_ || !assistantServices_) return;
    assistantServicesCompleted_ = true;
    const std::weak_ptr<AppState> weak = weak_from_this();
    auto& services = *assistantServices_;
    if (!services.apiKey && !services.awaitAPIKey) {
        // Never asks a store that can stall on the main thread: a request awaits the key instead.
        services.apiKey = [weak](AIProviderID provider) -> std::optional<std::string> {
            const auto state = weak.lock();
            if (!state) return std::nullopt;
            auto& store = state->aiProviderCredentialStore();
            return store.answersAtOnce() ? store.apiKey(provider) : store.cachedAPIKey(provider);
        };
        services.awaitAPIKey = [weak](AIProviderID provider) -> boost::asio::awaitable<std::optional<std::string>> {
            auto state = weak.lock();
            if (!state) co_return std::nullopt;
            // The read holds what it needs itself; the state is not held while the store is waited for.
            auto reading = state->aiProviderCredentialStore().awaitAPIKey(provider);
            state.reset();
            co_return co_await std::move(reading);
        };
    }
    if (!services.onAPIKeyChecked) {
        services.onAPIKeyChecked = [weak](AIProviderID provider, const std::string& key, const AIAPIKeyCheck& check) {
            if (const auto state = weak.lock()) state->aiProviderSettings().recordAPIKeyCheck(provider, key, check);
        };
    }
    if (!services.localizedText) {
        services.localizedText = [weak](std::string_view key) {
            const auto state = weak.lock();
            return state ? state->localizedText(key) : std::string(key);
        };
    }
    if (!services.clipboard) services.clipboard = clipboard_.get();
    if (!services.chooseExportFile && filePicker_) {
        services.chooseExportFile = [picker = filePicker_](const std::string& name, const std::filesystem::path& folder) {
            FilePickerRequest request;
            request.title = "Export transcript";
            request.confirmTitle = "Save";
            request.startFolder = folder;
            request.selectedName = name;
            return picker->chooseSaveFile(request);
        };
    }
    if (!services.webSession.blockingExecutor) services.webSession.blockingExecutor = backgroundExecutor_;
}

std::shared_ptr<TerminalSessionViewModel> AppState::makeTerminalSession(const SessionTab& tab, const Host& host) {
    if (!host.offersSSH()) return nullptr;
    const auto request = sshConnectionRequest(host);
    if (!request || !tab.terminalSessionID) return nullptr;
    const auto sessionID = *tab.terminalSessionID;
    if (const auto existing = terminalSessionsByTabID_.find(sessionID); existing != terminalSessionsByTabID_.end()) {
        reapplyTerminalSession(*existing->second, host, *request);
        return existing->second;
    }
    auto session = createTerminalSession(host, *request, &tab);
    if (!session) return nullptr;
    terminalSessionsByTabID_[sessionID] = session;
    refreshSSHConnectionState(host.id);
    return session;
}

std::shared_ptr<TerminalSessionViewModel> AppState::createTerminalSession(const Host& host,
                                                                          const SSHConnectionRequest& request,
                                                                          const SessionTab* tab) {
    if (!network_ || !hostKeyStore_ || !mainExecutor_) return nullptr;

    TerminalSessionViewModel::Configuration configuration;
    configuration.host = host;
    configuration.request = request;
    configuration.hostKeyStore = hostKeyStore_;
    configuration.network = network_;
    configuration.maximumScrollbackLines = scrollbackLimit(preferences_);
    configuration.autoReconnectEnabled = preferences_.sshAutoReconnectEnabled;
    configuration.maxAutomaticReconnectAttempts = reconnectAttemptLimit(preferences_);
    // A tab's shell gets only what the user sends: its prompts are recognised by their shape and its lines read
    // off the screen. Sessions outside the tabs are read by their owners, whose wrapped commands report theirs.
    configuration.shellIntegrationEnabled = false;
    configuration.commandExitMarkersEnabled = tab == nullptr;
    configuration.connectionRequestResolver =
        sshConnectionRequestResolver(host.id, tab ? tab->terminalSessionID : std::nullopt);

    const std::weak_ptr<AppState> weak = weak_from_this();
    if (tab) {
        const auto sessionID = *tab->terminalSessionID;
        configuration.onConnectionStateChange = [weak, tab = *tab, host](const SSHConnectionState& state) {
            if (const auto appState = weak.lock()) appState->handleTerminalConnectionStateChange(state, tab, host);
        };
        configuration.onLogEvent = [weak, sessionID](const AppLogEvent& event) {
            const auto state = weak.lock();
            if (!state) return;
            auto entry = event;
            entry.sessionID = sessionID;
            state->appendLog(entry);
        };
        configuration.onRecordingEvent = [weak, sessionID, host](const TerminalSessionRecordingEvent& event) {
            const auto state = weak.lock();
            if (!state) return;
            state->recordTerminalSessionEvent(event, {RecordingType::ssh, sessionID},
                                              state->hostByID(host.id).value_or(host));
        };
    }
    configuration.localizedText = [weak](std::string_view key) {
        const auto state = weak.lock();
        return state ? state->localizedText(key) : std::string(key);
    };
    configuration.localAIConfigurationProvider = [weak] {
        const auto state = weak.lock();
        return state ? state->localAIConfiguration() : defaultLocalAIConfiguration();
    };
    configuration.aiProviderConfigurationProvider = [weak] {
        const auto state = weak.lock();
        return state ? state->aiProviderConfiguration() : defaultAIProviderConfiguration();
    };
    configuration.onLocalAITrainingExample = [weak](const LocalAITrainingExample& example) {
        if (const auto state = weak.lock()) state->localAITrainingCapture().captureLocalAITrainingExample(example);
    };
    configuration.recentLocalAITrainingExamples = [weak]() -> std::vector<LocalAITrainingExample> {
        const auto state = weak.lock();
        if (!state) return {};
        return state->localAITrainingCapture().localAITrainingStore().loadExamples(recentTrainingExampleLimit);
    };

    if (assistantServices_) {
        completeAssistantServices();
        configuration.assistantBody = makeAssistantBody(assistantServices_);
    }

    // The session writes its "Terminal pregătit pentru …" line itself when it is made.
    return TerminalSessionViewModel::create(mainExecutor_, std::move(configuration));
}

std::shared_ptr<TerminalSessionViewModel> AppState::ensureTerminalSession(const Host& host) {
    if (!host.offersSSH()) return nullptr;
    const auto terminalTabOfHost = [&](const SessionTab& tab) {
        return tab.hostID == host.id && tab.route == AppRoute::terminal;
    };
    auto preferred = std::find_if(tabs_.begin(), tabs_.end(), [&](const SessionTab& tab) {
        return activeTabID_ && tab.id == *activeTabID_ && terminalTabOfHost(tab);
    });
    if (preferred == tabs_.end()) preferred = std::find_if(tabs_.begin(), tabs_.end(), terminalTabOfHost);
    if (preferred == tabs_.end()) return nullptr;
    const auto tab = *preferred;
    return makeTerminalSession(tab, host);
}

std::shared_ptr<TerminalSessionViewModel> AppState::activeTerminalSessionModel() {
    if (!activeTabID_) return nullptr;
    const auto tab = std::find_if(tabs_.begin(), tabs_.end(), [&](const SessionTab& candidate) {
        return candidate.id == *activeTabID_ && candidate.route == AppRoute::terminal;
    });
    if (tab == tabs_.end() || !tab->hostID) return nullptr;
    const auto host = std::find_if(hosts_.begin(), hosts_.end(), [&](const Host& candidate) {
        return candidate.id == *tab->hostID && candidate.offersSSH();
    });
    if (host == hosts_.end()) return nullptr;
    const auto activeTab = *tab;
    const auto activeHost = *host;
    return makeTerminalSession(activeTab, activeHost);
}

void AppState::reconfigureTerminalSessions(const Host& host, const SSHConnectionRequest& request) {
    for (const auto& tab : tabs_) {
        if (tab.route != AppRoute::terminal || tab.hostID != host.id || !tab.terminalSessionID) continue;
        const auto session = terminalSessionsByTabID_.find(*tab.terminalSessionID);
        if (session != terminalSessionsByTabID_.end()) reapplyTerminalSession(*session->second, host, request);
    }
    for (const auto& [purpose, session] : hostScopedTerminalSessions_.entriesOfHost(host.id)) {
        reapplyTerminalSession(*session, host, hostScopedRequest(request, purpose));
    }
}

}  // namespace kestrix
