#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

#include "support/TestEnvironment.hpp"

namespace kestrix::test {

// A free TCP port on 127.0.0.1 (bound once and released).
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
    void stop();

private:
    pid_t pid_ = -1;
};

// Runs a tool to completion (no shell); throws with its output when it fails.
void runTool(const std::filesystem::path& executable, const std::vector<std::string>& arguments);


}  // namespace kestrix::test
