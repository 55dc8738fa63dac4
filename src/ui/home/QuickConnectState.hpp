#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/Host.hpp"
#include "model/RDPConfiguration.hpp"
#include "ssh/core/SSHAuthMethod.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "ui/home/HomeScreenState.hpp"

namespace kestrix {

inline constexpr std::string_view sshTestInProgressMessage = "Testând transportul, host key-ul și autentificarea SSH…";
inline constexpr std::string_view rdpTestInProgressMessage = "Testând reachability și handshake-ul RDP…";
inline constexpr std::string_view sshPasswordMissingMessage =
    "Introdu parola SSH: hostul nu este salvat, deci nu există o parolă memorată.";
inline constexpr std::string_view sshStoredAuthUnusableMessage =
    "Autentificarea salvată a hostului nu completează metoda aleasă.";
inline constexpr std::string_view sshInvalidTimeoutMessage = "Timeout-ul trebuie să fie un număr de secunde între 1 și 600.";
inline constexpr std::string_view rdpInvalidTargetMessage = "Completează hostul și username-ul pentru RDP.";

// The form's authentication: a key (default path when blank, no passphrase when blank), the password as
// typed, or the agent.
SSHAuthMethod formAuthMethod(const HomeScreenState& state);

RDPSecurityMode rdpSecurityMode(std::string_view menuText);
RDPResolutionPreset rdpResolutionPreset(std::string_view menuText);
RDPConfiguration rdpFormConfiguration(const HomeScreenState& state);

// The jump host and timeout both Test and Connect use: the jump host trimmed (none when blank), the
// timeout in whole seconds from 1 to 600 (15 when blank).
struct SSHQuickConnectOptions {
    std::optional<std::string> jumpHost;
    int timeoutSeconds = 15;
    friend bool operator==(const SSHQuickConnectOptions&, const SSHQuickConnectOptions&) = default;
};
// The refusal when the jump host cannot be used or the timeout is not a whole number of seconds from 1 to 600.
std::variant<SSHQuickConnectOptions, FieldRefusal> sshQuickConnectOptions(const HomeScreenState& state);

// What SSH Connect opens, or why it refuses.
struct SSHConnectPlan {
    std::string hostName;
    std::int64_t port = 22;
    std::string userName;
    SSHAuthMethod method = SSHAuthMethod::password("");
    bool saveHost = true;
    SSHQuickConnectOptions options;
};
struct SSHConnectRefusal {
    std::string message;
    // The field to mark; none when the refusal is about no one field.
    std::optional<ConnectionFormField> field;
    friend bool operator==(const SSHConnectRefusal&, const SSHConnectRefusal&) = default;
};
using CompleteAuthMethod = std::function<std::optional<SSHAuthMethod>(const Host&, const SSHAuthMethod&)>;
std::variant<SSHConnectPlan, SSHConnectRefusal> planQuickConnectSSH(const HomeScreenState& state,
                                                                     const std::optional<Host>& matched,
                                                                     const CompleteAuthMethod& complete);

// Why RDP Test or Connect refuses: a blank host or user, or a port that is not one from 1 to 65535; none when
// it may go.
std::optional<FieldRefusal> rdpConnectRefusal(const HomeScreenState& state);

// The saved RDP host whose name or address equals the host text exactly, with the form's port and the
// trimmed user name (any case).
std::optional<Host> matchedRDPHost(const HomeScreenState& state, const std::vector<Host>& hosts);

// The remembered-host card's first line: "name · user@address:port".
std::string rememberedHostLine(const Host& host);

}  // namespace kestrix
