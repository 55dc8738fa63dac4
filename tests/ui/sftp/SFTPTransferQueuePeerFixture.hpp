/*
 * Starts a private SSH server and wires an app state to it, so UI tests can drive an SFTP browser
 * session over a real connection. Construction stores the login and the trusted host key, then
 * opens the session without connecting it; a test calls connect() first and then works with
 * listing entries and files. The members depend on each other in declaration order. Two free
 * helpers write and read whole files byte for byte.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "peers/SSHDPeer.hpp"
#include "platform/Base64.hpp"
#include "platform/InMemorySecretStore.hpp"
#include "session/SFTPSessionViewModel.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "ssh/core/SSHHost.hpp"
#include "ssh/transport/SSHCrypto.hpp"
#include "state/AppState.hpp"
#include "ui/shell/ShellBarsTestState.hpp"

namespace kestrix::test {

// A real sshd whose SFTP sessions start in a scratch folder, a saved host that logs in with the peer's client
// key and whose host key is trusted, and the host's SFTP browser session on the Qt loop, connected.
class SFTPPeerSession {
public:
    // The order counts: the login and the trusted key are stored first, then the requests are
    // refreshed, and the session is opened last.
    SFTPPeerSession() {
        SSHHost account;
        account.hostname = peer.host();
        account.port = peer.port();
        account.username = peer.username();
        credentials->saveAuthPreference(SSHAuthMethod::Kind::privateKey, peer.clientPrivateKeyPath().string(), account);
        trustPeerKey(account);
        fixture.state->refreshSSHConnectionRequests(true);
        session = fixture.state->openSFTPSession(host);
    }

    // Waits for the session to be idle and disconnected while the peer and the Qt fixture still
    // exist, since members are destroyed only after this body.
    ~SFTPPeerSession() {
        if (!session) return;
        session->disconnect();
        ShellBarsState::runUntil([&] { return !session->isBusy() && !session->isConnected(); }, std::chrono::seconds(20));
        session.reset();
    }

    // Connects and waits for the first listing.
    void connect() {
        // An ASSERT here ends only connect(), not the calling test.
        ASSERT_TRUE(session);
        session->connect();
        ASSERT_TRUE(ShellBarsState::runUntil([&] {
            // An error also ends the wait, so a refused login is reported with its own text below
            // instead of as a timeout.
            return ((session->isConnected() && session->currentPath() != ".") || session->errorText()) && !session->isBusy();
        })) << session->statusText();
        ASSERT_FALSE(session->errorText()) << *session->errorText();
    }

    // Waits until the listing shows `name` and returns its entry.
    SFTPDirectoryEntry entry(const std::string& name) {
        const auto find = [&]() -> const SFTPDirectoryEntry* {
            for (const auto& entry : session->entries()) {
                if (entry.name == name) return &entry;
            }
            return nullptr;
        };
        if (!find()) {
            session->refresh();
            EXPECT_TRUE(ShellBarsState::runUntil([&] { return find() && !session->isBusy(); })) << name;
        }
        const auto* found = find();
        return found ? *found : SFTPDirectoryEntry{};
    }

    std::filesystem::path remoteFolder() const { return remote.path(); }
    // The same resolved path that options() hands to the server, so it can be compared with paths
    // the session reports.
    std::string remoteHome() const { return std::filesystem::canonical(remote.path()).string(); }

private:
    SSHDPeer::Options options() {
        SSHDPeer::Options result;
        result.hostKeyTypes = {"ed25519"};
        result.sftpSubsystem = "internal-sftp -d " + std::filesystem::canonical(remote.path()).string();
        return result;
    }

    Host makeHost() const {
        auto result = shellHost("sftp-peer");
        result.address = peer.host();
        result.port = peer.port();
        result.user = peer.username();
        return result;
    }

    void trustPeerKey(const SSHHost& account) {
        // The key file holds algorithm, base64 blob and an optional comment; only the first two
        // words are read. The fingerprint is taken over the decoded bytes, not the text.
        std::istringstream line(readFileText(peer.hostPublicKeyPath("ed25519")));
        std::string algorithm, blob;
        line >> algorithm >> blob;
        const auto decoded = decodeBase64(blob);
        ASSERT_TRUE(decoded);
        fixture.hostKeys->trust(account, SSHHostKey{algorithm, sha256Fingerprint(*decoded)});
    }

    // Must stay above peer, whose options() call reads this path during construction.
    TemporaryDirectory remote{"ui-sftp-remote"};
    TemporaryDirectory folder{"ui-sftp-state"};

public:
    SSHDPeer peer{options()};
    Host host = makeHost();
    std::shared_ptr<SSHCredentialStore> credentials = std::make_shared<SSHCredentialStore>(
        std::make_shared<InMemorySecretStore>(), folder.path() / "ssh-auth-preferences.json");
    ShellBarsState fixture{{host}, [this](AppStateDependencies& dependencies) { dependencies.sshCredentialStore = credentials; }};
    std::shared_ptr<SFTPSessionViewModel> session;
};

inline void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace kestrix::test
