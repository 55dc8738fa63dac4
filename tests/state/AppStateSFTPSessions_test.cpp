/*
 * Covers AppState as the maker and keeper of SFTP sessions, which it holds by session key.
 * StateWithBrowsers supplies a state with saved hosts, in-memory preferences and secrets, and a
 * runtime that carries the connections. The first tests make no connection and check which session
 * a call returns and what resets it; one more lets a session outlive its state. The last two
 * browse a real sshd: they save the login, refresh the requests and trust the host key before they
 * connect.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "AppStateTestSupport.hpp"
#include "TerminalSessionRuntime.hpp"
#include "peers/SSHDPeer.hpp"
#include "platform/Base64.hpp"
#include "platform/InMemorySecretStore.hpp"
#include "session/SFTPSessionViewModel.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "ssh/core/SSHHost.hpp"
#include "ssh/core/SSHHostKeyStore.hpp"
#include "ssh/transport/SSHCrypto.hpp"
#include "state/AppState.hpp"

namespace kestrix {
namespace app_state_sftp_sessions_test {

namespace fs = std::filesystem;
using test::uuid;

const UUID web1 = uuid("C0000000-0000-4000-8000-000000000001");
const UUID desk = uuid("C0000000-0000-4000-8000-000000000002");

using test::hostJSON;

// A state over the given saved hosts that can make SFTP sessions; the runtime outlives it.
struct StateWithBrowsers {
    // The saved hosts are written first, because the state is built from that store. `adjust` runs
    // after the runtime has filled in its part and before `make` takes the dependencies, so it can
    // replace whatever was set here.
    explicit StateWithBrowsers(nlohmann::json hosts, const std::function<void(AppStateDependencies&)>& adjust = {}) {
        store->setValue("app.preferences.hosts.saved", test::jsonBytes(hosts));
        AppStateDependencies dependencies;
        dependencies.preferencesDefaults = store;
        dependencies.sshCredentialStore = credentials;
        runtime.provide(dependencies);
        if (adjust) adjust(dependencies);
        state = AppState::make(std::move(dependencies), false);
    }
    ~StateWithBrowsers() {
        // Sessions are disconnected while the state still exists, then the state is released, and
        // the runtime is drained last so that work left by both can finish.
        for (const auto& [key, session] : state->sftpSessionsBySessionID()) session->disconnect();
        state.reset();
        runtime.drain();
    }

    // The id must belong to a saved host, as the result is dereferenced unchecked. The caller gets
    // a copy and can edit it without touching the state.
    Host host(const UUID& id) const { return *state->hostByID(id); }

    // Declared first and so destroyed last, after the state and the stores.
    test::TerminalSessionRuntime runtime;
    test::TemporaryDirectory folder{"state-sftp"};
    std::shared_ptr<InMemoryPreferencesStore> store = std::make_shared<InMemoryPreferencesStore>();
    // The initializer uses `folder`, which therefore has to be declared above it. The fixture
    // keeps its own pointer so that a test can save a login method directly and then have the
    // state refresh.
    std::shared_ptr<SSHCredentialStore> credentials =
        std::make_shared<SSHCredentialStore>(std::make_shared<InMemorySecretStore>(), folder.path() / "auth.json");
    std::shared_ptr<AppState> state;
};

TEST(AppStateSFTPSessions, SessionKeysDecideWhichBrowserACallGets) {
    StateWithBrowsers fixture(nlohmann::json::array({hostJSON(web1, "web-1", "ssh")}));
    auto& state = *fixture.state;
    const auto host = fixture.host(web1);
    const auto firstTab = UUID::random();
    const auto secondTab = UUID::random();

    const auto first = state.openSFTPSession(host, firstTab);
    const auto second = state.openSFTPSession(host, secondTab);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    // The addresses are compared to show that two tabs on one host do not share a client.
    EXPECT_NE(&first->client(), &second->client());

    // Without a key the host's own id is the key, which is why passing `host.id` returns this same
    // session. The five openings in this test use three different keys and leave three sessions.
    const auto shared = state.openSFTPSession(host);
    ASSERT_TRUE(shared);
    EXPECT_NE(shared, first);
    EXPECT_EQ(state.openSFTPSession(host, host.id), shared);
    EXPECT_EQ(state.openSFTPSession(host, firstTab), first);
    EXPECT_EQ(state.sftpSessionsBySessionID().size(), 3u);
    EXPECT_EQ(state.sftpSessionsBySessionID().at(host.id), shared);

    // A session as made: the host, its secret-free request, and an idle browser that has not connected.
    EXPECT_EQ(first->host(), host);
    EXPECT_EQ(first->request(), *state.sshConnectionRequest(host));
    // The path is "." until a connection is made; after that the session shows the server's
    // absolute path.
    EXPECT_EQ(first->currentPath(), ".");
    EXPECT_EQ(first->statusText(), "Idle");
    EXPECT_FALSE(first->isConnected());
    EXPECT_FALSE(first->isBusy());
}

TEST(AppStateSFTPSessions, NoSessionWhereNoneCanBe) {
    StateWithBrowsers fixture(nlohmann::json::array({hostJSON(web1, "web-1", "ssh"), hostJSON(desk, "win-desk", "rdp")}));
    // Taken before the refused calls, to show at the end that a refusal adds no log row.
    const auto logCount = fixture.state->logs().size();
    // The host's kind rules a session out, so a session key of its own makes no difference.
    EXPECT_FALSE(fixture.state->openSFTPSession(fixture.host(desk)));
    EXPECT_FALSE(fixture.state->openSFTPSession(fixture.host(desk), UUID::random()));

    // Without a network runtime and a host-key store nothing can connect, so nothing is made.
    const auto bare = test::makeState(fixture.store);
    // This state reads the same store and therefore knows the host, so the refusal does not come
    // from an unknown id.
    EXPECT_FALSE(bare->openSFTPSession(*bare->hostByID(web1)));

    EXPECT_TRUE(fixture.state->sftpSessionsBySessionID().empty());
    EXPECT_TRUE(bare->sftpSessionsBySessionID().empty());
    EXPECT_EQ(fixture.state->logs().size(), logCount);
}

TEST(AppStateSFTPSessions, OnlyATargetChangeResetsTheExistingSession) {
    // `change` may edit the state, the caller's copy of the host, or both. `resets` tells whether
    // the selection must be gone after the next opening.
    struct Row {
        const char* name;
        std::function<void(StateWithBrowsers&, Host&)> change;
        bool resets;
    };
    // Timeout, proxy and display name leave the server and the account as they were, so the user's
    // place in the browser is kept. A new address, port, user or authentication method means
    // another target, where an old selection has no meaning.
    const std::vector<Row> rows = {
        {"nothing changed", [](StateWithBrowsers&, Host&) {}, false},
        {"operation timeout",
         [](StateWithBrowsers& f, Host&) { f.state->updatePreferences([](AppPreferences& p) { p.sshOperationTimeoutSeconds = 45; }); },
         false},
        {"network proxy",
         [](StateWithBrowsers& f, Host&) {
             f.state->setNetworkProxyKind(NetworkProxyKind::socks5);
             f.state->setNetworkProxyHost("proxy.lan");
         },
         false},
        {"host name change only", [](StateWithBrowsers&, Host& host) { host.name = "web-renamed"; }, false},
        {"address", [](StateWithBrowsers&, Host& host) { host.address = "127.0.9.77"; }, true},
        {"user", [](StateWithBrowsers&, Host& host) { host.user = "ops"; }, true},
        {"port", [](StateWithBrowsers&, Host& host) { host.port = 2222; }, true},
        {"authentication method",
         [](StateWithBrowsers& f, Host& host) {
             // The authentication method is not a field of the host. It goes into the credential
             // store, and the state is then told to refresh its requests.
             f.credentials->saveAuthPreference(SSHAuthMethod::Kind::password, std::nullopt, *sshHost(host));
             f.state->refreshSSHConnectionRequests(true);
         },
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        StateWithBrowsers fixture(nlohmann::json::array({hostJSON(web1, "web-1", "ssh")}));
        auto host = fixture.host(web1);
        // Under a key of its own, so only the next opening hands the session its new target.
        const auto key = UUID::random();
        const auto session = fixture.state->openSFTPSession(host, key);
        ASSERT_TRUE(session);
        // No server is needed to see a reset: it clears this selection, which is set by hand. The
        // search text is the counterpart that has to survive in each row.
        session->setSelectedEntryIDs({"notes.txt"});
        session->setSearchText("notes");

        row.change(fixture, host);
        // Taken after the change and before the session is opened again. The session must end up
        // with this request in each row, also where nothing is reset.
        const auto expectedRequest = *fixture.state->sshConnectionRequest(host);
        // The same object comes back even for a new target. It is updated in place, so a screen
        // that holds the session keeps a valid one.
        EXPECT_EQ(fixture.state->openSFTPSession(host, key), session);

        EXPECT_EQ(session->host(), host);
        EXPECT_EQ(session->request(), expectedRequest);
        EXPECT_EQ(session->selectedEntryIDs().empty(), row.resets);
        EXPECT_EQ(session->searchText(), "notes");
    }
}

TEST(AppStateSFTPSessions, SessionsHoldTheStateWeakly) {
    // Runtime and session live outside the inner block so that they outlast the state. Once the
    // local pointer is gone, `expired()` shows that neither of them owns the state.
    test::TerminalSessionRuntime runtime;
    std::shared_ptr<SFTPSessionViewModel> session;
    std::weak_ptr<AppState> weakState;
    {
        auto store = std::make_shared<InMemoryPreferencesStore>();
        store->setValue("app.preferences.hosts.saved", test::jsonBytes(nlohmann::json::array({hostJSON(web1, "web-1", "ssh")})));
        AppStateDependencies dependencies;
        dependencies.preferencesDefaults = store;
        runtime.provide(dependencies);
        auto state = AppState::make(std::move(dependencies), false);
        weakState = state;
        session = state->openSFTPSession(*state->hostByID(web1));
        ASSERT_TRUE(session);
    }
    EXPECT_TRUE(weakState.expired());
    // Without the state the resolver refuses, so the connect fails before it reaches the network.
    session->connect();
    // Waits for the error and for the end of the busy phase, so the checks and the teardown do not
    // run in the middle of a connect.
    ASSERT_TRUE(runtime.runUntil([&] { return session->errorText().has_value() && !session->isBusy(); }));
    EXPECT_NE(session->errorText()->find("Contextul aplicației nu mai este disponibil."), std::string::npos)
        << *session->errorText();
    // The session is released first, and the runtime then runs whatever the teardown left ready,
    // while it still exists.
    session->disconnect();
    session.reset();
    runtime.runReady();
}

// The peer's host key trusted in `store` for 127.0.0.1 and the peer's port.
void trustPeer(const test::SSHDPeer& peer, SSHHostKeyStore& store) {
    // A public key file holds the algorithm, the base64 key and often a comment, separated by
    // spaces; the two reads leave the comment alone. The fingerprint is taken over the decoded
    // bytes, since a hash of the base64 text would not match the key the server presents.
    std::istringstream line(test::readFileText(peer.hostPublicKeyPath("ed25519")));
    std::string algorithm, blob;
    line >> algorithm >> blob;
    const auto decoded = decodeBase64(blob);
    ASSERT_TRUE(decoded);
    SSHHost host;
    host.hostname = peer.host();
    host.port = peer.port();
    store.trust(host, SSHHostKey{algorithm, sha256Fingerprint(*decoded)});
}

// An sshd whose SFTP sessions start in a scratch folder, and a saved host that logs in with its client key.
struct BrowsedPeer {
    // `options` fills the `remote` folder, so `remote` must be declared before `peer`; in the
    // other order it would be used before it is constructed.
    BrowsedPeer() : peer(options()) {}

    test::SSHDPeer::Options options() {
        test::SSHDPeer::Options result;
        result.hostKeyTypes = {"ed25519"};
        // Both entries exist before the sshd is started, and the listing test expects exactly
        // these two names.
        fs::create_directories(remote.path() / "logs");
        std::ofstream(remote.path() / "motd.txt") << "hello\n";
        // The `-d` option sets the folder in which a session starts. The path is made canonical
        // because a temporary folder may lie behind a symbolic link, and the tests compare it with
        // the path the server reports.
        result.sftpSubsystem = "internal-sftp -d " + fs::canonical(remote.path()).string();
        return result;
    }

    // The account has to name the same address, port and user as `hosts`, or the saved login would
    // belong to another account. The state already exists at this point, so it is refreshed to
    // pick the login up.
    void provideLogin(StateWithBrowsers& fixture) const {
        SSHHost account;
        account.hostname = peer.host();
        account.port = peer.port();
        account.username = peer.username();
        fixture.credentials->saveAuthPreference(SSHAuthMethod::Kind::privateKey, peer.clientPrivateKeyPath().string(),
                                                account);
        fixture.state->refreshSSHConnectionRequests(true);
    }

    nlohmann::json hosts() const {
        return nlohmann::json::array({hostJSON(web1, "peer", "ssh", peer.host(), peer.port(), peer.username())});
    }

    test::TemporaryDirectory remote{"state-sftp-remote"};
    test::SSHDPeer peer;
};

// A server may list a folder in any order, so the names are sorted before they are compared.
std::vector<std::string> entryNames(const SFTPSessionViewModel& session) {
    std::vector<std::string> names;
    for (const auto& entry : session.entries()) names.push_back(entry.name);
    std::sort(names.begin(), names.end());
    return names;
}

TEST(AppStateSFTPSessions, ASessionListsTheServersFolderAndLogsUnderItsKey) {
    BrowsedPeer browsed;
    StateWithBrowsers fixture(browsed.hosts());
    browsed.provideLogin(fixture);
    trustPeer(browsed.peer, *fixture.runtime.hostKeys);
    // An ASSERT that fails inside `trustPeer` leaves only that function, so the test has to stop
    // itself.
    if (HasFatalFailure()) return;
    auto& state = *fixture.state;
    const auto key = UUID::random();
    const auto session = state.openSFTPSession(fixture.host(web1), key);
    ASSERT_TRUE(session);

    session->connect();
    // Success and failure both end the wait, so a failed connect shows its error text in the next
    // check.
    ASSERT_TRUE(fixture.runtime.runUntil([&] { return (session->isConnected() || session->errorText()) && !session->isBusy(); }))
        << session->statusText();
    ASSERT_FALSE(session->errorText()) << *session->errorText();
    EXPECT_EQ(entryNames(*session), (std::vector<std::string>{"logs", "motd.txt"}));
    EXPECT_EQ(session->currentPath(), fs::canonical(browsed.remote.path()).string());

    // The screen draws again: the same session, its listing and path untouched.
    const auto path = session->currentPath();
    const auto entries = session->entries();
    EXPECT_EQ(state.openSFTPSession(fixture.host(web1), key), session);
    // Lets a reconnect or a new listing run, had the second opening started one, so that the
    // checks below would notice it.
    fixture.runtime.runReady();
    EXPECT_TRUE(session->isConnected());
    EXPECT_EQ(session->currentPath(), path);
    EXPECT_EQ(session->entries(), entries);

    const auto connected = std::find_if(state.logs().begin(), state.logs().end(),
                                        [](const LogRow& row) { return row.message == "SFTP session connected"; });
    ASSERT_NE(connected, state.logs().end());
    // The row carries the key the session was opened under, not the host's id, which has a field
    // of its own.
    EXPECT_EQ(connected->sessionID, key);
    EXPECT_EQ(connected->hostID, web1);
}

TEST(AppStateSFTPSessions, AKeyForgottenThroughTheStateIsNoLongerTrustedByAnOpenSession) {
    BrowsedPeer browsed;
    StateWithBrowsers fixture(browsed.hosts());
    browsed.provideLogin(fixture);
    trustPeer(browsed.peer, *fixture.runtime.hostKeys);
    if (HasFatalFailure()) return;
    auto& state = *fixture.state;
    auto& runtime = fixture.runtime;
    const auto session = state.openSFTPSession(fixture.host(web1));
    ASSERT_TRUE(session);
    const auto settled = [&] { return (session->isConnected() || session->errorText()) && !session->isBusy(); };

    // The key the state trusts lets the open session in.
    session->connect();
    ASSERT_TRUE(runtime.runUntil(settled));
    ASSERT_TRUE(session->isConnected()) << session->errorText().value_or("");
    session->disconnect();
    // The session must be fully down first. Otherwise the first login could satisfy `settled` at
    // once after the second connect.
    ASSERT_TRUE(runtime.runUntil([&] { return !session->isConnected() && !session->isBusy(); }));

    state.reloadTrustedHostKeys();
    // The list is filled while the runtime runs, so the test waits for the one key that
    // `trustPeer` stored before it takes `front()`.
    ASSERT_TRUE(runtime.runUntil([&] { return state.trustedHostKeys().size() == 1; }));
    state.removeTrustedHostKey(state.trustedHostKeys().front());
    ASSERT_TRUE(runtime.runUntil([&] { return state.trustedHostKeys().empty(); }));

    // The server and the login are unchanged, so the forgotten key is what makes this connect
    // fail. The open session has to consult the current trust, not what it found the first time.
    session->connect();
    ASSERT_TRUE(runtime.runUntil(settled));
    EXPECT_FALSE(session->isConnected());
    ASSERT_TRUE(session->errorText());
    EXPECT_TRUE(session->entries().empty());
    const auto failed = std::find_if(state.logs().begin(), state.logs().end(),
                                     [](const LogRow& row) { return row.message == "SFTP session failed"; });
    ASSERT_NE(failed, state.logs().end());
    // Opened without a key, the session logs under the host's id.
    EXPECT_EQ(failed->sessionID, web1);
}

}  // namespace app_state_sftp_sessions_test
}  // namespace kestrix
