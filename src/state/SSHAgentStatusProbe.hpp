#pragma once

#include <memory>

#include <boost/asio/awaitable.hpp>

#include "state/AppStateTypes.hpp"

namespace kestrix {

class SSHAgentCoordinator;

// The user's agent (SSH_AUTH_SOCK naming an existing file), else the coordinator's temporary one when its
// socket exists, asked for its identity list. Never fails: a failed exchange is the `failed` state.
boost::asio::awaitable<SSHAgentRuntimeStatus> probeSSHAgent(std::shared_ptr<SSHAgentCoordinator> agents);

}  // namespace kestrix
