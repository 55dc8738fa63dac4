#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "peers/PeerProcess.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix::test {

// A private ssh-agent in the foreground on its own socket, stopped with the object.
class SSHAgentPeer {
public:
    SSHAgentPeer();
    ~SSHAgentPeer();
    SSHAgentPeer(const SSHAgentPeer&) = delete;
    SSHAgentPeer& operator=(const SSHAgentPeer&) = delete;

    const std::string& socketPath() const { return socketPath_; }
    pid_t pid() const { return process_->pid(); }
    // ssh-add of an unencrypted key into this agent.
    void addKey(const std::filesystem::path& privateKey);

    // ssh-keygen -t type [-b bits] with the given passphrase (empty for none) and comment.
    static void generateKey(const std::filesystem::path& privateKey, const std::string& type,
                            const std::string& passphrase = "", const std::string& comment = "kestrix-test",
                            std::optional<int> bits = std::nullopt);

private:
    TemporaryDirectory folder_{"agent", processRuntimeFolder()};
    std::string socketPath_;
    std::unique_ptr<PeerProcess> process_;
};

// Runs a tool (no shell) with extra "NAME=value" variables, standard input from /dev/null and no
// controlling terminal; returns its exit status and fills output with stdout and stderr.
int runToolWithEnvironment(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                           const std::vector<std::string>& extraEnvironment, std::string& output);

}  // namespace kestrix::test
