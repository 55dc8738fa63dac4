#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/Host.hpp"
#include "platform/UUID.hpp"
#include "ssh/core/SSHCredentialStore.hpp"

namespace kestrix {

// The connection-form field a refusal is about, which the form marks and shows.
enum class ConnectionFormField { host, port, user, jumpHost, timeout, password };
struct FieldRefusal {
    ConnectionFormField field;
    std::string message;
    friend bool operator==(const FieldRefusal&, const FieldRefusal&) = default;
};

inline constexpr std::string_view sshInvalidTargetMessage = "Completează un hostname, username și port SSH valid.";
inline constexpr std::string_view sshInvalidPortMessage = "Portul SSH trebuie să fie între 1 și 65535.";
inline constexpr std::string_view rdpInvalidPortMessage = "Portul RDP trebuie să fie între 1 și 65535.";
inline constexpr std::string_view hostWithBlanksMessage =
    "Hostname-ul nu poate conține spații sau caractere de control.";
inline constexpr std::string_view invalidJumpHostMessage =
    "Jump host invalid: folosește user@host sau user@host:port, cu portul între 1 și 65535.";

// The home screen's own values: both quick-connect forms, their test rows and the card switches. Starts
// afresh each time the screen is built.
struct HomeScreenState {
    enum class ConnectionType { ssh, rdp };
    enum class AuthType { key, password, agent };
    enum class TestStatus { idle, testing, success, failure };

    static constexpr std::string_view idleTestMessage = "Testează înainte de conectare";
    static constexpr std::string_view defaultKeyPath = "~/.ssh/id_ed25519";

    ConnectionType selectedType = ConnectionType::ssh;
    std::string sshHost;
    std::string sshPort = "22";
    std::string sshUser;
    AuthType sshAuthType = AuthType::password;
    std::string sshKeyPath = std::string(defaultKeyPath);
    std::string sshKeyPassphrase;
    std::string sshPassword;
    std::string sshJumpHost;
    std::string sshTimeout = "15";
    bool sshShouldSave = true;
    bool showAdvanced = false;
    TestStatus sshTestStatus = TestStatus::idle;
    std::string sshTestMessage = std::string(idleTestMessage);
    std::optional<ConnectionFormField> sshInvalidField;
    std::optional<UUID> lastAutoAppliedSSHHostID;
    // The user picked an authentication chip or typed a key path: a saved host's values no longer replace them.
    bool sshAuthTypeChosen = false;
    bool sshKeyPathEdited = false;
    bool isConnectCardVisible = true;
    std::string rdpHost;
    std::string rdpPort = "3389";
    std::string rdpUser;
    std::string rdpDomain;
    std::string rdpPassword;
    std::string rdpResolution = "1920×1080";
    std::string rdpSecurity = "NLA";
    bool rdpClipboard = true;
    bool rdpAudioRedirect = false;
    bool rdpShouldSave = true;
    TestStatus rdpTestStatus = TestStatus::idle;
    std::string rdpTestMessage = std::string(idleTestMessage);
    std::optional<ConnectionFormField> rdpInvalidField;
};

// A port field's value: `defaultPort` while blank, else the port the whole text names (an optional sign, no
// blanks) when it lies in 1...65535; none for any other text.
std::optional<std::int64_t> fieldPort(std::string_view text, std::int64_t defaultPort);
std::optional<std::int64_t> sshPortValue(const HomeScreenState& state);
std::optional<std::int64_t> rdpPortValue(const HomeScreenState& state);

// Why a jump-host field's text cannot be used: none when it is blank or a chain whose every hop a connect takes.
std::optional<std::string> jumpHostRefusal(std::string_view text);
// The first field of an SSH target a connect or a save refuses: a blank host, a host with blanks or control
// characters, a port that is not one, a blank user, a jump host that cannot be used.
std::optional<FieldRefusal> sshTargetRefusal(std::string_view host, std::string_view port, std::string_view user,
                                             std::string_view jumpHost);

// The saved SSH host the form names: its address or name equals the trimmed host text and its user the
// trimmed user name (both in any case), on the form's port. Address alone never matches.
// The saved SSH host with the typed address or name, port and user together (address, name and user in any
// case, surrounding blanks trimmed); none while the address or the user is blank or the port is no port. A typed
// jump host matches only a host with that jump host; a blank one any.
std::optional<Host> savedSSHHostMatching(const std::vector<Host>& hosts, std::string_view typedHost,
                                         std::optional<std::int64_t> port, std::string_view typedUser,
                                         std::string_view typedJumpHost = {});
std::optional<Host> matchedSSHHost(const HomeScreenState& state, const std::vector<Host>& hosts);

// Copies a saved host's remembered authentication into the choices the user left alone; the user name and
// port are the typed ones, which the match already agrees with. With `keepAuthentication` (the user is
// entering the credentials shown) the authentication stays as it is.
void applyMatchedSSHHost(HomeScreenState& state, const Host& host,
                         const std::optional<SSHSavedAuthPreference>& preference, bool agentEnabled,
                         bool keepAuthentication = false);

// After the match changed: copies the new match once; a lost match forgets the last one copied.
void matchedSSHHostChanged(HomeScreenState& state, const std::optional<UUID>& matchedID,
                           const std::vector<Host>& hosts,
                           const std::function<std::optional<SSHSavedAuthPreference>(const Host&)>& preference,
                           bool agentEnabled, bool keepAuthentication = false);

// Whether the user is entering the credentials of the authentication shown: one of its fields has the
// keyboard, or holds what the user typed there. Another method's fields would then take their place.
bool enteringSSHCredentials(const HomeScreenState& state, bool credentialFieldFocused);

// Agent authentication falls back to a password while agent use is off.
void dropAgentAuthWhenDisabled(HomeScreenState& state, bool agentEnabled);

// An authentication chip: selectable only when enabled; the agent chip is enabled only with agent use on.
bool authChipEnabled(HomeScreenState::AuthType chip, bool agentEnabled);
bool authChipSelected(const HomeScreenState& state, HomeScreenState::AuthType chip, bool agentEnabled);
// A chip press: changes the choice only for an enabled chip.
void selectAuthType(HomeScreenState& state, HomeScreenState::AuthType chip, bool agentEnabled);

}  // namespace kestrix
