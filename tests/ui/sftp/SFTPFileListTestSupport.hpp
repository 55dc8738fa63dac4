#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "peers/SSHDPeer.hpp"
#include "platform/Base64.hpp"
#include "platform/InMemorySecretStore.hpp"
#include "session/SFTPSessionViewModel.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "ssh/core/SSHHostKeyStore.hpp"
#include "ssh/transport/SSHCrypto.hpp"
#include "ui/shell/ShellBarsTestState.hpp"

namespace kestrix::test {

// A remote folder on a real sshd, browsed by an SFTP session of a state whose main executor is the Qt loop:
//   docs/ (with guide.md), alpha.txt (1,500 bytes), Beta.log (3,000,000 bytes), link -> alpha.txt, zeta.bin (10 bytes).
class BrowsedRemoteFolder {
    TemporaryDirectory remote_{"ui-sftp-remote"};
    SSHDPeer peer_;
    TemporaryDirectory folder_{"ui-sftp-list"};
    std::shared_ptr<SSHCredentialStore> credentials_ =
        std::make_shared<SSHCredentialStore>(std::make_shared<InMemorySecretStore>(), folder_.path() / "ssh-auth.json");
    ShellBarsState fixture_;

public:
    BrowsedRemoteFolder()
        : peer_(options(remote_.path())),
          fixture_({peerHost(peer_)}, [this](AppStateDependencies& dependencies) { dependencies.sshCredentialStore = credentials_; }) {
        SSHHost account;
        account.hostname = peer_.host();
        account.port = peer_.port();
        account.username = peer_.username();
        credentials_->saveAuthPreference(SSHAuthMethod::Kind::privateKey, peer_.clientPrivateKeyPath().string(), account);
        fixture_.state->rebuildSSHConnectionRequests();
        trustPeer();
        session = fixture_.state->openSFTPSession(fixture_.state->hosts().front());
    }

    ~BrowsedRemoteFolder() {
        if (!session) return;
        session->disconnect();
        ShellBarsState::runUntil([&] { return !session->isConnected() && !session->isBusy(); }, std::chrono::seconds(20));
        session.reset();
        ShellBarsState::settle();
    }

    // Connects and waits for the first listing; false with the error when it fails.
    ::testing::AssertionResult connect() {
        if (!session) return ::testing::AssertionFailure() << "no session";
        session->connect();
        if (!ShellBarsState::runUntil([&] { return (session->isConnected() || session->errorText()) && !session->isBusy(); })) {
            return ::testing::AssertionFailure() << "no listing: " << session->statusText();
        }
        if (session->errorText()) return ::testing::AssertionFailure() << *session->errorText();
        ShellBarsState::settle();
        return ::testing::AssertionSuccess();
    }

    AppState& state() { return *fixture_.state; }
    // The remote folder as the server names it.
    std::filesystem::path root() const { return std::filesystem::canonical(remote_.path()); }
    std::string remotePath(const std::string& name) const { return (root() / name).string(); }

    const SFTPDirectoryEntry& entry(const std::string& name) const {
        const auto& entries = session->entries();
        const auto found = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.name == name; });
        if (found == entries.end()) throw std::runtime_error("no entry " + name);
        return *found;
    }

    // Waits until the session is idle again.
    static bool settleSession(SFTPSessionViewModel& session) {
        return ShellBarsState::runUntil([&] { return !session.isBusy(); });
    }

    std::shared_ptr<SFTPSessionViewModel> session;

private:
    static SSHDPeer::Options options(const std::filesystem::path& remote) {
        namespace fs = std::filesystem;
        using namespace std::chrono;
        const auto writeFile = [&](const fs::path& path, std::size_t size, int year, unsigned month) {
            std::ofstream(path, std::ios::binary) << std::string(size, 'k');
            const auto day = sys_days(year_month_day(std::chrono::year(year), std::chrono::month(month), std::chrono::day(1)));
            fs::last_write_time(path, file_clock::from_sys(system_clock::time_point(day)));
        };
        fs::create_directories(remote / "docs");
        std::ofstream(remote / "docs" / "guide.md") << "# Guide\n";
        writeFile(remote / "alpha.txt", 1'500, 2024, 1);
        writeFile(remote / "Beta.log", 3'000'000, 2024, 6);
        writeFile(remote / "zeta.bin", 10, 2023, 1);
        fs::create_symlink("alpha.txt", remote / "link");
        SSHDPeer::Options result;
        result.hostKeyTypes = {"ed25519"};
        result.sftpSubsystem = "internal-sftp -d " + fs::canonical(remote).string();
        return result;
    }

    static Host peerHost(const SSHDPeer& peer) {
        auto host = shellHost("files");
        host.address = peer.host();
        host.port = peer.port();
        host.user = peer.username();
        return host;
    }

    void trustPeer() {
        std::istringstream line(readFileText(peer_.hostPublicKeyPath("ed25519")));
        std::string algorithm, blob;
        line >> algorithm >> blob;
        const auto decoded = decodeBase64(blob);
        ASSERT_TRUE(decoded);
        SSHHost host;
        host.hostname = peer_.host();
        host.port = peer_.port();
        fixture_.hostKeys->trust(host, SSHHostKey{algorithm, sha256Fingerprint(*decoded)});
    }
};

}  // namespace kestrix::test
