#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "ssh/core/SSHAgentClient.hpp"

namespace kestrix {

class SSHTemporaryAgent;

// Splits at every Unicode white-space character; after maxSplits splits the rest is one piece
// (maxSplits absent: no limit). Empty pieces do not count as splits when they are omitted.
std::vector<std::string> splitOnWhitespace(std::string_view text, std::optional<std::size_t> maxSplits = std::nullopt,
                                           bool omitEmpty = true);

// A tool's output without the prompts ssh-keygen and ssh-add write before they read a passphrase from
// their input (for the key at `keyPath`, as the tool was given it), trimmed: what is left is the tool's
// own message.
std::string withoutPassphrasePrompts(std::string_view output, std::string_view keyPath);

// Makes private keys available in SSH agents with the system ssh-agent, ssh-add and ssh-keygen, and finds
// their agent identities. Every child is waited for asynchronously; no thread blocks on one while it runs.
// Failures are SSHError::authenticationFailed.
class SSHAgentCoordinator : public std::enable_shared_from_this<SSHAgentCoordinator> {
public:
    struct AgentEnvironment {
        std::string socketPath;
        std::optional<long long> pid;
        friend bool operator==(const AgentEnvironment&, const AgentEnvironment&) = default;
    };

    // Where the tools are taken from; the fixed system paths unless a test says otherwise.
    struct Tools {
        std::filesystem::path sshAgent;
        std::filesystem::path sshAdd;
        std::filesystem::path sshKeygen;
        static Tools system();
    };

    // A child that does not finish in this time is killed.
    static constexpr std::chrono::seconds toolTimeLimit{30};

    // The coordinator's own work runs on a strand of `executor`.
    static std::shared_ptr<SSHAgentCoordinator> create(boost::asio::any_io_executor executor, Tools tools = Tools::system());
    // Ends the temporary agents this coordinator started and removes their folders. Each agent also ends
    // when the application does, however it ends.
    ~SSHAgentCoordinator();
    SSHAgentCoordinator(const SSHAgentCoordinator&) = delete;
    SSHAgentCoordinator& operator=(const SSHAgentCoordinator&) = delete;

    // The key in the user's agent (SSH_AUTH_SOCK) when that names a socket, else in the coordinator's own
    // temporary agent, started on first use and reused while its socket exists. Calls run one at a time;
    // cancelling the caller ends the child it waits for.
    boost::asio::awaitable<SSHLoadedAgentIdentity> loadIdentity(std::string privateKeyPath, std::optional<std::string> passphrase,
                                                                std::optional<int> keyLifetimeSeconds);

    // Safe from any thread.
    std::optional<AgentEnvironment> ephemeralAgent() const;
    // The temporary agent's socket, when one was started and its socket still exists.
    std::optional<std::string> ephemeralAgentSocketPath() const;

    // An agent private to one session, started with this coordinator's tools; its children are waited for
    // on `executor` (the session's strand).
    std::unique_ptr<SSHTemporaryAgent> makeTemporaryAgent(boost::asio::any_io_executor executor) const;

    // A new folder, mode 0700, for an agent socket: under $XDG_RUNTIME_DIR when set and short enough for a
    // socket path, else under /tmp ($TMPDIR may be too long for one). Throws SSHError::authenticationFailed.
    static std::filesystem::path makeAgentSocketDirectory(std::string_view prefix);
    // The process environment without SSH_ASKPASS, SSH_ASKPASS_REQUIRE and KESTRIX_SSH_ASKPASS_FILE, then
    // with SSH_ASKPASS_REQUIRE=never so no tool ever turns to a display; "NAME=value" entries.
    static std::vector<std::string> sanitizedEnvironment();

private:
    struct Queue;
    SSHAgentCoordinator(boost::asio::any_io_executor executor, Tools tools);

    boost::asio::awaitable<SSHLoadedAgentIdentity> loadInTurn(std::string privateKeyPath, std::optional<std::string> passphrase,
                                                              std::optional<int> keyLifetimeSeconds);
    boost::asio::awaitable<std::string> startEphemeralAgent();
    boost::asio::awaitable<void> addKeyToAgent(std::string privateKeyPath, std::optional<std::string> passphrase,
                                               std::string socketPath, std::optional<int> keyLifetimeSeconds);
    boost::asio::awaitable<ByteBuffer> publicKeyBlob(std::string privateKeyPath, std::optional<std::string> passphrase);
    void stopEphemeralAgent();

    const Tools tools_;
    std::unique_ptr<Queue> queue_;  // the strand and the callers waiting for their turn
    mutable std::mutex mutex_;      // guards the agent records below
    std::optional<AgentEnvironment> ephemeralAgent_;
    std::vector<std::filesystem::path> agentFolders_;
    struct StartedAgent;
    std::vector<std::unique_ptr<StartedAgent>> startedAgents_;
};

// An ssh-agent of one session, in a private folder, holding only the key that session loads into it.
// It never touches the user's own agent and is ended (its folder removed) by stop() or on destruction.
// Used only on the executor it was made for.
class SSHTemporaryAgent {
public:
    SSHTemporaryAgent(boost::asio::any_io_executor executor, SSHAgentCoordinator::Tools tools);
    ~SSHTemporaryAgent();
    SSHTemporaryAgent(const SSHTemporaryAgent&) = delete;
    SSHTemporaryAgent& operator=(const SSHTemporaryAgent&) = delete;

    // Starts the agent when none runs, adds the unencrypted key file with ssh-add and returns its identity.
    // Cancelling the caller ends the child it waits for. Failures are SSHError::authenticationFailed.
    boost::asio::awaitable<SSHLoadedAgentIdentity> loadIdentity(std::string path);
    void stop();
    std::optional<std::string> socketPath() const;

private:
    struct Running;
    boost::asio::awaitable<void> start();

    boost::asio::any_io_executor executor_;
    SSHAgentCoordinator::Tools tools_;
    std::unique_ptr<Running> running_;
};

}  // namespace kestrix
