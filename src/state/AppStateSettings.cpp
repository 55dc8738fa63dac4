/*
 * Applies settings changes and builds the proxy, local AI and AI provider configurations from
 * them. A typical setter limits the value, stores it through assignPreference, which announces a
 * real change, then saves the preferences and, for connection settings, refreshes the SSH
 * requests. The proxy password is kept apart from the preferences, in a credential store keyed by
 * proxy kind, host, port and user name, so proxy setters take the old identity before a change and
 * move or delete the password after it. Stores that may not answer at once are served by
 * coroutines on mainExecutor_, which hold AppState weakly and report their outcome through
 * networkProxyCredentialFailure_.
 */
#include <algorithm>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "ai/OnDeviceSuggestion.hpp"
#include "platform/SecretStore.hpp"
#include "session/AssistantRequestFlow.hpp"
#include "platform/Text.hpp"
#include "ssh/transport/NetworkProxyCredentialStore.hpp"
#include "state/AppState.hpp"

namespace kestrix {

namespace {


LocalAIResponseLanguage responseLanguage(AppLanguage language) {
    switch (language) {
        case AppLanguage::romanian: return LocalAIResponseLanguage::romanian;
        case AppLanguage::english: return LocalAIResponseLanguage::english;
        case AppLanguage::german: return LocalAIResponseLanguage::german;
    }
    // Reached only by a value outside the listed languages.
    return LocalAIResponseLanguage::romanian;
}

}  // namespace

// Returns false when the value is already set, and callers use that to skip saving and refreshing.
// It does not save by itself. Callers limit the value first, so asking for font size 25 while 20
// is set changes nothing.
template <typename T>
bool AppState::assignPreference(T AppPreferences::*member, T value) {
    if (preferences_.*member == value) return false;
    preferences_.*member = std::move(value);
    announce(AppStateField::preferences);
    return true;
}

// Trims and limits again on reading, so the result is in range even if the preferences were not
// filled through the setters below.
NetworkProxyConfiguration AppState::networkProxyConfiguration() const {
    NetworkProxyConfiguration configuration;
    configuration.kind = preferences_.networkProxyKind;
    configuration.host = text::trimmed(preferences_.networkProxyHost);
    configuration.port = std::clamp(preferences_.networkProxyPort, 1, 65535);
    configuration.authenticationEnabled = preferences_.networkProxyAuthenticationEnabled;
    configuration.username = text::trimmed(preferences_.networkProxyUsername);
    return configuration;
}

LocalAIConfiguration AppState::localAIConfiguration() const {
    // The values are matched by position, so their order must follow the fields of
    // LocalAIConfiguration.
    return {preferences_.localAIEnabled, preferences_.localAIEnabledCommands, preferences_.localAITrainingCaptureEnabled,
            responseLanguage(preferences_.appLanguage), preferences_.onDeviceAIEnabled};
}

// Sensitive mode comes from the preferences, everything else from aiProviderSettings_, which must
// be set. Only whether an API key is configured is passed on, not the key.
AIProviderConfiguration AppState::aiProviderConfiguration() const {
    AIProviderConfiguration configuration;
    const auto& providers = *aiProviderSettings_;
    configuration.mode = providers.aiProviderMode();
    configuration.sensitiveModeEnabled = preferences_.aiSensitiveModeEnabled;
    configuration.openAIEnabled = providers.openAIProviderEnabled();
    configuration.anthropicEnabled = providers.anthropicProviderEnabled();
    configuration.openAIModel = providers.openAIModel();
    configuration.anthropicModel = providers.anthropicModel();
    configuration.featureRoutes = providers.aiFeatureRoutes();
    configuration.openAIAPIKeyConfigured = providers.openAIAPIKeyConfigured();
    configuration.anthropicAPIKeyConfigured = providers.anthropicAPIKeyConfigured();
    configuration.codexCLIPath = providers.aiCLIAvailability().codexPath;
    configuration.claudeCLIPath = providers.aiCLIAvailability().claudePath;
    return configuration;
}

// There is an identity only when a proxy kind is chosen, authentication is on and both host and
// user name are filled in. Lowercasing makes Proxy.Local and proxy.local share one stored
// password, so a change of case alone moves nothing.
std::optional<NetworkProxyCredentialIdentity> AppState::currentNetworkProxyCredentialIdentity() const {
    const auto configuration = networkProxyConfiguration();
    if (configuration.kind == NetworkProxyKind::none || !configuration.authenticationEnabled ||
        configuration.host.empty() || configuration.username.empty()) {
        return std::nullopt;
    }
    return NetworkProxyCredentialIdentity{configuration.kind, text::lowercased(configuration.host), configuration.port,
                                          text::lowercased(configuration.username)};
}

bool AppState::hostSupportsRDPPredicate(const UUID& hostID) const {
    const auto host = hostByID(hostID);
    // An unknown host id counts as not supporting RDP.
    if (!host) return false;
    return host->offers(Host::Kind::rdp);
}

// Half of the extra line height, for one side of the line. With multiplier 1.4 and font size 15 it
// is 0.4 * 15 * 0.5 = 3; a multiplier below 1 gives 0 rather than a negative padding.
double AppState::terminalLinePadding() const {
    return std::max(0.0, (preferences_.terminalLineHeightMultiplier - 1) * preferences_.terminalFontSize * 0.5);
}

// Of the setters here, only the SSH agent switch passes true.
void AppState::refreshRequests(bool reResolve) {
    refreshSSHConnectionRequests(reResolve);
}

void AppState::setTerminalFontSize(double value) {
    if (assignPreference(&AppPreferences::terminalFontSize, std::clamp(value, 10.0, 20.0))) savePreferences();
}

void AppState::setTerminalLineHeightMultiplier(double value) {
    if (assignPreference(&AppPreferences::terminalLineHeightMultiplier, std::clamp(value, 1.0, 2.2))) savePreferences();
}

// The limits are 500 and 20000 lines, so 100 is stored as 500. The requests are refreshed only
// after a real change.
void AppState::setTerminalScrollbackLines(int value) {
    if (!assignPreference(&AppPreferences::terminalScrollbackLines, std::clamp(value, 500, 20000))) return;
    savePreferences();
    refreshRequests(false);
}

void AppState::setTerminalSemanticColorMode(TerminalSemanticColorMode value) {
    if (assignPreference(&AppPreferences::terminalSemanticColorMode, value)) savePreferences();
}

void AppState::setSSHOperationTimeoutSeconds(int value) {
    // At least one second; zero and negative values become 1.
    if (!assignPreference(&AppPreferences::sshOperationTimeoutSeconds, std::max(value, 1))) return;
    savePreferences();
    refreshRequests(false);
}

void AppState::setSSHKeepaliveIntervalSeconds(int value) {
    // Unlike the timeout above, zero is a valid value here; only negative ones are raised to it.
    if (!assignPreference(&AppPreferences::sshKeepaliveIntervalSeconds, std::max(value, 0))) return;
    savePreferences();
    refreshRequests(false);
}

void AppState::setSSHAgentEnabled(bool value) {
    if (!assignPreference(&AppPreferences::sshAgentEnabled, value)) return;
    savePreferences();
    // Asks for the requests to be resolved again, not just refreshed, before the agent status and
    // configured keys are brought up to date.
    refreshRequests(true);
    refreshSSHAgentStatus();
    updateConfiguredSSHKeys();
}

void AppState::setSSHAgentKeyLifetimeSeconds(int value) {
    // The upper limit of 86400 seconds is one day.
    if (!assignPreference(&AppPreferences::sshAgentKeyLifetimeSeconds, std::clamp(value, 0, 86400))) return;
    savePreferences();
    refreshRequests(false);
}

void AppState::setSSHAutoReconnectAttempts(int value) {
    if (!assignPreference(&AppPreferences::sshAutoReconnectAttempts, std::clamp(value, 1, 5))) return;
    savePreferences();
    refreshRequests(false);
}

void AppState::setSSHTransportPreference(SSHTransportPreference value) {
    if (!assignPreference(&AppPreferences::sshTransportPreference, value)) return;
    savePreferences();
    refreshRequests(false);
}

// The one place that changes the failure text. Passing nullopt clears it, and repeating the same
// text announces nothing, so every successful write may call this freely.
void AppState::setNetworkProxyCredentialFailure(std::optional<std::string> failure) {
    if (failure == networkProxyCredentialFailure_) return;
    networkProxyCredentialFailure_ = std::move(failure);
    announce(AppStateField::networkProxyPassword);
}

// Shows the failure to the user and logs it, then returns false so that callers can pass the
// result straight on. The dynamic type of the error matters: a SecretStoreNotAnswering gets a
// localized cause, any other error its own message.
bool AppState::noteNetworkProxyPasswordFailure(bool saving, const SecretStoreError& error) {
    const bool notAnswering = dynamic_cast<const SecretStoreNotAnswering*>(&error) != nullptr;
    const std::string cause = notAnswering ? localizedText("keyring.notAnswering") : std::string(error.what());
    setNetworkProxyCredentialFailure(
        localizedText(saving ? "Parola proxy nu a putut fi salvată în keyring-ul desktopului: "
                             : "Parola proxy nu a putut fi ștearsă din keyring-ul desktopului: ") +
        cause);
    appendLog(AppLogEvent{std::nullopt, std::nullopt, "Network", LogRow::Level::err,
                          saving ? "Proxy password save failed" : "Proxy password delete failed", LogRow::Category::app,
                          cause, std::nullopt});
    return false;
}

// True means deleted, queued, or no store to delete from. For a queued delete the real outcome
// arrives later through networkProxyCredentialFailure_.
bool AppState::forgetNetworkProxyPassword(const NetworkProxyCredentialIdentity& identity) {
    if (!networkProxyCredentialStore_) return true;
    // Without an executor there is nothing to run a coroutine on, so even a slow store is then
    // called directly.
    if (!networkProxyCredentialStore_->answersAtOnce() && mainExecutor_) {
        // The empty password marks the entry as a delete.
        queueNetworkProxyPasswordWrite({}, identity);
        return true;
    }
    try {
        networkProxyCredentialStore_->deletePassword(identity);
    } catch (const SecretStoreError& error) {
        return noteNetworkProxyPasswordFailure(false, error);
    }
    setNetworkProxyCredentialFailure(std::nullopt);
    return true;
}

// Same contract as forgetNetworkProxyPassword: false is returned only when a direct call failed,
// and true may just mean queued.
bool AppState::storeNetworkProxyPassword(const std::string& password, const NetworkProxyCredentialIdentity& identity) {
    if (!networkProxyCredentialStore_) return true;
    if (password.empty()) return forgetNetworkProxyPassword(identity);
    if (!networkProxyCredentialStore_->answersAtOnce() && mainExecutor_) {
        queueNetworkProxyPasswordWrite(password, identity);
        return true;
    }
    try {
        networkProxyCredentialStore_->savePassword(password, identity);
    } catch (const SecretStoreError& error) {
        return noteNetworkProxyPasswordFailure(true, error);
    }
    setNetworkProxyCredentialFailure(std::nullopt);
    return true;
}

void AppState::queueNetworkProxyPasswordWrite(std::string password, const NetworkProxyCredentialIdentity& identity) {
    auto& writes = networkProxyPasswordWrites_;
    // The writer runs while the queue holds a write, the first one being under way: only those behind it
    // can still be replaced.
    const bool writerRuns = !writes.empty();
    // With one write under way and B waiting, a later C for the same identity replaces B, so
    // typing quickly does not store every keystroke. With only the running write in the queue, C
    // is appended. A different identity is also appended, which keeps the order of writes.
    if (writes.size() > 1 && writes.back().identity == identity) {
        writes.back().password = std::move(password);
    } else {
        writes.push_back({std::move(password), identity});
    }
    // Uses the state from before the push, since the queue is never empty at this point. A second
    // writer would process the same front entry twice.
    if (writerRuns) return;
    boost::asio::co_spawn(mainExecutor_, awaitQueuedNetworkProxyPasswordWrites(weak_from_this()), boost::asio::detached);
}

// Works through the queue one write at a time, in order. A write that fails is reported and
// dropped like a finished one, not repeated.
boost::asio::awaitable<void> AppState::awaitQueuedNetworkProxyPasswordWrites(std::weak_ptr<AppState> weak) {
    for (;;) {
        std::shared_ptr<NetworkProxyCredentialStoring> store;
        NetworkProxyPasswordWrite write;
        {
            // The strong reference ends with this block, so a store that is slow to answer does
            // not keep AppState alive during the wait.
            const auto state = weak.lock();
            if (!state) co_return;
            if (state->networkProxyPasswordWrites_.empty() || !state->networkProxyCredentialStore_) {
                // An emptied queue lets the next queued write start a new writer; leftovers would
                // look like a writer still running.
                state->networkProxyPasswordWrites_.clear();
                co_return;
            }
            store = state->networkProxyCredentialStore_;
            // Copied, not removed: the entry stays at the front as the sign that a write is under
            // way.
            write = state->networkProxyPasswordWrites_.front();
        }
        auto stored = awaitStoreNetworkProxyPassword(weak, store, std::move(write.password), std::move(write.identity));
        co_await std::move(stored);
        const auto state = weak.lock();
        if (!state) co_return;
        // Removed only now that the write has ended. Entries added during the wait are behind it
        // and are picked up by the next round.
        state->networkProxyPasswordWrites_.pop_front();
    }
}

// An empty password deletes. The typed password lives on in the coroutine only, never in a log.
boost::asio::awaitable<bool> AppState::awaitStoreNetworkProxyPassword(std::weak_ptr<AppState> weak,
                                                                      std::shared_ptr<NetworkProxyCredentialStoring> store,
                                                                      std::string password,
                                                                      NetworkProxyCredentialIdentity identity) {
    // Noted before the password is moved away, because its content cannot be relied on afterwards.
    const bool saving = !password.empty();
    // Kept in two variables because copying a SecretStoreNotAnswering into a plain
    // SecretStoreError would slice it, and noteNetworkProxyPasswordFailure could no longer
    // recognize it. For the same reason the more specific type is caught first.
    std::optional<SecretStoreNotAnswering> notAnswering;
    std::optional<SecretStoreError> failure;
    try {
        if (saving) {
            co_await store->awaitSavePassword(std::move(password), std::move(identity));
        } else {
            co_await store->awaitDeletePassword(std::move(identity));
        }
    } catch (const SecretStoreNotAnswering& error) {
        notAnswering = error;
    } catch (const SecretStoreError& error) {
        failure = error;
    }
    const auto state = weak.lock();
    // With AppState gone there is nobody to report to; false here does not tell whether the store
    // made the change.
    if (!state) co_return false;
    if (notAnswering) co_return state->noteNetworkProxyPasswordFailure(saving, *notAnswering);
    if (failure) co_return state->noteNetworkProxyPasswordFailure(saving, *failure);
    state->setNetworkProxyCredentialFailure(std::nullopt);
    co_return true;
}

// Forgets the typed text only, not the stored password. Otherwise setNetworkProxyPassword would
// find the same password typed for the changed proxy equal to the old one and skip storing it.
void AppState::clearTypedNetworkProxyPassword() {
    if (networkProxyPassword_.empty()) return;
    networkProxyPassword_.clear();
    announce(AppStateField::networkProxyPassword);
}

void AppState::setNetworkProxyKind(NetworkProxyKind value) {
    if (value == preferences_.networkProxyKind) return;
    // Must be read before the kind changes, as the identity is computed from the preferences.
    const auto previous = currentNetworkProxyCredentialIdentity();
    preferences_.networkProxyKind = value;
    if (value == NetworkProxyKind::none) {
        if (previous) forgetNetworkProxyPassword(*previous);
        // Turning the proxy off also turns authentication off, so choosing a kind later starts
        // without an identity and has no password to move.
        preferences_.networkProxyAuthenticationEnabled = false;
    } else {
        // The kind is part of the identity: the stored password goes with the proxy to its new kind.
        moveNetworkProxyPassword(previous);
    }
    announce(AppStateField::preferences);
    clearTypedNetworkProxyPassword();
    savePreferences();
    refreshRequests(false);
}

void AppState::setNetworkProxyAuthenticationEnabled(bool value) {
    // Authentication cannot be on without a proxy. Forced to false before the comparison, such a
    // request usually ends as no change.
    if (preferences_.networkProxyKind == NetworkProxyKind::none) value = false;
    if (value == preferences_.networkProxyAuthenticationEnabled) return;
    const auto previous = currentNetworkProxyCredentialIdentity();
    preferences_.networkProxyAuthenticationEnabled = value;
    if (!value && previous) forgetNetworkProxyPassword(*previous);
    announce(AppStateField::preferences);
    clearTypedNetworkProxyPassword();
    savePreferences();
    refreshRequests(false);
}

// The stored password follows the proxy to its new kind, address, port or user name, so that editing the
// settings neither strands the old secret nor loses the password. A password already stored for the new
// identity wins, and the old one is then deleted. The old one is deleted only once the new one is stored.
void AppState::moveNetworkProxyPassword(const std::optional<NetworkProxyCredentialIdentity>& from) {
    // Computed from the preferences as they are now, so callers must apply the change first and
    // pass the identity from before it.
    const auto to = currentNetworkProxyCredentialIdentity();
    if (!networkProxyCredentialStore_ || !from || !to || *from == *to) return;
    if (!networkProxyCredentialStore_->answersAtOnce() && mainExecutor_) {
        boost::asio::co_spawn(mainExecutor_,
                              awaitMoveNetworkProxyPassword(weak_from_this(), networkProxyCredentialStore_, *from, *to),
                              boost::asio::detached);
        return;
    }
    const auto password = networkProxyCredentialStore_->password(*from);
    if (!password) return;
    // If the new entry cannot be stored, the function ends here and the old password stays where
    // it was.
    if (!networkProxyCredentialStore_->password(*to) && !storeNetworkProxyPassword(*password, *to)) return;
    forgetNetworkProxyPassword(*from);
}

// The waiting form of moveNetworkProxyPassword, with the same order of steps. The identities are
// taken by value because the coroutine goes on after its caller has returned.
boost::asio::awaitable<void> AppState::awaitMoveNetworkProxyPassword(std::weak_ptr<AppState> weak,
                                                                     std::shared_ptr<NetworkProxyCredentialStoring> store,
                                                                     NetworkProxyCredentialIdentity from,
                                                                     NetworkProxyCredentialIdentity to) {
    std::optional<std::string> password;
    bool toHasOne = false;
    try {
        password = co_await store->awaitPassword(from);
        // The target is looked up only if there is a password to move.
        if (password) toHasOne = (co_await store->awaitPassword(to)).has_value();
    } catch (const SecretStoreNotAnswering& error) {
        if (const auto state = weak.lock()) state->noteNetworkProxyPasswordFailure(true, error);
        co_return;
    }
    if (!password) co_return;
    // Awaits the write itself instead of queueing it, since the delete below may run only after
    // the new entry is known to be stored. A target that already has a password skips the write
    // and goes straight to the delete.
    if (!toHasOne && !co_await awaitStoreNetworkProxyPassword(weak, store, std::move(*password), to)) co_return;
    co_await awaitStoreNetworkProxyPassword(weak, store, {}, std::move(from));
}

// Shared by host and user name, chosen by the member pointer. The value is trimmed before it is
// compared, so adding blanks around the same host is no change and leaves the stored password and
// the typed one alone.
void AppState::setNetworkProxyText(std::string AppPreferences::*member, const std::string& value) {
    const auto previous = currentNetworkProxyCredentialIdentity();
    if (!assignPreference(member, text::trimmed(value))) return;
    moveNetworkProxyPassword(previous);
    clearTypedNetworkProxyPassword();
    savePreferences();
    refreshRequests(false);
}

void AppState::setNetworkProxyHost(const std::string& value) {
    setNetworkProxyText(&AppPreferences::networkProxyHost, value);
}

void AppState::setNetworkProxyUsername(const std::string& value) {
    setNetworkProxyText(&AppPreferences::networkProxyUsername, value);
}

void AppState::setNetworkProxyPort(int value) {
    const auto previous = currentNetworkProxyCredentialIdentity();
    // The range of valid TCP ports: 0 becomes 1 and 70000 becomes 65535.
    if (!assignPreference(&AppPreferences::networkProxyPort, std::clamp(value, 1, 65535))) return;
    moveNetworkProxyPassword(previous);
    clearTypedNetworkProxyPassword();
    savePreferences();
    refreshRequests(false);
}

// Never trimmed: blanks can be part of a password.
void AppState::setNetworkProxyPassword(const std::string& value) {
    if (value == networkProxyPassword_) return;
    networkProxyPassword_ = value;
    announce(AppStateField::networkProxyPassword);
    // Without a complete identity the password stays in memory only. An empty value deletes the
    // stored one. The preferences are not saved here, because the password is not part of them.
    if (const auto identity = currentNetworkProxyCredentialIdentity()) storeNetworkProxyPassword(networkProxyPassword_, *identity);
    refreshRequests(false);
}

void AppState::setMaximumConcurrentConnections(int value) {
    if (!assignPreference(&AppPreferences::maximumConcurrentConnections, std::clamp(value, 1, 100))) return;
    savePreferences();
    refreshRequests(false);
}

void AppState::setAppearanceAccentChoice(int value) {
    const int choice = std::clamp(value, 0, 5);
    if (!assignPreference(&AppPreferences::appearanceAccentChoice, choice)) return;
    // The stored choice may exceed the palette, so only the index given to the theme is limited to
    // the last colour.
    if (hooks_.setThemeAccentIndex) hooks_.setThemeAccentIndex(std::min(choice, accentPaletteCount - 1));
    savePreferences();
}

void AppState::setAppLanguage(AppLanguage value) {
    if (assignPreference(&AppPreferences::appLanguage, value)) savePreferences();
}

void AppState::setDateFormatPreference(AppDateFormatPreference value) {
    if (assignPreference(&AppPreferences::dateFormatPreference, value)) savePreferences();
}

void AppState::setTimeFormat(AppTimeFormatPreference value) {
    if (assignPreference(&AppPreferences::timeFormatPreference, value)) savePreferences();
}

void AppState::setAutoUpdateEnabled(bool value) {
    if (!assignPreference(&AppPreferences::autoUpdateEnabled, value)) return;
    savePreferences();
    if (!updateCheckFlow_) return;
    // Applied for both on and off; a check for updates follows only when the setting was turned
    // on.
    updateCheckFlow_->applyUpdateInstallerSettings();
    if (value) updateCheckFlow_->checkForAppUpdates();
}

void AppState::setBetaUpdatesEnabled(bool value) {
    if (!assignPreference(&AppPreferences::betaUpdatesEnabled, value)) return;
    // Resets the status before the new check, which could otherwise be mixed with a result from
    // the other channel.
    if (updateCheckFlow_) updateCheckFlow_->resetStatusForChannelChange();
    savePreferences();
    if (!updateCheckFlow_) return;
    updateCheckFlow_->applyUpdateInstallerSettings();
    // Switching the channel starts a check only if automatic updates are on.
    if (preferences_.autoUpdateEnabled) updateCheckFlow_->checkForAppUpdates();
}

void AppState::setDashboardToastNotificationsEnabled(bool value) {
    if (!assignPreference(&AppPreferences::dashboardToastNotificationsEnabled, value)) return;
    // Turning toasts off also removes those still showing, not just future ones.
    if (!value && !dashboardToastAlerts_.empty()) setDashboardToastAlerts({});
    savePreferences();
}

void AppState::setLocalAICommandEnabled(LocalAICommand command, bool enabled) {
    // Edits a copy, so that assignPreference can compare it with the stored set. Enabling a
    // command that is already enabled leaves the set equal and saves nothing.
    auto commands = preferences_.localAIEnabledCommands;
    if (enabled) {
        commands.insert(command);
    } else {
        commands.erase(command);
    }
    if (assignPreference(&AppPreferences::localAIEnabledCommands, std::move(commands))) savePreferences();
}

std::optional<std::string> AppState::onDeviceModelUnavailableReason() const {
    if (assistantServices_ && assistantServices_->onDeviceModel) {
        // The namespace is spelled out because the member function of the same name would
        // otherwise be found first.
        return kestrix::onDeviceModelUnavailableReason(*assistantServices_->onDeviceModel);
    }
    return kestrix::onDeviceModelUnavailableReason(UnavailableOnDeviceLanguageModel());
}

void AppState::exportLocalAIAdapterDataset() {
    // Copied into the callback so that it does not depend on this object. Without a picker the
    // callback returns no path.
    const auto picker = filePicker_;
    localAITraining_.exportLocalAITrainingDataset(
        [picker](const LocalAITrainingExportPanel& panel) -> std::optional<std::filesystem::path> {
            if (!picker) return std::nullopt;
            FilePickerRequest request;
            request.title = "Export";
            request.confirmTitle = "Export";
            request.startFolder = panel.startingFolder;
            request.selectedName = panel.proposedFileName;
            return picker->chooseSaveFile(request);
        });
}

}  // namespace kestrix
