/*
 * Runs two sshd peers that accept one client key, so a single identity and a merged known_hosts
 * file serve both hops of a jump chain. The constructor prepares these, installIntoHome puts them
 * where ssh looks, and proxyJumpValue lists the hops in connection order.
 */
#include "peers/ProxyJumpChainPeer.hpp"

#include <fstream>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace kestrix::test {

ProxyJumpChainPeer::ProxyJumpChainPeer() : first_(std::make_unique<SSHDPeer>()), second_(std::make_unique<SSHDPeer>()) {
    second_->authorizeKey(readFileText(first_->clientPublicKeyPath()));
    knownHosts_ = first_->directory() / "chain_known_hosts";
    std::ofstream out(knownHosts_);
    out << readFileText(first_->knownHostsPath()) << readFileText(second_->knownHostsPath());
}

bool ProxyJumpChainPeer::installIntoHome() const {
    const auto ssh = processHome() / ".ssh";
    std::filesystem::create_directories(ssh);
    std::filesystem::permissions(ssh, std::filesystem::perms::owner_all);
    std::filesystem::copy_file(identityFile(), ssh / "id_ed25519", std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(ssh / "id_ed25519", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // Appending keeps host keys already in the private known_hosts; a repeated call only adds
    // duplicate lines.
    std::ofstream(ssh / "known_hosts", std::ios::app) << readFileText(knownHosts_);

    const auto* entry = ::getpwuid(::getuid());
    if (!entry) return false;
    const std::filesystem::path accountHome = entry->pw_dir;
    std::error_code ec;
    // With `ec`, a missing account home yields false instead of throwing.
    if (std::filesystem::equivalent(accountHome, processHome(), ec)) return true;
    if (::geteuid() != 0) return false;
    if (::unshare(CLONE_NEWNS) != 0) return false;
    // The new namespace may still share mount propagation with the old one; without this, the bind
    // mount below could show up outside this process.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    return ::mount(processHome().c_str(), accountHome.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

std::string ProxyJumpChainPeer::proxyJumpValue() const {
    return first_->username() + "@127.0.0.1:" + std::to_string(first_->port()) + "," + second_->username() + "@127.0.0.1:" +
           std::to_string(second_->port());
}

}  // namespace kestrix::test
