#include <algorithm>
#include <string>

#include "platform/RuntimeLog.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "state/AppState.hpp"
#include "state/AppStateConnection.hpp"

namespace kestrix {

namespace {

using Case = SSHConnectionState::Case;
using ErrorCase = SSHError::Case;

std::string accountLabel(const Host& host) {
    return host.user + "@" + host.address + ":" + std::to_string(host.port);
}

std::string failureSummary(ErrorCase errorCase) {
    switch (errorCase) {
    case ErrorCase::socketOpenFailed: return "SSH socket open failed";
    case ErrorCase::timeout: return "SSH connection timed out";
    case ErrorCase::handshakeFailed: return "SSH handshake failed";
    case ErrorCase::hostKeyVerificationFailed: return "SSH host key verification failed";
    case ErrorCase::authenticationFailed: return "SSH authentication failed";
    case ErrorCase::channelOpenFailed: return "SSH channel open failed";
    case ErrorCase::ptyRequestFailed: return "SSH PTY request failed";
    case ErrorCase::shellStartFailed: return "Remote shell start failed";
    case ErrorCase::readFailed: return "SSH read failed";
    case ErrorCase::writeFailed: return "SSH write failed";
    case ErrorCase::disconnected: return "SSH connection lost";
    case ErrorCase::unknown: break;
    }
    return "Unknown SSH error";
}

bool isSecurityFailure(ErrorCase errorCase) {
    return errorCase == ErrorCase::hostKeyVerificationFailed || errorCase == ErrorCase::authenticationFailed;
}

bool isWarningFailure(ErrorCase errorCase) {
    return errorCase == ErrorCase::timeout || errorCase == ErrorCase::hostKeyVerificationFailed ||
           errorCase == ErrorCase::disconnected;
}

}  // namespace

void AppState::beginSSHConnectionIfNeeded(const Host& host, std::optional<UUID> tabID) {
    if (!host.offersSSH()) return;
    const SessionTab* tab = tabByID(tabID);

    std::optional<SSHConnectionState> current;
    bool sessionMissing = false;
    if (tab && tab->terminalSessionID) {
        const auto session = terminalSessionsByTabID_.find(*tab->terminalSessionID);
        if (session != terminalSessionsByTabID_.end()) {
            current = session->second->connectionState();
        } else {
            sessionMissing = true;
        }
    }
    if (!current && !sessionMissing) {
        const auto aggregate = sshConnectionStatesByHostID_.find(host.id);
        if (aggregate != sshConnectionStatesByHostID_.end()) current = aggregate->second;
    }
    if (current && (current->stateCase() == Case::connected || isInProgressSSHConnectionState(*current))) return;

    const auto account = accountLabel(host);
    RuntimeLog::write(RuntimeLog::Level::info, "App", "beginSSHConnectionIfNeeded for " + account);
    AppLogEvent event;
    event.hostID = host.id;
    event.hostName = host.name;
    event.source = "SSH";
    event.level = LogRow::Level::info;
    event.message = "Starting SSH session";
    event.category = LogRow::Category::ssh;
    event.details = account;
    appendLog(event);

    // The tab is copied: making its session may change the tab list.
    std::shared_ptr<TerminalSessionViewModel> session;
    if (tab) {
        const auto tabCopy = *tab;
        session = makeTerminalSession(tabCopy, host);
    } else {
        session = ensureTerminalSession(host);
    }
    if (session) session->connectIfNeeded();
}

void AppState::handleTerminalConnectionStateChange(const SSHConnectionState& state, const SessionTab& tab,
                                                   const Host& host) {
    handleTerminalSessionStateChange(tab.id, host.id, state);
    reloadTrustedHostKeys();
}

void AppState::handleTerminalSessionStateChange(const UUID& tabID, const UUID& hostID, const SSHConnectionState& state) {
    const auto tab = std::find_if(tabs_.begin(), tabs_.end(), [&](const SessionTab& candidate) { return candidate.id == tabID; });
    if (tab != tabs_.end()) {
        tab->state = sessionTabState(state);
        announce(AppStateField::navigation);
    }
    const auto previous = sshConnectionStatesByHostID_.find(hostID);
    const bool wasConnected =
        previous != sshConnectionStatesByHostID_.end() && previous->second.stateCase() == Case::connected;
    logTerminalSessionStateChange(hostID, state);
    noteTerminalLoginOutcome(tabID, hostID, state);
    settleSSHCredentialTrial(tabID, hostID, state);
    refreshSSHConnectionState(hostID);
    // A host already connected through another tab keeps its forwards as they are.
    const auto current = sshConnectionStatesByHostID_.find(hostID);
    if (!wasConnected && current != sshConnectionStatesByHostID_.end() && current->second.stateCase() == Case::connected) {
        autoStartPortForwards(hostID);
    }
}

void AppState::noteTerminalLoginOutcome(const UUID& tabID, const UUID& hostID, const SSHConnectionState& state) {
    if (state.stateCase() == Case::connected) {
        forgetRefusedSSHLogin(hostID);
        return;
    }
    const auto& error = state.error();
    if (state.stateCase() != Case::failed || !error || error->errorCase() != ErrorCase::authenticationFailed) return;
    const auto* tab = tabByID(tabID);
    if (!tab || !tab->terminalSessionID) return;
    const auto digest = sshLoginDigestsBySessionID_.find(*tab->terminalSessionID);
    // A connect that asked for the password sent nothing: the refusal on record stays as it is.
    if (digest == sshLoginDigestsBySessionID_.end() || refusedSSHLogin(hostID, digest->second)) return;
    noteRefusedSSHLogin(hostID, digest->second, error->description());
}

void AppState::logTerminalSessionStateChange(const UUID& hostID, const SSHConnectionState& state) {
    const auto host = hostByID(hostID);
    if (!host) return;
    AppLogEvent event;
    event.hostID = host->id;
    event.hostName = host->name;
    switch (state.stateCase()) {
    case Case::connected:
    case Case::disconnected: {
        const bool connected = state.stateCase() == Case::connected;
        event.source = "SSH";
        event.level = connected ? LogRow::Level::ok : LogRow::Level::warn;
        event.message = connected ? "SSH session connected" : "SSH session disconnected";
        event.category = LogRow::Category::ssh;
        event.details = accountLabel(*host);
        break;
    }
    case Case::failed: {
        const auto error = state.error().value_or(SSHError(ErrorCase::unknown));
        const auto errorCase = error.errorCase();
        event.source = isSecurityFailure(errorCase) ? "Security" : "SSH";
        event.level = isWarningFailure(errorCase) ? LogRow::Level::warn : LogRow::Level::err;
        event.message = failureSummary(errorCase);
        event.category = isSecurityFailure(errorCase) ? LogRow::Category::security : LogRow::Category::ssh;
        event.details = error.description();
        break;
    }
    default: return;
    }
    appendLog(event);
}

}  // namespace kestrix
