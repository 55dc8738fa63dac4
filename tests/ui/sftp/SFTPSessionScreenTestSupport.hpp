/*
 * Gives UI tests an SFTP session screen with a live server behind it and a simple name list as its
 * file list. SFTPPeerState fills a scratch folder, starts an sshd on it and builds an app state
 * with the hosts, then saves the key login and trusts the server's key so that a session can
 * connect. Tests wait with waitForListing, which runs the loop. On destruction the sessions are
 * disconnected first, while the server and the state still exist.
 */
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <QListWidget>
#include <boost/signals2/connection.hpp>

#include "peers/SSHDPeer.hpp"
#include "peers/SilentListener.hpp"
#include "platform/Base64.hpp"
#include "platform/InMemorySecretStore.hpp"
#include "session/SFTPSessionViewModel.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "ssh/core/SSHHost.hpp"
#include "ssh/transport/SSHCrypto.hpp"
#include "ui/sftp/SFTPSessionScreen.hpp"
#include "ui/sftp/SFTPSessionScreenParts.hpp"
#include "ui/shell/ShellBarsTestState.hpp"

namespace kestrix::test {

namespace fs = std::filesystem;

// Stands in for the real list in the list area: the session's entry names, kept up to date.
class EntryNamesList : public QListWidget {
public:
    EntryNamesList(SFTPSessionViewModel& session, QWidget* parent) : QListWidget(parent), session_(session) {
        setObjectName("testFileList");
        connection_ = session.changed.connect([this](SFTPSessionViewModel::Property property) {
            if (property == SFTPSessionViewModel::Property::entries) fill();
        });
        // The session may already have its entries when the list is made, and then no change
        // signal would come to fill it.
        fill();
    }

private:
    void fill() {
        clear();
        for (const auto& entry : session_.entries()) {
            // The directory's own "." and ".." entries are left out, so the scratch folder gives 3
            // rows.
            if (entry.name != "." && entry.name != "..") addItem(QString::fromStdString(entry.name));
        }
    }

    SFTPSessionViewModel& session_;
    // Disconnects when the list is destroyed, so a later change of the session cannot call into a
    // deleted widget. The session itself must outlive the list, which holds it by reference.
    boost::signals2::scoped_connection connection_;
};

inline SFTPSessionScreenParts entryListParts() {
    SFTPSessionScreenParts parts;
    parts.fileList = [](AppState&, SFTPSessionScreen& screen, QWidget* parent) -> QWidget* {
        // The parent owns the new list and deletes it.
        return new EntryNamesList(screen.session(), parent);
    };
    return parts;
}

using test::SilentListener;

// An sshd whose SFTP sessions start in a scratch tree, a saved SSH host that logs in to it with its key, an
// RDP-only host, a host on a closed port and one on a port that never answers; a state whose work runs in
// the Qt loop and whose store trusts the server's key.
struct SFTPPeerState {
    SFTPPeerState()
        : peer(options()),
          bars(hostsFor(peer, silent.port()), [this](AppStateDependencies& d) { d.sshCredentialStore = credentials; }) {
        for (const auto& host : bars.state->hosts()) {
            SSHHost account;
            account.hostname = host.address;
            account.port = static_cast<int>(host.port);
            account.username = host.user;
            credentials->saveAuthPreference(SSHAuthMethod::Kind::privateKey, peer.clientPrivateKeyPath().string(), account);
        }
        // The credential store was still empty when bars was built, so the requests are built
        // again now that it names the private key.
        bars.state->rebuildSSHConnectionRequests();
        trustServerKey();
    }

    ~SFTPPeerState() {
        // Every browser ends its connection before the state and the network go.
        for (const auto& [key, session] : bars.state->sftpSessionsBySessionID()) session->disconnect();
        // The loop has to run for the disconnects to finish. The wait is limited to 20 seconds, so
        // a stuck session cannot hang the test run.
        ShellBarsState::runUntil([&] {
            return std::all_of(bars.state->sftpSessionsBySessionID().begin(), bars.state->sftpSessionsBySessionID().end(),
                               [](const auto& item) { return !item.second->isConnected() && !item.second->isBusy(); });
        }, std::chrono::seconds(20));
    }

    test::SSHDPeer::Options options() {
        test::SSHDPeer::Options result;
        // Must be the same key type that trustServerKey() reads.
        result.hostKeyTypes = {"ed25519"};
        fs::create_directories(remote.path() / "logs");
        std::ofstream(remote.path() / "motd.txt") << "hello\n";
        std::ofstream(remote.path() / "notes.txt") << "one\ntwo\n";
        // The -d option sets the folder a session starts in. The canonical path has its symbolic
        // links resolved, so it equals the path remoteRoot() gives to the tests.
        result.sftpSubsystem = "internal-sftp -d " + fs::canonical(remote.path()).string();
        return result;
    }

    static std::vector<Host> hostsFor(const test::SSHDPeer& peer, std::uint16_t silentPort) {
        auto ssh = shellHost("peer");
        ssh.address = peer.host();
        ssh.port = peer.port();
        ssh.user = peer.username();
        auto rdp = shellHost("win-desk", Host::Kind::rdp);
        auto closed = ssh;
        // A copied host would keep the id of the first one, and sessions are looked up by host id.
        closed.id = UUID::random();
        closed.name = "closed";
        closed.port = 1;
        auto silentHost = ssh;
        silentHost.id = UUID::random();
        silentHost.name = "silent";
        silentHost.port = silentPort;
        // The accessors below pick hosts by position, so this order must match their indexes 0 to
        // 3.
        return {ssh, rdp, closed, silentHost};
    }

    // A function of its own because ASSERT_TRUE contains a return statement that a constructor
    // does not allow.
    void trustServerKey() {
        std::istringstream line(readFileText(peer.hostPublicKeyPath("ed25519")));
        std::string algorithm, blob;
        // The public key line starts with the algorithm and the Base64 key. The fingerprint is
        // taken over the decoded bytes and not over the text.
        line >> algorithm >> blob;
        const auto decoded = decodeBase64(blob);
        ASSERT_TRUE(decoded);
        SSHHost host;
        host.hostname = peer.host();
        host.port = peer.port();
        bars.hostKeys->trust(host, SSHHostKey{algorithm, sha256Fingerprint(*decoded)});
    }

    AppState& state() { return *bars.state; }
    Host sshHost() const { return bars.state->hosts().at(0); }
    Host rdpHost() const { return bars.state->hosts().at(1); }
    Host closedHost() const { return bars.state->hosts().at(2); }
    Host silentHost() const { return bars.state->hosts().at(3); }
    fs::path remoteRoot() const { return fs::canonical(remote.path()); }

    static bool settled(const SFTPSessionViewModel& session) {
        // An error counts as settled too, so a failed connection can be told from one still in
        // progress.
        return (session.isConnected() || session.errorText()) && !session.isBusy();
    }
    static bool waitForListing(const SFTPSessionViewModel& session) {
        // Needs at least one entry, so it would not end early on an empty folder; options() puts 3
        // there.
        return ShellBarsState::runUntil([&] { return settled(session) && !session.entries().empty(); });
    }

    // The members are built in this order: options() writes into remote while peer is being built,
    // and bars needs credentials, silent and peer. They are destroyed in reverse, so the state
    // goes before the server and the folders.
    TemporaryDirectory remote{"ui-sftp-remote"};
    TemporaryDirectory folder{"ui-sftp-auth"};
    std::shared_ptr<SSHCredentialStore> credentials =
        std::make_shared<SSHCredentialStore>(std::make_shared<InMemorySecretStore>(), folder.path() / "ssh-auth-preferences.json");
    SilentListener silent;
    test::SSHDPeer peer;
    ShellBarsState bars;
};

}  // namespace kestrix::test
