#pragma once

#include <memory>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "ssh/session/SSHAgentExchange.hpp"

namespace kestrix {

// An ssh-agent of one session, in a private folder, holding only the key that session loads into it.
// It never touches the user's own agent and is killed (its folder removed) by stop() or on destruction.
class SSHTemporaryAgent {
public:
    explicit SSHTemporaryAgent(boost::asio::any_io_executor executor);
    ~SSHTemporaryAgent();
    SSHTemporaryAgent(const SSHTemporaryAgent&) = delete;
    SSHTemporaryAgent& operator=(const SSHTemporaryAgent&) = delete;

    // Starts the agent when none runs, adds the unencrypted key file with ssh-add and returns its identity.
    // Cancelling the caller kills the child it waits for. Failures are SSHError::authenticationFailed.
    boost::asio::awaitable<SSHLoadedAgentIdentity> loadIdentity(std::string path);
    void stop();
    std::optional<std::string> socketPath() const;

private:
    struct Running;
    boost::asio::awaitable<void> start();

    boost::asio::any_io_executor executor_;
    std::unique_ptr<Running> running_;
};

}  // namespace kestrix
