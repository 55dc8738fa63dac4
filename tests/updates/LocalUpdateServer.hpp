#pragma once

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "peers/PeerProcess.hpp"

extern char** environ;

namespace kestrix::test {

namespace localupdateserver {

// Starts a program without a shell; stdout goes to `stdoutFD` (or the log), stderr to the log.
inline pid_t spawn(const std::vector<std::string>& arguments, const std::filesystem::path& workingDirectory,
                   const std::filesystem::path& logFile, int stdoutFD) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (stdoutFD >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stdoutFD, STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    }
    posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int result = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) throw std::runtime_error("cannot start " + arguments.front());
    return pid;
}

inline void run(const std::vector<std::string>& arguments, const std::filesystem::path& folder) {
    const pid_t pid = spawn(arguments, folder, folder / "openssl.log", -1);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("failed: " + arguments.at(1));
}

// A throw-away certificate authority in `folder`: <name>.pem and <name>.key.
inline void makeAuthority(const std::filesystem::path& folder, const std::string& name) {
    run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
         name + ".key", "-out", name + ".pem", "-days", "2", "-subj", "/CN=" + name},
        folder);
}

}  // namespace localupdateserver

// An HTTPS update server on 127.0.0.1: `openssl s_server -WWW` serving files from a folder, with a
// certificate for 127.0.0.1 issued by a throw-away authority. s_server maps the request target, query
// included, to a file name, so each answer is a file named "<prefix>api/v1/app/latest?channel=<c>".
class LocalUpdateServer {
public:
    explicit LocalUpdateServer(const std::filesystem::path& folder) : folder_(folder) {
        namespace server = localupdateserver;
        std::filesystem::create_directories(folder_ / "www");
        server::makeAuthority(folder_, "authority");
        server::makeAuthority(folder_, "stranger");
        server::run({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                     "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"},
                    folder_);
        std::ofstream(folder_ / "server.ext") << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n";
        server::run({"openssl", "x509", "-req", "-in", "server.csr", "-CA", "authority.pem", "-CAkey", "authority.key",
                     "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext"},
                    folder_);

        port_ = freeLocalPort();
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        output_ = fds[0];
        pid_ = server::spawn({"openssl", "s_server", "-WWW", "-accept", "127.0.0.1:" + std::to_string(port_), "-cert",
                              (folder_ / "server.pem").string(), "-key", (folder_ / "server.key").string()},
                             folder_ / "www", folder_ / "s_server.log", fds[1]);
        ::close(fds[1]);
        // s_server prints ACCEPT once it listens.
        std::string seen;
        char buffer[256];
        while (seen.find("ACCEPT") == std::string::npos) {
            const ssize_t count = ::read(output_, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) throw std::runtime_error("s_server did not start: " + seen);
            seen.append(buffer, static_cast<std::size_t>(count));
        }
    }

    ~LocalUpdateServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
        if (output_ >= 0) ::close(output_);
    }

    LocalUpdateServer(const LocalUpdateServer&) = delete;
    LocalUpdateServer& operator=(const LocalUpdateServer&) = delete;

    // The authority that issued the server's certificate, and one that did not.
    std::filesystem::path authority() const { return folder_ / "authority.pem"; }
    std::filesystem::path stranger() const { return folder_ / "stranger.pem"; }
    std::uint16_t port() const { return port_; }

    // "https://127.0.0.1:<port>/<prefix>"; prefix empty or ending in "/".
    std::string baseURL(std::string_view prefix = "") const {
        return "https://127.0.0.1:" + std::to_string(port_) + "/" + std::string(prefix);
    }

    // The body answered for a channel ("stable" or "beta") under the base address with this prefix.
    void serve(std::string_view prefix, std::string_view channel, std::string_view body) const {
        const auto folder = folder_ / "www" / std::string(prefix) / "api/v1/app";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / ("latest?channel=" + std::string(channel)), std::ios::binary) << body;
    }

private:
    std::filesystem::path folder_;
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
    int output_ = -1;
};

}  // namespace kestrix::test
