#include "state/AppStateConnection.hpp"

#include <algorithm>

#include "session/TerminalSessionViewModel.hpp"
#include "ssh/core/SSHHost.hpp"
#include "state/AppState.hpp"

namespace kestrix {

bool isInProgressSSHConnectionState(const SSHConnectionState& state) {
    switch (state.stateCase()) {
        case SSHConnectionState::Case::connecting:
        case SSHConnectionState::Case::socketConnected:
        case SSHConnectionState::Case::handshaking:
        case SSHConnectionState::Case::verifyingHost:
        case SSHConnectionState::Case::authenticating:
        case SSHConnectionState::Case::openingShell: return true;
        default: return false;
    }
}

namespace {

bool hasCase(const std::vector<SSHConnectionState>& states, SSHConnectionState::Case stateCase) {
    return std::any_of(states.begin(), states.end(), [&](const auto& state) { return state.stateCase() == stateCase; });
}

}  // namespace

SSHConnectionState aggregateSSHConnectionState(const std::vector<SSHConnectionState>& sessionStates) {
    if (hasCase(sessionStates, SSHConnectionState::Case::connected)) return SSHConnectionState::Case::connected;
    const auto progressing = std::find_if(sessionStates.begin(), sessionStates.end(), isInProgressSSHConnectionState);
    if (progressing != sessionStates.end()) return *progressing;
    const auto failure = std::find_if(sessionStates.begin(), sessionStates.end(), [](const auto& state) {
        return state.stateCase() == SSHConnectionState::Case::failed;
    });
    if (failure != sessionStates.end()) return *failure;
    if (hasCase(sessionStates, SSHConnectionState::Case::disconnected)) return SSHConnectionState::Case::disconnected;
    return SSHConnectionState::Case::idle;
}

std::vector<SSHConnectionState> AppState::terminalSessionStates(const UUID& hostID) const {
    std::vector<SSHConnectionState> states;
    for (const auto& tab : tabs_) {
        if (tab.route != AppRoute::terminal || tab.hostID != hostID || !tab.terminalSessionID) continue;
        const auto session = terminalSessionsByTabID_.find(*tab.terminalSessionID);
        if (session != terminalSessionsByTabID_.end()) states.push_back(session->second->connectionState());
    }
    return states;
}

void AppState::setSSHConnectionState(const UUID& hostID, SSHConnectionState state) {
    sshConnectionStatesByHostID_[hostID] = std::move(state);
    announce(AppStateField::sshConnectionStates);
}

void AppState::refreshSSHConnectionState(const UUID& hostID) {
    setSSHConnectionState(hostID, aggregateSSHConnectionState(terminalSessionStates(hostID)));
}

void AppState::rebuildSSHConnectionRequests() {
    bool statesWritten = false;
    for (const auto& host : hosts_) {
        const auto view = sshHost(host);
        if (!view) continue;
        sshRequestsByHostID_[host.id] = makeSSHConnectionRequest(*view, resolvedAuthPreference(*view));
        // A live session's state is not the rebuild's to reset: without sessions this is idle.
        sshConnectionStatesByHostID_[host.id] = aggregateSSHConnectionState(terminalSessionStates(host.id));
        statesWritten = true;
    }
    if (statesWritten) announce(AppStateField::sshConnectionStates);
}

void AppState::refreshSSHConnectionRequests(bool resolveAuthenticationAnew) {
    for (const auto& host : hosts_) {
        const auto view = sshHost(host);
        if (!view) continue;
        const auto existing = sshRequestsByHostID_.find(host.id);
        std::optional<SSHConnectionRequest> base;
        if (existing != sshRequestsByHostID_.end()) base = existing->second;
        const auto method =
            resolveAuthenticationAnew || !base ? resolvedAuthPreference(*view) : base->authMethod;
        const auto request = makeSSHConnectionRequest(*view, method, base);
        sshRequestsByHostID_[host.id] = request;
        reconfigureTerminalSessions(host, request);
        updateSFTPSessionTargets(host, request);
        updatePortForwardRuntimesOfHost(host, request);
    }
    applyConnectionLimit();
}

}  // namespace kestrix
