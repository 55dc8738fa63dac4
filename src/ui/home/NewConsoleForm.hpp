#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "model/Host.hpp"
#include "model/RDPConfiguration.hpp"
#include "model/SSHConnectionTestResult.hpp"
#include "rdp/RDPTransporting.hpp"
#include "ssh/core/SSHAuthMethod.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "state/AppStateTypes.hpp"
#include "ui/home/HomeScreenState.hpp"

namespace kestrix {

class AppState;

enum class NewConsoleConnectionType { ssh, rdp };
enum class NewConsoleAuthType { key, password, agent };
enum class NewConsoleTestStatus { idle, testing, success, failure };

// Everything the connection sheet holds while it is open; fields keep the raw typed text.
struct NewConsoleForm {
    static constexpr std::string_view noFolderKey = "__kestrix_no_folder__";
    static constexpr std::string_view defaultKeyPath = "~/.ssh/id_ed25519";
    static constexpr std::string_view sshTestIdleMessage = "Testează handshake-ul, host key-ul și autentificarea SSH.";
    static constexpr std::string_view rdpTestIdleMessage = "Testează hostul, portul și handshake-ul inițial.";
    static constexpr std::string_view sshTestingMessage = "Testând transportul, host key-ul și autentificarea SSH…";
    static constexpr std::string_view rdpTestingMessage = "Testând reachability și handshake-ul RDP…";

    NewConsoleConnectionType type = NewConsoleConnectionType::ssh;
    std::string connectionName;
    std::string selectedFolderKey = std::string(noFolderKey);
    std::string sshHost;
    std::string sshPort = "22";
    std::string sshUser;
    NewConsoleAuthType authType = NewConsoleAuthType::password;
    std::string sshKeyPath = std::string(defaultKeyPath);
    std::string sshKeyPassphrase;
    std::string sshPassword;
    // The edited host's jump host, shown (and saved back) only for a host that has one.
    std::string sshJumpHost;
    bool editsJumpHost = false;
    bool saveHost = true;
    NewConsoleTestStatus sshTestStatus = NewConsoleTestStatus::idle;
    std::string sshTestMessage = std::string(sshTestIdleMessage);
    std::set<Host::Capability> sshCapabilities{Host::Capability::linux};
    std::string rdpHost;
    std::string rdpPort = "3389";
    std::string rdpUser;
    std::string rdpPassword;
    std::string rdpDomain;
    std::string rdpResolution = "1920\u00d71080";
    std::string rdpScaleMode = "Fit to window";
    std::string rdpQuality = "Balanced";
    std::string rdpSecurity = "NLA";
    bool shareClipboard = true;
    bool redirectAudio = false;
    NewConsoleTestStatus rdpTestStatus = NewConsoleTestStatus::idle;
    std::string rdpTestMessage = std::string(rdpTestIdleMessage);
    bool didLoadEditingState = false;
    // What the last refused Connect or Save said, shown by its button, and the field it is about.
    std::string submitError;
    std::optional<ConnectionFormField> invalidField;
    // A new host that would duplicate a saved one (same kind, address, port and user) waits for the user:
    // open the saved one, or keep both.
    std::optional<UUID> duplicateHostID;
    bool keepBothHosts = false;
    // The primary action handed SSH credentials over and the sheet waits for the secret store to keep them.
    bool awaitingCredentialSave = false;

    // Each test carries the generation it started under; an edit of its inputs starts a new one, so a
    // result for inputs that changed since is dropped.
    std::uint64_t sshTestGeneration = 0;
    std::uint64_t rdpTestGeneration = 0;
};

// The typed ports (`fieldPort`): the default while blank, none for a text that is not a port.
std::optional<std::int64_t> sshPortNumber(const NewConsoleForm& form);
std::optional<std::int64_t> rdpPortNumber(const NewConsoleForm& form);

// The edited host when it offers SSH, else the saved SSH host whose address or name is the typed host and
// whose user is the typed user (any case), on the typed port.
std::optional<Host> matchingSavedSSHHost(const NewConsoleForm& form, const AppState& state);
std::optional<TrustedHostKeyEntry> matchingTrustedHostKey(const NewConsoleForm& form, const AppState& state);
std::optional<SSHSavedAuthPreference> matchingSavedAuthPreference(const NewConsoleForm& form, AppState& state);
bool hasSavedPasswordPreference(const NewConsoleForm& form, AppState& state);
// The host a Connect would update, whose jump host a Test uses too.
std::optional<Host> connectTargetHost(const NewConsoleForm& form, const AppState& state);

std::vector<Host::Capability> formCapabilities(const NewConsoleForm& form);
std::optional<UUID> formFolderID(const NewConsoleForm& form);
SSHAuthMethod formSSHAuthMethod(const NewConsoleForm& form);
RDPConfiguration formRDPConfiguration(const NewConsoleForm& form);

// Sheet life: the one-time load of the edited host and the agent rule.
void loadEditingState(NewConsoleForm& form, AppState& state);
void handleAppear(NewConsoleForm& form, AppState& state);
void handleAgentSettingChange(NewConsoleForm& form, bool agentEnabled);
void reloadEditingState(NewConsoleForm& form, AppState& state);

// A card's action: a saved host keeps its type; the chosen type's port goes back to its default.
void selectConnectionType(NewConsoleForm& form, const AppState& state, NewConsoleConnectionType type);
// Adds the capability, or removes it while another stays selected.
void toggleCapability(NewConsoleForm& form, Host::Capability capability);
// An edit of a test's inputs: any running test of that kind no longer counts and the row is idle again.
void noteSSHTestInputEdited(NewConsoleForm& form);
void noteRDPTestInputEdited(NewConsoleForm& form);

// The primary action: checks, saves, opens and connects; true when the sheet is to close. A new host
// with the address, port and user of a saved one stops at the duplicate notice instead.
bool submit(NewConsoleForm& form, AppState& state);
// After a save of SSH credentials ended: closes the sheet that waited for it, or says why they were not kept;
// true when the sheet is to close.
bool finishCredentialSave(NewConsoleForm& form, AppState& state);
// The saved host of the form's kind with the typed address, port and user; none while editing.
std::optional<Host> duplicateSavedHost(const NewConsoleForm& form, const AppState& state);
// The saved host the notice names while the typed values still match it.
std::optional<Host> duplicateNoticeHost(const NewConsoleForm& form, const AppState& state);
// The notice's actions: the saved host opened as it is, or the new one added beside it; true when the
// sheet is to close.
bool openDuplicateSavedHost(NewConsoleForm& form, AppState& state);
bool keepBothHosts(NewConsoleForm& form, AppState& state);

struct SSHTestRequest {
    std::string hostName;
    std::int64_t port = 22;
    std::string userName;
    SSHAuthMethod method = SSHAuthMethod::agent();
    std::optional<std::string> proxyJump;
    std::uint64_t generation = 0;
};
struct RDPTestRequest {
    std::string hostName;
    std::int64_t port = 3389;
    std::string userName;
    RDPSecurityMode securityMode = RDPSecurityMode::nla;
    std::uint64_t generation = 0;
};
// Puts the row into testing and returns what to test; none, with the row saying why and the field marked,
// when the form's fields cannot be tested.
std::optional<SSHTestRequest> beginSSHTest(NewConsoleForm& form, const AppState& state);
std::optional<RDPTestRequest> beginRDPTest(NewConsoleForm& form);
// Applies a result unless its inputs were edited since it started; false when it was dropped.
bool finishSSHTest(NewConsoleForm& form, std::uint64_t generation, const SSHConnectionTestResult& result);
bool finishRDPTest(NewConsoleForm& form, std::uint64_t generation, const RDPConnectionTestResult& result);

// What the remembered-credentials box shows; absent rows are none.
struct RememberedCredentialsSummary {
    std::optional<std::string> savedHostLine;
    std::optional<std::string> authLine;
    std::optional<std::string> fingerprintLine;
    bool shown() const { return savedHostLine || fingerprintLine; }
};
std::string savedAuthLabel(SSHAuthMethod::Kind kind, const std::optional<std::string>& privateKeyPath, const AppState& state);
RememberedCredentialsSummary rememberedCredentialsSummary(const NewConsoleForm& form, AppState& state);

}  // namespace kestrix
