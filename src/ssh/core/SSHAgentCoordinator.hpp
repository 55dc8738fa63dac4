#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

#include "ssh/core/SSHAgentClient.hpp"

namespace kestrix {

// Splits at every Unicode white-space character; after maxSplits splits the rest is one piece
// (maxSplits absent: no limit). Empty pieces do not count as splits when they are omitted.
std::vector<std::string> splitOnWhitespace(std::string_view text, std::optional<std::size_t> maxSplits = std::nullopt,
                                           bool omitEmpty = true);

// Makes a private key available in an SSH agent (the user's, or a temporary one of our own) with the
// system ssh-keygen and ssh-add, and finds its agent identity. Work runs one call at a time; the
// awaitable form runs it on the coordinator's own thread. Failures are SSHError::authenticationFailed.
class SSHAgentCoordinator {
public:
    struct AgentEnvironment {
        std::string socketPath;
        std::optional<long long> pid;
        friend bool operator==(const AgentEnvironment&, const AgentEnvironment&) = default;
    };

    struct LoadedIdentity {
        SSHAgentIdentity identity;
        std::string socketPath;
        friend bool operator==(const LoadedIdentity&, const LoadedIdentity&) = default;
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

    static SSHAgentCoordinator& shared();

    explicit SSHAgentCoordinator(Tools tools = Tools::system());
    // Stops the temporary agent this coordinator started and removes its folder.
    ~SSHAgentCoordinator();
    SSHAgentCoordinator(const SSHAgentCoordinator&) = delete;
    SSHAgentCoordinator& operator=(const SSHAgentCoordinator&) = delete;

    boost::asio::awaitable<LoadedIdentity> loadIdentity(std::string privateKeyPath, std::optional<std::string> passphrase,
                                                        std::optional<int> keyLifetimeSeconds);

    // Blocking forms, for callers already off the main thread.
    LoadedIdentity loadIdentityBlocking(const std::string& privateKeyPath, const std::optional<std::string>& passphrase,
                                        std::optional<int> keyLifetimeSeconds);
    std::string startEphemeralAgent();
    void addKeyToAgent(const std::string& privateKeyPath, const std::optional<std::string>& passphrase,
                       const std::string& socketPath, std::optional<int> keyLifetimeSeconds);
    ByteBuffer publicKeyBlob(const std::string& privateKeyPath, const std::optional<std::string>& passphrase);
    std::optional<AgentEnvironment> ephemeralAgent();

    // <temporary folder>/<prefix>-<UUID>, mode 0700. Throws std::system_error.
    static std::filesystem::path makePrivateTemporaryDirectory(std::string_view prefix);
    // The process environment without SSH_ASKPASS, SSH_ASKPASS_REQUIRE and KESTRIX_SSH_ASKPASS_FILE, then
    // with SSH_ASKPASS_REQUIRE=never so no tool ever turns to a display; "NAME=value" entries.
    static std::vector<std::string> sanitizedEnvironment();

private:
    std::string startEphemeralAgentLocked();
    void addKeyToAgentLocked(const std::string& privateKeyPath, const std::optional<std::string>& passphrase,
                             const std::string& socketPath, std::optional<int> keyLifetimeSeconds);
    void stopEphemeralAgent();

    Tools tools_;
    std::mutex mutex_;
    std::optional<AgentEnvironment> ephemeralAgent_;
    std::vector<std::filesystem::path> agentFolders_;
    std::vector<long long> startedAgentPids_;
    boost::asio::thread_pool worker_{1};
};

}  // namespace kestrix
