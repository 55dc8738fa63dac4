#pragma once

#include <map>
#include <memory>
#include <vector>

#include "model/Host.hpp"
#include "model/SessionTab.hpp"
#include "ssh/core/SSHConnectionRequest.hpp"
#include "ssh/core/SSHConnectionState.hpp"

namespace kestrix {

// connecting, socketConnected, handshaking, verifyingHost, authenticating or openingShell.
bool isInProgressSSHConnectionState(const SSHConnectionState& state);

// One state for a host out of its sessions' states, in tab order: any connected, else the first in progress,
// else the first failure, else disconnected when any session is, else idle (also for no session).
SSHConnectionState aggregateSSHConnectionState(const std::vector<SSHConnectionState>& sessionStates);

class SFTPSessionViewModel;

// Points the host's SFTP browsers at the host and the request: the one kept under the host's own id and those
// of the host's tabs, each once.
void updateSFTPSessionTargets(const Host& host, const SSHConnectionRequest& request, const std::vector<SessionTab>& tabs,
                              const std::map<UUID, std::shared_ptr<SFTPSessionViewModel>>& sftpSessionsBySessionID);

}  // namespace kestrix
