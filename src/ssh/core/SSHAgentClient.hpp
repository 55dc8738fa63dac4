#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "ssh/core/SSHWireReader.hpp"

// Client side of the SSH agent protocol over a UNIX-domain socket: one fresh connection per request.
// The blocking forms hold the calling thread (run them off the main thread) but never longer than the
// time limit. Every failure is an SSHError.
namespace kestrix {

struct SSHAgentIdentity {
    std::string algorithmName;  // first string of the key blob
    ByteBuffer publicKeyBlob;
    std::string comment;

    friend bool operator==(const SSHAgentIdentity&, const SSHAgentIdentity&) = default;
};

// An agent identity together with the socket of the agent that holds it.
struct SSHLoadedAgentIdentity {
    SSHAgentIdentity identity;
    std::string socketPath;

    friend bool operator==(const SSHLoadedAgentIdentity&, const SSHLoadedAgentIdentity&) = default;
};

namespace sshagent {
inline constexpr std::uint8_t failureMessage = 5;
inline constexpr std::uint8_t requestIdentitiesMessage = 11;
inline constexpr std::uint8_t identitiesAnswerMessage = 12;
inline constexpr std::uint8_t signRequestMessage = 13;
inline constexpr std::uint8_t signResponseMessage = 14;
inline constexpr std::size_t maximumSocketPathBytes = 103;
inline constexpr std::size_t maximumAnswerBytes = 1'048'576;
inline constexpr std::uint32_t maximumIdentities = 1024;
// One hung agent must not hold its caller for ever.
inline constexpr std::chrono::milliseconds defaultTimeLimit{10'000};
}  // namespace sshagent

std::vector<SSHAgentIdentity> requestAgentIdentities(const std::string& socketPath,
                                                     std::chrono::milliseconds timeLimit = sshagent::defaultTimeLimit);
// The agent named by SSH_AUTH_SOCK, resolved strictly.
std::vector<SSHAgentIdentity> requestAgentIdentities();

// Signature blob (algorithm name and signature as SSH strings); the algorithm defaults to the identity's.
ByteBuffer requestAgentSignature(const ByteBuffer& data, const SSHAgentIdentity& identity,
                                 const std::optional<std::string>& algorithm = std::nullopt);
ByteBuffer requestAgentSignature(const std::string& socketPath, const ByteBuffer& data, const SSHAgentIdentity& identity,
                                 const std::optional<std::string>& algorithm = std::nullopt,
                                 std::chrono::milliseconds timeLimit = sshagent::defaultTimeLimit);

ByteBuffer makeAgentIdentitiesRequest();
// Flags 2 for "rsa-sha2-256", 4 for "rsa-sha2-512", else 0.
ByteBuffer makeAgentSignRequest(const ByteBuffer& keyBlob, const ByteBuffer& data, const std::string& algorithm);

// One round trip on the caller's executor: the message is framed, the answer returned without its length
// prefix. Cancelling the caller closes the socket at once (boost::system::system_error, operation_aborted).
boost::asio::awaitable<ByteBuffer> performAgentRequestAsync(std::string socketPath, ByteBuffer message);
// The same round trip on a private event loop, given up after the time limit.
ByteBuffer performAgentRequest(const std::string& socketPath, const ByteBuffer& message,
                               std::chrono::milliseconds timeLimit = sshagent::defaultTimeLimit);

std::vector<SSHAgentIdentity> parseAgentIdentitiesAnswer(const ByteBuffer& answer);
ByteBuffer parseAgentSignResponse(const ByteBuffer& answer, const std::string& expectedAlgorithm);

// SSH_AUTH_SOCK, trimmed, when it names an existing file; never fails.
std::optional<std::string> agentSocketPathFromEnvironment();
// SSH_AUTH_SOCK, trimmed; fails when it is missing, empty or names nothing.
std::string agentSocketPathFromEnvironmentStrict();

}  // namespace kestrix
