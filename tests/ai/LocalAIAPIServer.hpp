/*
 * Runs a Python process as a TLS server for a test and exchanges data with it through files in one
 * folder. The constructor creates the certificates, starts the script and blocks until it has
 * printed its port, so baseURL() can be used as soon as the object exists. From then on script()
 * hands over replies in replies.json and requests() reads back what was logged in requests.jsonl.
 * The file names are fixed, so two servers alive at once need separate folders. The destructor
 * stops the process and reaps it.
 */
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/TestEnvironment.hpp"
#include "updates/LocalUpdateServer.hpp"

namespace kestrix::test {

// The HTTPS stand-in of ai_api_server.py on 127.0.0.1, with a certificate from a throw-away authority
// that only the test trusts. Replies are scripted in order; every request is kept for inspection.
class LocalAIAPIServer {
public:
    struct Reply {
        int status = 200;
        std::string body;
        double delaySeconds = 0;
    };
    struct Request {
        std::string path;
        nlohmann::json headers;
        std::string body;
    };

    explicit LocalAIAPIServer(const std::filesystem::path& folder) : folder_(folder) {
        namespace server = localupdateserver;
        server::makeAuthority(folder_, "authority");
        // Signs nothing here, so a client that trusts stranger() alone cannot verify the server's
        // certificate.
        server::makeAuthority(folder_, "stranger");
        server::run({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                     "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"},
                    folder_);
        // Clients match an IP address in the URL against this subjectAltName entry; the CN in the
        // request does not replace it.
        std::ofstream(folder_ / "server.ext") << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n";
        server::run({"openssl", "x509", "-req", "-in", "server.csr", "-CA", "authority.pem", "-CAkey", "authority.key",
                     "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext"},
                    folder_);
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        output_ = fds[0];
        // The server binds a port the kernel picks and names it: a port picked here and released could be taken
        // by a test beside this one before the server binds it.
        pid_ = server::spawn({"python3", std::string(KESTRIX_AI_API_SERVER_SCRIPT), folder_.string(), "0",
                              (folder_ / "server.pem").string(), (folder_ / "server.key").string()},
                             folder_, folder_ / "server.log", fds[1]);
        ::close(fds[1]);
        std::string seen;
        char buffer[256];
        // The READY line may arrive in pieces, so reading goes on until a newline. End of file
        // means the child has gone without finishing it, and the check below then reports what was
        // seen together with the log.
        while (seen.find('\n') == std::string::npos) {
            const ssize_t count = ::read(output_, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) break;
            seen.append(buffer, static_cast<std::size_t>(count));
        }
        unsigned port = 0;
        if (std::sscanf(seen.c_str(), "READY %u", &port) != 1 || port == 0 || port > 65535) {
            throw std::runtime_error("AI API server did not start: " + seen + readFileText(folder_ / "server.log"));
        }
        port_ = static_cast<std::uint16_t>(port);
    }

    ~LocalAIAPIServer() {
        // The guard matters: kill() with a pid of -1 would signal every process this user may
        // signal.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
        if (output_ >= 0) ::close(output_);
    }

    LocalAIAPIServer(const LocalAIAPIServer&) = delete;
    LocalAIAPIServer& operator=(const LocalAIAPIServer&) = delete;

    std::filesystem::path authority() const { return folder_ / "authority.pem"; }
    std::filesystem::path stranger() const { return folder_ / "stranger.pem"; }
    std::string baseURL() const { return "https://127.0.0.1:" + std::to_string(port_); }

    void script(const std::vector<Reply>& replies) const {
        auto list = nlohmann::json::array();
        for (const auto& reply : replies) {
            list.push_back({{"status", reply.status}, {"body", reply.body}, {"delay", reply.delaySeconds}});
        }
        // The temporary stream is closed at the end of this statement, so the list is complete
        // before the rename. Renaming within one folder replaces the file in one step, and a
        // reader sees the old list or the new one, not half of one.
        std::ofstream(folder_ / "replies.json.tmp") << list.dump();
        std::filesystem::rename(folder_ / "replies.json.tmp", folder_ / "replies.json");
    }

    std::vector<Request> requests() const {
        std::vector<Request> result;
        // Before the first request the file may not exist; getline then fails at once and the
        // result is empty.
        std::ifstream input(folder_ / "requests.jsonl");
        std::string line;
        while (std::getline(input, line)) {
            if (line.empty()) continue;
            const auto json = nlohmann::json::parse(line);
            result.push_back({json.at("path"), json.at("headers"), json.at("body")});
        }
        return result;
    }

private:
    std::filesystem::path folder_;
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
    int output_ = -1;
};

}  // namespace kestrix::test
