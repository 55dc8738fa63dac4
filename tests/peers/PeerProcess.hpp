#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

#include "support/TestEnvironment.hpp"

namespace kestrix::test {

// A free TCP port on 127.0.0.1 (bound once and released), outside the range the kernel picks from.
std::uint16_t freeLocalPort();
// Polls until 127.0.0.1:port accepts a connection; false when the deadline passes.
bool waitForLocalPort(std::uint16_t port, std::chrono::milliseconds deadline = std::chrono::seconds(15));
std::string currentUserName();

// A child process started without a shell, stdout and stderr appended to a log file; killed on destruction.
class PeerProcess {
public:
    PeerProcess(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                const std::filesystem::path& logFile);
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool isRunning();
    // True once this process itself holds a listening socket on 127.0.0.1:port, not some other process
    // that took the port.
    bool holdsListenerOn(std::uint16_t port) const;
    void stop();

private:
    pid_t pid_ = -1;
};

// Starts a peer that listens on a free port picked here and waits until it holds that port. A port is
// only free when picked: another process may bind it first, so the peer starts again on a new port when
// it exits or someone else answers there. `start` writes the peer's settings for the port and starts it;
// `failure` explains the last attempt when none succeeds.
std::unique_ptr<PeerProcess> startListeningPeer(std::uint16_t& port,
                                                const std::function<std::unique_ptr<PeerProcess>(std::uint16_t)>& start,
                                                const std::function<std::string()>& failure,
                                                std::chrono::milliseconds deadline = std::chrono::seconds(15));

// The live (not zombie) children of `parent`, as /proc lists them now.
std::set<pid_t> childProcesses(pid_t parent);

// Runs a tool to completion (no shell); throws with its output when it fails.
void runTool(const std::filesystem::path& executable, const std::vector<std::string>& arguments);


}  // namespace kestrix::test
