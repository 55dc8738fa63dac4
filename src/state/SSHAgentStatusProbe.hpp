#pragma once

#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "state/AppStateTypes.hpp"

namespace kestrix {

// The user's agent (SSH_AUTH_SOCK naming an existing file), else the temporary agent's socket when given,
// asked for its identity list on the caller's executor. Never fails: a failed exchange is the `failed` state.
boost::asio::awaitable<SSHAgentRuntimeStatus> probeSSHAgent(std::optional<std::string> temporaryAgentSocket);

}  // namespace kestrix
