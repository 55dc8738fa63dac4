#include "ui/home/NewConsoleForm.hpp"

#include <algorithm>
#include <charconv>

#include "platform/Text.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "ssh/core/SSHHost.hpp"
#include "ssh/core/SSHHostValidation.hpp"
#include "state/AppState.hpp"
#include "ui/home/HomeScreenState.hpp"
#include "ui/home/RDPPreset.hpp"

namespace kestrix {

namespace {

using Status = NewConsoleTestStatus;

constexpr std::string_view sshPasswordNeededMessage = "Parola este necesară pentru prima conectare SSH.";
constexpr std::string_view sshStoredAuthMissingMessage =
    "Nu există o parolă salvată pentru acest host; introdu parola.";
constexpr std::string_view rdpBlankFieldsMessage = "Completează hostul și username-ul pentru RDP.";
constexpr std::string_view rdpPasswordNeededMessage = "Parola este necesară pentru prima conectare RDP.";
constexpr std::string_view sshCredentialsNotSavedMessage =
    "Hostul este salvat, dar credențialele nu au putut fi păstrate în keyring (le folosește doar până la "
    "închiderea aplicației): ";



bool offersSSH(const Host& host) {
    const auto kinds = host.effectiveKinds();
    return std::find(kinds.begin(), kinds.end(), Host::Kind::ssh) != kinds.end();
}

// A failed check of the primary action: the row shows why, and no running test may overwrite it.
void failSSH(NewConsoleForm& form, std::string_view message, std::optional<ConnectionFormField> field = std::nullopt) {
    ++form.sshTestGeneration;
    form.sshTestStatus = Status::failure;
    form.sshTestMessage = std::string(message);
    form.submitError = std::string(message);
    form.invalidField = field;
}

void failRDP(NewConsoleForm& form, std::string_view message, std::optional<ConnectionFormField> field = std::nullopt) {
    ++form.rdpTestGeneration;
    form.rdpTestStatus = Status::failure;
    form.rdpTestMessage = std::string(message);
    form.submitError = std::string(message);
    form.invalidField = field;
}

void applyAgentRule(NewConsoleForm& form, bool agentEnabled) {
    if (!agentEnabled && form.authType == NewConsoleAuthType::agent) form.authType = NewConsoleAuthType::password;
}

void closeSheet(AppState& state) { state.showNewConsole(false); }

bool failedCredentialSave(NewConsoleForm& form, const AppState& state) {
    const auto& failure = state.sshCredentialSaveFailure();
    if (!failure) return false;
    failSSH(form, std::string(sshCredentialsNotSavedMessage) + *failure);
    return true;
}

}  // namespace

std::optional<std::int64_t> sshPortNumber(const NewConsoleForm& form) { return fieldPort(form.sshPort, 22); }
std::optional<std::int64_t> rdpPortNumber(const NewConsoleForm& form) { return fieldPort(form.rdpPort, 3389); }

std::optional<Host> matchingSavedSSHHost(const NewConsoleForm& form, const AppState& state) {
    if (const auto editing = state.editingHost(); editing && offersSSH(*editing)) return editing;
    return savedSSHHostMatching(state.hosts(), form.sshHost, sshPortNumber(form), form.sshUser);
}

std::optional<TrustedHostKeyEntry> matchingTrustedHostKey(const NewConsoleForm& form, const AppState& state) {
    if (const auto host = matchingSavedSSHHost(form, state)) return state.trustedHostKey(host->address, host->port);
    const auto port = sshPortNumber(form);
    if (!port) return std::nullopt;
    return state.trustedHostKey(text::trimmed(form.sshHost), *port);
}

std::optional<SSHSavedAuthPreference> matchingSavedAuthPreference(const NewConsoleForm& form, AppState& state) {
    const auto host = matchingSavedSSHHost(form, state);
    if (!host) return std::nullopt;
    return state.savedSSHAuthPreference(*host);
}

bool hasSavedPasswordPreference(const NewConsoleForm& form, AppState& state) {
    const auto preference = matchingSavedAuthPreference(form, state);
    return preference && preference->kind == SSHAuthMethod::Kind::password;
}

std::optional<Host> connectTargetHost(const NewConsoleForm& form, const AppState& state) {
    if (const auto editing = state.editingHost()) return editing;
    const auto port = sshPortNumber(form);
    if (!port) return std::nullopt;
    const auto index = state.existingHostIndex(text::trimmed(form.sshHost), *port, text::trimmed(form.sshUser), Host::Kind::ssh);
    if (!index) return std::nullopt;
    return state.hosts()[*index];
}

std::vector<Host::Capability> formCapabilities(const NewConsoleForm& form) {
    std::vector<Host::Capability> capabilities(form.sshCapabilities.begin(), form.sshCapabilities.end());
    if (capabilities.empty()) capabilities.push_back(Host::Capability::linux);
    return Host::normalizedCapabilities(capabilities);
}

std::optional<UUID> formFolderID(const NewConsoleForm& form) { return UUID::parse(form.selectedFolderKey); }

SSHAuthMethod formSSHAuthMethod(const NewConsoleForm& form) {
    switch (form.authType) {
        case NewConsoleAuthType::key: {
            auto path = text::trimmed(form.sshKeyPath).empty() ? std::string(NewConsoleForm::defaultKeyPath) : form.sshKeyPath;
            std::optional<std::string> passphrase;
            if (!text::trimmed(form.sshKeyPassphrase).empty()) passphrase = form.sshKeyPassphrase;
            return SSHAuthMethod::privateKey(std::move(path), std::move(passphrase));
        }
        case NewConsoleAuthType::password: return SSHAuthMethod::password(form.sshPassword);
        case NewConsoleAuthType::agent: break;
    }
    return SSHAuthMethod::agent();
}

RDPConfiguration formRDPConfiguration(const NewConsoleForm& form) {
    RDPConfiguration configuration;
    configuration.domain = text::trimmed(form.rdpDomain);
    configuration.resolution = RDPPreset::resolutionPresetFromLabel(form.rdpResolution);
    configuration.scaleMode = RDPPreset::scaleModeFromLabel(form.rdpScaleMode);
    configuration.quality = RDPPreset::qualityPresetFromLabel(form.rdpQuality);
    configuration.securityMode = RDPPreset::securityModeFromLabel(form.rdpSecurity);
    configuration.clipboardEnabled = form.shareClipboard;
    configuration.audioRedirectEnabled = form.redirectAudio;
    return configuration;
}

void loadEditingState(NewConsoleForm& form, AppState& state) {
    if (form.didLoadEditingState) return;
    form.didLoadEditingState = true;
    const auto host = state.editingHost();
    if (!host) {
        form.sshCapabilities = {Host::Capability::linux};
        form.selectedFolderKey = std::string(NewConsoleForm::noFolderKey);
        if (state.viewFlags().editingHostPreferredRoute == AppRoute::rdp) form.type = NewConsoleConnectionType::rdp;
        return;
    }
    form.connectionName = host->name;
    const auto folder = state.hostFolder(host->folderID);
    form.selectedFolderKey = folder ? folder->id.uuidString() : std::string(NewConsoleForm::noFolderKey);

    const auto kinds = host->effectiveKinds();
    const auto offers = [&](Host::Kind kind) { return std::find(kinds.begin(), kinds.end(), kind) != kinds.end(); };
    const bool fromRDPRoute = state.viewFlags().editingHostPreferredRoute == AppRoute::rdp;
    if ((fromRDPRoute && offers(Host::Kind::rdp)) || !offers(Host::Kind::ssh)) {
        form.type = NewConsoleConnectionType::rdp;
        form.rdpHost = host->address;
        form.rdpPort = std::to_string(host->port);
        form.rdpUser = host->user;
        const auto configuration = host->rdpConfiguration.value_or(RDPConfiguration::defaults());
        form.rdpDomain = configuration.domain;
        form.rdpResolution = RDPPreset::resolutionLabel(configuration.resolution);
        form.rdpScaleMode = RDPPreset::scaleModeLabel(configuration.scaleMode);
        form.rdpQuality = RDPPreset::qualityLabel(configuration.quality);
        form.rdpSecurity = RDPPreset::securityLabel(configuration.securityMode);
        form.shareClipboard = configuration.clipboardEnabled;
        form.redirectAudio = configuration.audioRedirectEnabled;
        form.saveHost = !(host->tag && *host->tag == "TEMP");
        return;
    }
    form.type = NewConsoleConnectionType::ssh;
    form.sshHost = host->address;
    form.sshPort = std::to_string(host->port);
    form.sshUser = host->user;
    const auto jump = normalizeProxyJump(host->proxyJump);
    form.editsJumpHost = jump.has_value();
    form.sshJumpHost = jump.value_or("");
    const auto capabilities = host->effectiveCapabilities();
    form.sshCapabilities = std::set<Host::Capability>(capabilities.begin(), capabilities.end());
    form.saveHost = true;
    // Secrets never come back into the fields: only the choice and the key path do.
    if (const auto preference = state.savedSSHAuthPreference(*host)) {
        switch (preference->kind) {
            case SSHAuthMethod::Kind::password:
                form.authType = NewConsoleAuthType::password;
                form.sshPassword.clear();
                break;
            case SSHAuthMethod::Kind::privateKey:
                form.authType = NewConsoleAuthType::key;
                form.sshKeyPath = preference->privateKeyPath.value_or(std::string(NewConsoleForm::defaultKeyPath));
                form.sshKeyPassphrase.clear();
                break;
            case SSHAuthMethod::Kind::agent: form.authType = NewConsoleAuthType::agent; break;
        }
    }
}

void handleAppear(NewConsoleForm& form, AppState& state) {
    applyAgentRule(form, state.preferences().sshAgentEnabled);
    loadEditingState(form, state);
    // A saved agent choice loaded while the agent is off would test with a default key instead.
    applyAgentRule(form, state.preferences().sshAgentEnabled);
}

void handleAgentSettingChange(NewConsoleForm& form, bool agentEnabled) { applyAgentRule(form, agentEnabled); }

void reloadEditingState(NewConsoleForm& form, AppState& state) {
    form.didLoadEditingState = false;
    loadEditingState(form, state);
    applyAgentRule(form, state.preferences().sshAgentEnabled);
    noteSSHTestInputEdited(form);
    noteRDPTestInputEdited(form);
}

void selectConnectionType(NewConsoleForm& form, const AppState& state, NewConsoleConnectionType type) {
    if (state.editingHost() && type != form.type) return;
    form.type = type;
    if (type == NewConsoleConnectionType::ssh) {
        if (form.sshPort != "22") noteSSHTestInputEdited(form);
        form.sshPort = "22";
    } else {
        if (form.rdpPort != "3389") noteRDPTestInputEdited(form);
        form.rdpPort = "3389";
    }
}

void toggleCapability(NewConsoleForm& form, Host::Capability capability) {
    if (!form.sshCapabilities.contains(capability)) {
        form.sshCapabilities.insert(capability);
    } else if (form.sshCapabilities.size() >= 2) {
        form.sshCapabilities.erase(capability);
    }
}

void noteSSHTestInputEdited(NewConsoleForm& form) {
    form.submitError.clear();
    form.invalidField.reset();
    ++form.sshTestGeneration;
    form.sshTestStatus = Status::idle;
    form.sshTestMessage = std::string(NewConsoleForm::sshTestIdleMessage);
}

void noteRDPTestInputEdited(NewConsoleForm& form) {
    form.submitError.clear();
    form.invalidField.reset();
    ++form.rdpTestGeneration;
    form.rdpTestStatus = Status::idle;
    form.rdpTestMessage = std::string(NewConsoleForm::rdpTestIdleMessage);
}

std::optional<Host> duplicateSavedHost(const NewConsoleForm& form, const AppState& state) {
    if (state.editingHost()) return std::nullopt;
    const bool rdp = form.type == NewConsoleConnectionType::rdp;
    const auto port = rdp ? rdpPortNumber(form) : sshPortNumber(form);
    if (!port) return std::nullopt;
    const auto index = rdp ? state.existingHostIndex(text::trimmed(form.rdpHost), *port, text::trimmed(form.rdpUser),
                                                     Host::Kind::rdp)
                           : state.existingHostIndex(text::trimmed(form.sshHost), *port, text::trimmed(form.sshUser),
                                                     Host::Kind::ssh);
    if (!index) return std::nullopt;
    return state.hosts()[*index];
}

std::optional<Host> duplicateNoticeHost(const NewConsoleForm& form, const AppState& state) {
    if (!form.duplicateHostID) return std::nullopt;
    const auto host = duplicateSavedHost(form, state);
    if (!host || host->id != *form.duplicateHostID) return std::nullopt;
    return host;
}

namespace {

// True when the new host stops at the duplicate notice.
bool holdForDuplicate(NewConsoleForm& form, const AppState& state) {
    const auto duplicate = duplicateSavedHost(form, state);
    if (!duplicate) {
        form.duplicateHostID.reset();
        return false;
    }
    if (form.keepBothHosts && form.duplicateHostID == duplicate->id) return false;
    form.duplicateHostID = duplicate->id;
    form.keepBothHosts = false;
    return true;
}

bool submitSSH(NewConsoleForm& form, AppState& state) {
    if (const auto refusal = sshTargetRefusal(form.sshHost, form.sshPort, form.sshUser, form.editsJumpHost ? form.sshJumpHost : "")) {
        failSSH(form, refusal->message, refusal->field);
        return false;
    }
    const auto host = text::trimmed(form.sshHost);
    const auto user = text::trimmed(form.sshUser);
    const auto port = *sshPortNumber(form);
    auto method = formSSHAuthMethod(form);
    const auto saved = matchingSavedSSHHost(form, state);
    if (form.authType == NewConsoleAuthType::password && form.sshPassword.empty() && !saved) {
        failSSH(form, sshPasswordNeededMessage, ConnectionFormField::password);
        return false;
    }
    if (saved) {
        const auto completed = state.completedFormAuthMethod(*saved, method);
        if (!completed) {
            failSSH(form, sshStoredAuthMissingMessage);
            return false;
        }
        method = *completed;
    }
    const auto capabilities = formCapabilities(form);
    const auto folderID = formFolderID(form);
    if (const auto editing = state.editingHost()) {
        state.saveSSHCredentials(editing->id, form.connectionName, host, port, user, method, capabilities, folderID, true,
                                 form.editsJumpHost ? std::optional(form.sshJumpHost) : std::nullopt);
    } else {
        if (holdForDuplicate(form, state)) return false;
        state.openSSHConsole(host, port, user, method, form.connectionName, form.saveHost, capabilities, folderID, true,
                             std::nullopt, form.duplicateHostID.has_value());
    }
    // The sheet stays open to say so: the host, or its login, would be gone after a restart without a word.
    if (const auto failure = state.hostListSaveFailureText(); failure && (form.saveHost || state.editingHost())) {
        failSSH(form, *failure);
        return false;
    }
    if (state.sshCredentialSavePending()) {
        form.awaitingCredentialSave = true;
        ++form.sshTestGeneration;
        form.sshTestStatus = Status::testing;
        form.sshTestMessage = state.localizedText("sshCredentials.saving");
        return false;
    }
    return !failedCredentialSave(form, state);
}

bool submitRDP(NewConsoleForm& form, AppState& state) {
    const auto host = text::trimmed(form.rdpHost);
    const auto user = text::trimmed(form.rdpUser);
    if (host.empty() || user.empty()) {
        failRDP(form, rdpBlankFieldsMessage, host.empty() ? ConnectionFormField::host : ConnectionFormField::user);
        return false;
    }
    const auto port = rdpPortNumber(form);
    if (!port) {
        failRDP(form, rdpInvalidPortMessage, ConnectionFormField::port);
        return false;
    }
    const auto configuration = formRDPConfiguration(form);
    const auto folderID = formFolderID(form);
    if (const auto editing = state.editingHost()) {
        state.saveRDPHostEdit(editing->id, form.connectionName, host, *port, user, configuration, folderID,
                              form.rdpPassword, form.saveHost);
        if (const auto failure = state.hostListSaveFailureText()) {
            failRDP(form, *failure);
            return false;
        }
        return true;
    }
    if (form.rdpPassword.empty()) {
        failRDP(form, rdpPasswordNeededMessage, ConnectionFormField::password);
        return false;
    }
    if (holdForDuplicate(form, state)) return false;
    const auto opened = state.openRDPConsole(host, *port, user, form.connectionName, configuration, form.saveHost,
                                             folderID, true, form.duplicateHostID.has_value());
    state.connectRDP(opened, form.rdpPassword, form.saveHost);
    if (const auto failure = state.hostListSaveFailureText(); failure && form.saveHost) {
        failRDP(form, *failure);
        return false;
    }
    return true;
}

}  // namespace

bool finishCredentialSave(NewConsoleForm& form, AppState& state) {
    if (!form.awaitingCredentialSave || state.sshCredentialSavePending()) return false;
    form.awaitingCredentialSave = false;
    if (failedCredentialSave(form, state)) return false;
    closeSheet(state);
    return true;
}

bool submit(NewConsoleForm& form, AppState& state) {
    // The console is open already; the sheet only waits to say whether its credentials were kept.
    if (form.awaitingCredentialSave) return false;
    const bool done = form.type == NewConsoleConnectionType::ssh ? submitSSH(form, state) : submitRDP(form, state);
    if (done) closeSheet(state);
    return done;
}

bool openDuplicateSavedHost(NewConsoleForm& form, AppState& state) {
    const auto saved = duplicateNoticeHost(form, state);
    if (!saved) return false;
    state.openHost(*saved, form.type == NewConsoleConnectionType::rdp ? AppRoute::rdp : AppRoute::terminal, true);
    closeSheet(state);
    return true;
}

bool keepBothHosts(NewConsoleForm& form, AppState& state) {
    if (!duplicateNoticeHost(form, state)) return false;
    form.keepBothHosts = true;
    return submit(form, state);
}

std::optional<SSHTestRequest> beginSSHTest(NewConsoleForm& form, const AppState& state) {
    if (const auto refusal = sshTargetRefusal(form.sshHost, form.sshPort, form.sshUser, form.editsJumpHost ? form.sshJumpHost : "")) {
        failSSH(form, refusal->message, refusal->field);
        form.submitError.clear();
        return std::nullopt;
    }
    ++form.sshTestGeneration;
    form.sshTestStatus = Status::testing;
    form.sshTestMessage = std::string(NewConsoleForm::sshTestingMessage);
    SSHTestRequest request;
    request.hostName = form.sshHost;
    request.port = *sshPortNumber(form);
    request.userName = form.sshUser;
    request.method = formSSHAuthMethod(form);
    if (form.editsJumpHost) {
        request.proxyJump = normalizeProxyJump(form.sshJumpHost);
    } else if (const auto target = connectTargetHost(form, state)) {
        request.proxyJump = target->proxyJump;
    }
    request.generation = form.sshTestGeneration;
    return request;
}

std::optional<RDPTestRequest> beginRDPTest(NewConsoleForm& form) {
    const auto port = rdpPortNumber(form);
    if (!port) {
        failRDP(form, rdpInvalidPortMessage, ConnectionFormField::port);
        form.submitError.clear();
        return std::nullopt;
    }
    ++form.rdpTestGeneration;
    form.rdpTestStatus = Status::testing;
    form.rdpTestMessage = std::string(NewConsoleForm::rdpTestingMessage);
    return RDPTestRequest{form.rdpHost, *port, form.rdpUser,
                          RDPPreset::securityModeFromLabel(form.rdpSecurity), form.rdpTestGeneration};
}

bool finishSSHTest(NewConsoleForm& form, std::uint64_t generation, const SSHConnectionTestResult& result) {
    if (generation != form.sshTestGeneration) return false;
    form.sshTestStatus = result.isSuccess ? Status::success : Status::failure;
    form.sshTestMessage = result.message;
    return true;
}

bool finishRDPTest(NewConsoleForm& form, std::uint64_t generation, const RDPConnectionTestResult& result) {
    if (generation != form.rdpTestGeneration) return false;
    form.rdpTestStatus = result.success ? Status::success : Status::failure;
    form.rdpTestMessage = result.message;
    return true;
}

std::string savedAuthLabel(SSHAuthMethod::Kind kind, const std::optional<std::string>& privateKeyPath, const AppState& state) {
    switch (kind) {
        case SSHAuthMethod::Kind::password: return state.localizedText("parolă");
        case SSHAuthMethod::Kind::privateKey:
            return state.localizedFormat("cheie %@", {privateKeyPath.value_or(std::string(NewConsoleForm::defaultKeyPath))});
        case SSHAuthMethod::Kind::agent: break;
    }
    return "ssh-agent";
}

RememberedCredentialsSummary rememberedCredentialsSummary(const NewConsoleForm& form, AppState& state) {
    RememberedCredentialsSummary summary;
    if (const auto host = matchingSavedSSHHost(form, state)) {
        summary.savedHostLine =
            host->name + " \u00b7 " + host->user + "@" + host->address + ":" + std::to_string(host->port);
        if (const auto preference = state.savedSSHAuthPreference(*host)) {
            summary.authLine = state.localizedFormat("newConsole.rememberedAuth",
                                                     {savedAuthLabel(preference->kind, preference->privateKeyPath, state)});
        }
    }
    if (const auto key = matchingTrustedHostKey(form, state)) {
        summary.fingerprintLine =
            state.localizedFormat("newConsole.rememberedFingerprint", {key->algorithm, key->fingerprint});
    }
    return summary;
}

}  // namespace kestrix
