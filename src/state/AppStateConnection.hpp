#pragma once

#include <vector>

#include "ssh/core/SSHConnectionState.hpp"

namespace kestrix {

// One state for a host out of its sessions' states, in tab order: any connected, else the first in progress,
// else the first failure, else disconnected when any session is, else idle (also for no session).
SSHConnectionState aggregateSSHConnectionState(const std::vector<SSHConnectionState>& sessionStates);

}  // namespace kestrix
