/*
 * Asks one SSH agent for its identities and turns the outcome, exceptions included, into a status
 * value.
 */
#include "state/SSHAgentStatusProbe.hpp"

#include <exception>

#include "ssh/core/SSHAgentClient.hpp"
#include "ssh/core/SSHError.hpp"

namespace kestrix {

boost::asio::awaitable<SSHAgentRuntimeStatus> probeSSHAgent(std::optional<std::string> temporaryAgentSocket) {
    SSHAgentRuntimeStatus status;
    auto socket = agentSocketPathFromEnvironment();
    if (!socket) socket = std::move(temporaryAgentSocket);
    if (!socket) {
        status.state = SSHAgentRuntimeStatus::State::unavailable;
        co_return status;
    }
    // Set before the exchange, so a failed status still names the socket that was tried.
    status.socketPath = socket;
    std::optional<std::string> failure;
    std::optional<SSHError> sshFailure;
    try {
        const auto answer = co_await performAgentRequestAsync(*socket, makeAgentIdentitiesRequest());
        // Counting comes before the state change, so an exception while parsing never passes
        // through the running state.
        status.loadedIdentityCount = static_cast<std::int64_t>(parseAgentIdentitiesAnswer(answer).size());
        status.state = SSHAgentRuntimeStatus::State::running;
    } catch (const SSHError& error) {
        failure = error.description();
        // Only an SSHError is also kept as a typed value; for other exceptions sshFailure stays
        // empty and the message alone tells what happened.
        sshFailure = error;
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (failure) {
        status.state = SSHAgentRuntimeStatus::State::failed;
        status.loadedIdentityCount = 0;
        status.message = failure;
        status.error = std::move(sshFailure);
    }
    co_return status;
}

}  // namespace kestrix
