/*
 * Runs the SSH connection test of AppState from rejected input up to a full login against a local
 * sshd. Each test builds a ConnectionTestFixture, sets the transport preference, trusted keys or
 * stored secrets it needs, and then calls run, which drives the coroutine to its end and returns a
 * plain result. The assertions read the stage where the attempt ended and which optional fields
 * were filled by then. Host keys have to be trusted before run in the tests that are about
 * authentication, because an untrusted key ends the attempt one step earlier.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>

#include "model/JSONCoding.hpp"
#include "platform/InMemorySecretStore.hpp"
#include "platform/PreferencesStore.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "state/AppState.hpp"
#include "AppStateTestSupport.hpp"
#include "TerminalSessionRuntime.hpp"
#include "peers/PeerProcess.hpp"
#include "peers/SSHAgentPeer.hpp"
#include "peers/SSHDPeer.hpp"
#include "peers/TemporaryAccount.hpp"

namespace kestrix {
namespace {

using Stage = SSHConnectionTestResult::Stage;

// The "SHA256:…" field of `ssh-keygen -lf`.
std::string keygenFingerprint(const std::filesystem::path& file) {
    // ssh-keygen prints the key size first and the fingerprint second, so two words are read and
    // the first is dropped. EXPECT is used because the fatal ASSERT macros only compile in
    // functions returning void; after a failed run the result may be empty or no fingerprint at
    // all.
    std::string output;
    EXPECT_EQ(test::runToolWithEnvironment("/usr/bin/ssh-keygen", {"-lf", file.string()}, {}, output), 0) << output;
    std::istringstream words(output);
    std::string bits, fingerprint;
    words >> bits >> fingerprint;
    return fingerprint;
}

// Searching backwards from position 0 can only match at index 0, so the rest of the text is not
// scanned.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// A state with a network runtime, a key store and credentials the test fills; runs connection tests.
struct ConnectionTestFixture {
    // The hosts are written to the preferences as JSON bytes before the state is made, so they are
    // already in place when it starts.
    explicit ConnectionTestFixture(const std::vector<Host>& hosts = {}) {
        auto store = std::make_shared<InMemoryPreferencesStore>();
        store->setValue("app.preferences.hosts.saved",
                        test::jsonBytes(arrayToJSON(hosts, DateCoding::secondsSinceReferenceDate)));
        AppStateDependencies dependencies;
        dependencies.preferencesDefaults = store;
        runtime.provide(dependencies);
        // Assigned after provide, so the fixture's own store is the one in effect whatever provide
        // filled in. The fixture keeps a share of it, which lets a test save credentials after the
        // state exists.
        dependencies.sshCredentialStore = credentials;
        state = AppState::make(std::move(dependencies), false);
    }

    // Spawns the coroutine on the state's main executor and pumps the runtime until the completion
    // handler has stored a result. If the wait gives up, the EXPECT records it and the caller gets
    // a default result instead of a crash on an empty optional.
    SSHConnectionTestResult run(const std::string& host, std::int64_t port, const std::string& user,
                                const SSHAuthMethod& method, std::optional<std::string> proxyJump = std::nullopt) {
        std::optional<SSHConnectionTestResult> result;
        boost::asio::co_spawn(state->mainExecutor(), state->testSSHConnection(host, port, user, method, proxyJump),
                              [&](std::exception_ptr error, SSHConnectionTestResult value) {
                                  // The handler also runs when the coroutine throws, with a
                                  // default value beside the exception. Storing that value as well
                                  // ends the wait at once instead of letting it run out.
                                  EXPECT_FALSE(error) << "the connection test threw";
                                  result = std::move(value);
                              });
        EXPECT_TRUE(runtime.runUntil([&] { return result.has_value(); }));
        return result.value_or(SSHConnectionTestResult{});
    }

    // The order of the members matters: credentials is built from secrets and folder, so both come
    // first. The state is last and therefore released first, while the runtime and the stores
    // still exist.
    test::TemporaryDirectory folder{"state-connection-test"};
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
    std::shared_ptr<SSHCredentialStore> credentials =
        std::make_shared<SSHCredentialStore>(secrets, folder.path() / "ssh-auth-preferences.json");
    test::TerminalSessionRuntime runtime;
    std::shared_ptr<AppState> state;
};

TEST(AppStateConnectionTest, InvalidValuesStopBeforeAnyConnection) {
    ConnectionTestFixture fixture;
    struct Row {
        const char* name;
        const char* host;
        // Kept as wide as the parameter of run, so 70000 arrives as it is; in 16 bits it would
        // wrap to 4464, a valid port.
        std::int64_t port;
        const char* user;
    };
    // Each row breaks one value and keeps the others valid. The blank names hold only whitespace,
    // so a plain check for an empty string would let them through.
    const std::vector<Row> rows = {
        {"port 0", "127.0.0.1", 0, "root"},
        {"port 70000", "127.0.0.1", 70000, "root"},
        {"blank host name", " \n", 22, "root"},
        {"blank user name", "127.0.0.1", 22, "\t"},
    };
    for (const auto& row : rows) {
        const auto result = fixture.run(row.host, row.port, row.user, SSHAuthMethod::password("pw"));
        // Comparing the whole result also pins the four optionals as empty: no latency, backend,
        // fingerprint or banner may be reported for values that were never tried.
        EXPECT_EQ(result, (SSHConnectionTestResult{false, Stage::validation,
                                                   "Completează un hostname, username și port SSH valid.", std::nullopt,
                                                   std::nullopt, std::nullopt, std::nullopt}))
            << row.name;
    }
}

TEST(AppStateConnectionTest, AMissingPasswordStopsAtAuthenticationWithoutConnecting) {
    ConnectionTestFixture fixture;
    // The credential store is empty, so nothing can replace the blank password. The stage shows
    // the order of the checks: an attempt on this port would end at the transport, as in the next
    // test.
    const auto result = fixture.run("127.0.0.1", test::freeLocalPort(), "nobody", SSHAuthMethod::password(""));
    EXPECT_FALSE(result.isSuccess);
    EXPECT_EQ(result.stage, Stage::authentication);
    EXPECT_NE(result.message.find("Parola SSH nu este disponibilă în keyring-ul desktopului."), std::string::npos) << result.message;
    EXPECT_FALSE(result.latencyMilliseconds);
    EXPECT_FALSE(result.transportBackend);
}

TEST(AppStateConnectionTest, AClosedPortFailsAtTheTransportWithALatency) {
    ConnectionTestFixture fixture;
    // One fixture serves both backends, so the preference is set before each run; every pass asks
    // for a new free port.
    for (const auto preference : {SSHTransportPreference::library, SSHTransportPreference::custom}) {
        fixture.state->setSSHTransportPreference(preference);
        const auto result = fixture.run("127.0.0.1", test::freeLocalPort(), "root", SSHAuthMethod::password("pw"));
        EXPECT_FALSE(result.isSuccess);
        EXPECT_EQ(result.stage, Stage::transport) << result.message;
        // The latency is filled although the connection failed, while the fingerprint stays empty
        // because no server ever presented a key.
        EXPECT_TRUE(result.latencyMilliseconds);
        EXPECT_EQ(result.transportBackend, preference == SSHTransportPreference::library ? "Library SSH" : "Kestrix custom");
        EXPECT_FALSE(result.hostKeyFingerprint);
    }
}

// The test never trusts a key: an untrusted server stops at the host key with the fingerprint ssh-keygen
// gives, the store stays empty, and once the key is trusted elsewhere the same test completes.
TEST(AppStateConnectionTest, AnUntrustedServerStopsAtTheHostKeyUntilTheKeyIsTrusted) {
    test::SSHDPeer::Options options;
    // With a single host key type both backends are bound to meet the same key, so one expected
    // fingerprint is enough.
    options.hostKeyTypes = {"ed25519"};
    test::SSHDPeer peer(options);
    const auto expected = keygenFingerprint(peer.hostPublicKeyPath("ed25519"));
    // Stops here if ssh-keygen gave nothing usable; otherwise the comparisons below would be made
    // against a meaningless value.
    ASSERT_TRUE(startsWith(expected, "SHA256:")) << expected;

    for (const auto preference : {SSHTransportPreference::library, SSHTransportPreference::custom}) {
        const std::string label = preference == SSHTransportPreference::library ? "Library SSH" : "Kestrix custom";
        SCOPED_TRACE(label);
        // A new fixture for each backend starts with no trusted key. Sharing one would let the key
        // trusted in the first pass skip the untrusted half of the second.
        ConnectionTestFixture fixture;
        fixture.state->setSSHTransportPreference(preference);
        const auto key = SSHAuthMethod::privateKey(peer.clientPrivateKeyPath().string());

        const auto untrusted = fixture.run(peer.host(), peer.port(), peer.username(), key);
        EXPECT_FALSE(untrusted.isSuccess);
        EXPECT_EQ(untrusted.stage, Stage::hostKey);
        EXPECT_EQ(untrusted.message,
                  "Host accesibil; verifică și acceptă host key-ul înainte de retestare: " + expected);
        EXPECT_EQ(untrusted.hostKeyFingerprint, expected);
        EXPECT_TRUE(untrusted.latencyMilliseconds);
        EXPECT_EQ(untrusted.transportBackend, label);
        EXPECT_TRUE(fixture.runtime.hostKeys->records().empty()) << "the test trusted a key";

        // Trust is given for the hostname and port; the user name is left unset and the run below
        // still finds the key.
        SSHHost server;
        server.hostname = peer.host();
        server.port = peer.port();
        fixture.runtime.hostKeys->trust(server, SSHHostKey{"ssh-ed25519", expected});
        // Taken after the key was trusted, so the size check further down shows that a successful
        // test adds no record either.
        const auto records = fixture.runtime.hostKeys->records();

        const auto trusted = fixture.run(peer.host(), peer.port(), peer.username(), key);
        EXPECT_TRUE(trusted.isSuccess) << trusted.message;
        EXPECT_EQ(trusted.stage, Stage::complete);
        EXPECT_TRUE(startsWith(trusted.message, "Handshake, host key și autentificare reușite")) << trusted.message;
        // Has to be fatal, since the next check dereferences the latency. With 12 measured, the
        // message must end in " · 12ms", so text and field carry the same number.
        ASSERT_TRUE(trusted.latencyMilliseconds);
        EXPECT_TRUE(trusted.message.ends_with(" \u00b7 " + std::to_string(*trusted.latencyMilliseconds) + "ms"))
            << trusted.message;
        EXPECT_EQ(trusted.transportBackend, label);
        EXPECT_EQ(trusted.hostKeyFingerprint, expected);
        ASSERT_TRUE(trusted.remoteBanner);
        // An OpenSSH server identifies itself with "SSH-2.0-OpenSSH_" and more; the result drops
        // the leading "SSH-" and puts a middle dot between protocol version and software name.
        EXPECT_TRUE(startsWith(*trusted.remoteBanner, "2.0 \u00b7 OpenSSH_")) << *trusted.remoteBanner;
        EXPECT_EQ(fixture.runtime.hostKeys->records().size(), records.size());

        // The trusted-key badge of the forms finds the key once the list is loaded.
        fixture.state->reloadTrustedHostKeys();
        // The list is not expected to be there when reloadTrustedHostKeys returns, so the runtime
        // is pumped until it is filled.
        ASSERT_TRUE(fixture.runtime.runUntil([&] { return !fixture.state->trustedHostKeys().empty(); }));
        // The lookup ignores whitespace around the host name, as a form field may contain it. The
        // port is part of the match, so the next port finds nothing, and neither does a blank
        // name.
        const auto badge = fixture.state->trustedHostKey(" 127.0.0.1\n", peer.port());
        ASSERT_TRUE(badge);
        EXPECT_EQ(badge->fingerprint, expected);
        EXPECT_FALSE(fixture.state->trustedHostKey("127.0.0.1", peer.port() + 1));
        EXPECT_FALSE(fixture.state->trustedHostKey(" ", peer.port()));
    }
}

// Only a stored secret of the tested kind fills a blank one: a typed key never logs in with the account's
// stored password, and a typed password wins over the stored one.
TEST(AppStateConnectionTest, OnlyTheTypedOrAStoredSecretOfTheSameKindIsUsed) {
    // GTEST_SKIP returns from the test, so it has to stand before the account is created.
    if (!test::TemporaryAccount::canCreate()) GTEST_SKIP() << "needs root to create a login account";
    test::TemporaryAccount account;
    test::SSHDPeer::Options options;
    options.passwordAuthentication = true;
    options.hostKeyTypes = {"ed25519"};
    test::SSHDPeer peer(options);
    const auto fingerprint = keygenFingerprint(peer.hostPublicKeyPath("ed25519"));
    // Used both to trust the key and to save the password, so it carries the user name too; the
    // saved password belongs to that account.
    SSHHost login;
    login.hostname = peer.host();
    login.port = peer.port();
    login.username = account.name();

    struct Row {
        const char* name;
        std::optional<std::string> stored;
        SSHAuthMethod typed;
        Stage stage;
    };
    // Each row would end at the other stage if the wrong secret were picked. In the third, using
    // the stored password would complete the login; in the last, the key file does not exist, so
    // only the stored password could get in.
    const std::vector<Row> rows = {
        {"a blank password filled from the store", account.password(), SSHAuthMethod::password(""), Stage::complete},
        {"a typed password over another stored one", "wrong", SSHAuthMethod::password(account.password()),
         Stage::complete},
        {"a wrong typed password over the right stored one", account.password(), SSHAuthMethod::password("wrong"),
         Stage::authentication},
        {"a typed key with the right password stored", account.password(),
         SSHAuthMethod::privateKey((peer.directory() / "no-such-key").string()), Stage::authentication},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new fixture for each row keeps the password stored by one row from helping the next.
        ConnectionTestFixture fixture;
        fixture.state->setSSHTransportPreference(SSHTransportPreference::custom);
        // Without this the attempt would stop at the host key and never reach the authentication
        // the rows are about.
        fixture.runtime.hostKeys->trust(login, SSHHostKey{"ssh-ed25519", fingerprint});
        if (row.stored) fixture.credentials->saveCredentials(SSHAuthMethod::password(*row.stored), login);

        const auto result = fixture.run(peer.host(), peer.port(), account.name(), row.typed);
        EXPECT_EQ(result.stage, row.stage) << result.message;
        EXPECT_EQ(result.isSuccess, row.stage == Stage::complete);
        if (row.stage == Stage::complete) {
            // The message names the method that logged in, which shows it was a password and not
            // some other method.
            EXPECT_NE(result.message.find(" prin password"), std::string::npos) << result.message;
        }
    }
}

// The password of a host opened without saving lives in memory; the test finds it for the same account in any
// letter case, and only for that account.
TEST(AppStateConnectionTest, ABlankPasswordIsFilledFromTheMatchingHostInMemory) {
    ConnectionTestFixture fixture;
    // Nothing is expected to listen here, so the transport is the furthest stage a run can reach.
    // Getting that far means a password was found.
    const auto port = test::freeLocalPort();
    fixture.state->openSSHConsole("LOCALHOST", port, "Ops", SSHAuthMethod::password("held"), std::nullopt, false);
    // Checks that the credential store holds nothing for this account, so a password found below
    // can only come from the host in memory. The lambda is called on the spot to build the
    // lower-case view of that host.
    ASSERT_FALSE(fixture.credentials->authMethod([&] {
        SSHHost view;
        view.hostname = "localhost";
        view.port = port;
        view.username = "ops";
        return view;
    }()));
    struct Row {
        const char* name;
        const char* user;
        Stage stage;
    };
    // The host was opened as "Ops" on "LOCALHOST". "ops" gets the held password and fails only at
    // the closed port; "root" gets none and stops at authentication.
    const std::vector<Row> rows = {
        {"the same account in another case", "ops", Stage::transport},
        {"another account", "root", Stage::authentication},
    };
    for (const auto& row : rows) {
        const auto result = fixture.run("localhost", port, row.user, SSHAuthMethod::password(""));
        EXPECT_EQ(result.stage, row.stage) << row.name << ": " << result.message;
    }
}

// With the agent switched off the agent method is tried as ~/.ssh/id_ed25519 (the test's private home).
TEST(AppStateConnectionTest, AnAgentMethodWithTheAgentOffIsTestedAsTheDefaultKey) {
    test::SSHDPeer::Options options;
    options.hostKeyTypes = {"ed25519"};
    test::SSHDPeer peer(options);
    const auto fingerprint = keygenFingerprint(peer.hostPublicKeyPath("ed25519"));
    const auto home = std::filesystem::path(std::getenv("HOME"));
    std::filesystem::create_directories(home / ".ssh");
    const auto defaultKey = home / ".ssh" / "id_ed25519";
    // The server accepts this client key, so placing it at the default path makes a login
    // possible. Overwriting keeps a file left by an earlier run from making the copy throw.
    std::filesystem::copy_file(peer.clientPrivateKeyPath(), defaultKey, std::filesystem::copy_options::overwrite_existing);
    // Mode 0600, as OpenSSH's own client demands of a private key file, whatever mode the copy
    // received.
    std::filesystem::permissions(defaultKey, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    ConnectionTestFixture fixture;
    fixture.state->setSSHAgentEnabled(false);
    SSHHost server;
    server.hostname = peer.host();
    server.port = peer.port();
    fixture.runtime.hostKeys->trust(server, SSHHostKey{"ssh-ed25519", fingerprint});
    const auto result = fixture.run(peer.host(), peer.port(), peer.username(), SSHAuthMethod::agent());
    // Removed as soon as the result is in and before the checks, so later tests in the same home
    // do not find a default key.
    std::filesystem::remove(defaultKey);
    EXPECT_TRUE(result.isSuccess) << result.message;
    // Success alone would not tell which key was used; the file name in the message shows that the
    // default key replaced the agent.
    EXPECT_NE(result.message.find("id_ed25519"), std::string::npos) << result.message;
}

}  // namespace
}  // namespace kestrix
