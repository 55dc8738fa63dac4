#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "peers/SSHDPeer.hpp"

namespace kestrix::test {

// Two sshd jump hosts sharing one client identity and one known_hosts file, for `ssh -J first -W … second`.
class ProxyJumpChainPeer {
public:
    ProxyJumpChainPeer();

    SSHDPeer& first() { return *first_; }
    SSHDPeer& second() { return *second_; }
    // "user@127.0.0.1:p1,user@127.0.0.1:p2"
    std::string proxyJumpValue() const;
    std::filesystem::path identityFile() const { return first_->clientPrivateKeyPath(); }
    std::filesystem::path knownHostsFile() const { return knownHosts_; }
    // ssh applies no command-line options to -J jump hosts and reads ~/.ssh from the password
    // database, not from HOME. This puts the identity and known_hosts the jumps need into the test's
    // private HOME and, where the account's home differs from it, shows that private HOME at the
    // account's home path inside a mount namespace of this test process only (needs root; the real
    // home is never written). Returns false when that is not possible here.
    bool installIntoHome() const;

private:
    std::unique_ptr<SSHDPeer> first_;
    std::unique_ptr<SSHDPeer> second_;
    std::filesystem::path knownHosts_;
};

}  // namespace kestrix::test
