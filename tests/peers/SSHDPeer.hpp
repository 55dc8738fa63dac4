#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "peers/PeerProcess.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix::test {

// An OpenSSH sshd on 127.0.0.1 with its own host keys, config and an authorized client key.
class SSHDPeer {
public:
    struct Options {
        // Host key types offered, from "ed25519", "ecdsa", "rsa".
        std::vector<std::string> hostKeyTypes{"ed25519", "ecdsa", "rsa"};
        // Extra sshd_config lines (KexAlgorithms, Ciphers, MACs, HostKeyAlgorithms, RekeyLimit, ...).
        std::vector<std::string> extraConfigLines;
        // Password authentication is off unless asked for (the client key is always authorized).
        bool passwordAuthentication = false;
        // Size of a generated "rsa" host key.
        int rsaHostKeyBits = 2048;
        // The command line sshd runs for the "sftp" subsystem.
        std::string sftpSubsystem = "internal-sftp";
    };

    SSHDPeer();
    explicit SSHDPeer(Options options);
    ~SSHDPeer();

    std::uint16_t port() const { return port_; }
    std::string host() const { return "127.0.0.1"; }
    std::string username() const { return username_; }
    const std::filesystem::path& directory() const { return directory_->path(); }
    // The generated client key pair (ed25519, no passphrase) whose public half is authorized.
    std::filesystem::path clientPrivateKeyPath() const;
    std::filesystem::path clientPublicKeyPath() const;
    // The host public key file of one type ("ed25519", "ecdsa", "rsa").
    std::filesystem::path hostPublicKeyPath(const std::string& type) const;
    // A known_hosts file that trusts this server's host keys at 127.0.0.1:port.
    std::filesystem::path knownHostsPath() const;
    std::string logText() const;

    // Appends a line to authorized_keys (for example a second client key).
    void authorizeKey(const std::string& publicKeyLine);

    // Ends the server with every session it serves, as when it goes down; restart() brings it back on the
    // same port with the same keys.
    void stop();
    void restart();

private:
    std::unique_ptr<PeerProcess> launch(std::uint16_t port) const;
    // sshd_config and known_hosts for a server on 127.0.0.1:port.
    void writeConfiguration(std::uint16_t port) const;

    Options options_;
    std::unique_ptr<TemporaryDirectory> directory_;
    std::uint16_t port_ = 0;
    std::string username_;
    std::unique_ptr<PeerProcess> process_;
};

}  // namespace kestrix::test
