// The loopback sshd the SFTP benchmarks talk to (OpenSSH's sftp-server as its "sftp" subsystem, one cipher),
// our client's way to it, and OpenSSH's sftp in batch mode against the same server.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "BenchProcess.hpp"
#include "peers/SSHDPeer.hpp"
#include "platform/Base64.hpp"
#include "sftp/SFTPClient.hpp"
#include "sftp/SFTPSessionChannel.hpp"
#include "ssh/core/SSHHostKeyStore.hpp"
#include "ssh/front/NetworkRuntime.hpp"
#include "ssh/transport/SSHCrypto.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix::bench {

inline const std::filesystem::path kSFTPServer = "/usr/lib/openssh/sftp-server";
inline constexpr const char* kSFTPCipher = "aes128-gcm@openssh.com";

class SFTPBenchPeer {
public:
    // `root` holds the batch file of the OpenSSH runs.
    explicit SFTPBenchPeer(std::filesystem::path root) : root_(std::move(root)) {
        test::SSHDPeer::Options options;
        options.hostKeyTypes = {"ed25519"};
        options.extraConfigLines = {std::string("Ciphers ") + kSFTPCipher, "KexAlgorithms curve25519-sha256"};
        options.sftpSubsystem = kSFTPServer.string();
        peer_ = std::make_unique<test::SSHDPeer>(options);
        folder_ = std::make_unique<test::TemporaryDirectory>("bench");
        store_ = std::make_shared<SSHHostKeyStore>(folder_->path() / "known_hosts.json");
        std::ifstream key(peer_->hostPublicKeyPath("ed25519"));
        std::string algorithm, blob;
        key >> algorithm >> blob;
        store_->trust(request(SSHTransportPreference::custom).host, SSHHostKey{algorithm, sha256Fingerprint(*decodeBase64(blob))});
    }

    SSHConnectionRequest request(SSHTransportPreference preference) const {
        SSHConnectionRequest request;
        request.host.hostname = peer_->host();
        request.host.port = peer_->port();
        request.host.username = peer_->username();
        request.authMethod = SSHAuthMethod::privateKey(peer_->clientPrivateKeyPath().string());
        request.operationTimeout = 120;
        request.transportPreference = preference;
        return request;
    }

    void connect(boost::asio::io_context& io, SFTPClient& client, SSHTransportPreference preference) {
        run(io, client.connect(request(preference), sftpSessionChannelOpener(store_, network_)));
    }

    // Runs `operation` on `io` to its end.
    template <typename T>
    static T run(boost::asio::io_context& io, boost::asio::awaitable<T> operation) {
        auto future = boost::asio::co_spawn(io, std::move(operation), boost::asio::use_future);
        io.restart();
        while (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            if (io.run_one() == 0) io.restart();
        }
        return future.get();
    }

    // Lets the session's threads finish the work they still hold on `io` before it goes away.
    static void drain(boost::asio::io_context& io) {
        io.restart();
        io.run();
    }

    // OpenSSH's sftp in batch mode with its output thrown away; throws unless it exits with 0.
    void runOpenSSH(const std::string& command) const {
        const auto batch = root_ / "batch";
        {
            std::ofstream out(batch);
            out << command << "\n";
        }
        std::vector<std::string> arguments{"/usr/bin/sftp",
                                           "-q",
                                           "-F", "/dev/null",
                                           "-o", "BatchMode=yes",
                                           "-o", "UserKnownHostsFile=" + peer_->knownHostsPath().string(),
                                           "-o", "StrictHostKeyChecking=yes",
                                           "-o", "IdentitiesOnly=yes",
                                           "-c", kSFTPCipher,
                                           "-i", peer_->clientPrivateKeyPath().string(),
                                           "-P", std::to_string(peer_->port()),
                                           "-b", batch.string(),
                                           peer_->username() + "@" + peer_->host()};
        const auto pid = spawnQuiet(std::move(arguments));
        if (pid == 0) throw std::runtime_error("spawn sftp");
        if (!exitsCleanly(pid)) throw std::runtime_error("sftp failed: " + command);
    }

    const test::SSHDPeer& peer() const { return *peer_; }

private:
    std::filesystem::path root_;
    NetworkRuntime network_;
    std::unique_ptr<test::SSHDPeer> peer_;
    std::unique_ptr<test::TemporaryDirectory> folder_;
    std::shared_ptr<SSHHostKeyStore> store_;
};

// One `Environment` for the whole process, made on first use. It lives to the end of the process; its `root`
// folder does not outlive it.
template <typename Environment>
Environment& processEnvironment() {
    static Environment* instance = [] {
        auto* created = new Environment;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(instance->root, ignored);
        });
        return created;
    }();
    return *instance;
}

}  // namespace kestrix::bench
