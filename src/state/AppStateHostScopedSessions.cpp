#include <string>

#include <boost/asio/post.hpp>

#include "platform/RuntimeLog.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "state/AppState.hpp"

namespace kestrix {

SSHConnectionRequest AppState::hostScopedRequest(SSHConnectionRequest request, HostScopedSessionPurpose purpose) {
    if (purpose == HostScopedSessionPurpose::dashboard || purpose == HostScopedSessionPurpose::dashboardAlertRuleTest) {
        request.shouldAllocatePseudoTerminal = false;
        request.terminalType = "dumb";
    }
    return request;
}

std::shared_ptr<TerminalSessionViewModel> AppState::hostScopedTerminalSession(const Host& host,
                                                                              HostScopedSessionPurpose purpose,
                                                                              bool createIfMissing) {
    if (!createIfMissing) return hostScopedTerminalSessions_.object(host.id, purpose);
    if (!host.offersSSH()) return nullptr;
    const auto hostRequest = sshConnectionRequest(host);
    if (!hostRequest) return nullptr;
    const auto request = hostScopedRequest(*hostRequest, purpose);
    if (auto kept = hostScopedTerminalSessions_.object(host.id, purpose)) {
        reapplyTerminalSession(*kept, host, request);
        return kept;
    }
    auto session = createTerminalSession(host, request, nullptr);
    if (!session) return nullptr;
    RuntimeLog::write(RuntimeLog::Level::debug, "Terminal",
                      "command exit markers enabled without shell integration for " + host.user + "@" + host.address +
                          ":" + std::to_string(host.port) + "; typed commands will use prompt heuristics");
    hostScopedTerminalSessions_.setObject(session, host.id, purpose);
    return session;
}

void AppState::disconnectReleasedSession(std::shared_ptr<TerminalSessionViewModel> session) {
    if (!session || !mainExecutor_) return;
    boost::asio::post(mainExecutor_, [main = mainExecutor_, session = std::move(session)]() mutable {
        session->disconnect();
        // The disconnect task holds the session weakly: keep it until that task has taken it over.
        boost::asio::post(main, [session = std::move(session)] {});
    });
}

}  // namespace kestrix
