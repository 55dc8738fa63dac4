#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "platform/UUID.hpp"
#include "ssh/core/SSHCommandResult.hpp"
#include "state/HostScopedObjectPool.hpp"

namespace kestrix {

class AppState;

// One script over its own SSH connection: connect with the host's request (no terminal and terminal type
// "dumb" for the dashboard's purposes), run, disconnect. The script reaches the remote shell on its standard
// input; the command line holds only a fixed decoder. With a deadline, a run still going then is ended and
// fails with SSHError::timeout. Throws SSHError::unknown("Nu există configurare SSH pentru hostul selectat")
// for a host without SSH.
boost::asio::awaitable<SSHCommandResult> runSSHScript(
    AppState& state, std::string script, UUID hostID, HostScopedSessionPurpose purpose,
    std::optional<std::chrono::steady_clock::duration> deadline = std::nullopt);

// The exec command that feeds `script` to `sh -s`.
std::string sshScriptCommand(std::string_view script);

// Output as UTF-8 (invalid bytes as U+FFFD), then a line feed unless it is empty or ends with one, then
// the error output; the output alone when the error output is empty.
std::string combinedOutput(const SSHCommandResult& result);

}  // namespace kestrix
