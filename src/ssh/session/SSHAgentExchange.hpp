#pragma once

#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "ssh/core/SSHAgentClient.hpp"

namespace kestrix {

// An agent identity together with the socket of the agent that holds it.
struct SSHLoadedAgentIdentity {
    SSHAgentIdentity identity;
    std::string socketPath;
};

// One agent round trip on the caller's executor; cancelling the caller closes the socket at once.
// Framing and failure texts are those of performAgentRequest.
boost::asio::awaitable<ByteBuffer> performAgentRequestAsync(std::string socketPath, ByteBuffer message);

// The shared agent coordinator's loadIdentity, run off the caller's strand; the caller stops waiting
// when it is cancelled.
boost::asio::awaitable<SSHLoadedAgentIdentity> loadIdentityIntoSharedAgent(boost::asio::any_io_executor executor,
                                                                           std::string path,
                                                                           std::optional<std::string> passphrase,
                                                                           std::optional<int> lifetime);

// The socket of the coordinator's temporary agent, when it recorded one and the socket exists.
std::optional<std::string> sharedEphemeralAgentSocketPath();

}  // namespace kestrix
