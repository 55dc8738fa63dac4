#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "platform/UUID.hpp"
#include "ssh/core/SSHCommandResult.hpp"
#include "ssh/core/SSHError.hpp"
#include "state/HostScopedObjectPool.hpp"

namespace kestrix {

class AppState;

// One script over its own SSH connection: connect with the host's request (no terminal and terminal type
// "dumb" for the dashboard's purposes), run, disconnect. The script reaches the remote shell on its standard
// input; the command line holds only a fixed decoder. With a deadline, a run still going then is ended and
// fails with SSHError::timeout (SSHScriptConnectionWait when it was still waiting for a free connection).
// Throws SSHError::unknown("Nu există configurare SSH pentru hostul selectat") for a host without SSH, and
// SSHScriptNoCredentials for one without credentials. A login the server refuses is noted in the state and
// fails with SSHScriptLoginRefused; a dashboard probe whose credentials were refused before does not connect.
boost::asio::awaitable<SSHCommandResult> runSSHScript(
    AppState& state, std::string script, UUID hostID, HostScopedSessionPurpose purpose,
    std::optional<std::chrono::steady_clock::duration> deadline = std::nullopt);

// A run that reached its deadline still waiting for a free connection: it never started, and its queued
// connect is gone. Its description says so with the numbers of the wait.
class SSHScriptConnectionWait : public SSHError {
public:
    SSHScriptConnectionWait(std::string description, int inUse, int limit)
        : SSHError(SSHError::timeout(std::move(description))), inUse(inUse), limit(limit) {}
    int inUse;
    int limit;
};

// A host with nothing to log in with (no password, no key file, no agent): no connection is tried.
class SSHScriptNoCredentials : public SSHError {
public:
    explicit SSHScriptNoCredentials(std::string description)
        : SSHError(SSHError::authenticationFailed(std::move(description))) {}
};

// A login the server refused: of this run, or of an earlier connect with the same credentials, when a probe
// does not try them again. The description says so; `refusal` is the server's refusal as reported.
class SSHScriptLoginRefused : public SSHError {
public:
    SSHScriptLoginRefused(std::string description, std::string refusal)
        : SSHError(SSHError::authenticationFailed(std::move(description))), refusal(std::move(refusal)) {}
    std::string refusal;
};

// The exec command that feeds `script` to `sh -s`.
std::string sshScriptCommand(std::string_view script);

// Output as UTF-8 (invalid bytes as U+FFFD), then a line feed unless it is empty or ends with one, then
// the error output; the output alone when the error output is empty.
std::string combinedOutput(const SSHCommandResult& result);

}  // namespace kestrix
