/*
 * Checks how AppState turns a host, the preferences and saved credentials into SSH connection
 * requests, and when secrets enter them. Requests are made and stored per host without secrets;
 * resolving one returns a copy filled with the password, passphrase or proxy password held in
 * memory or in the secret store. The tests follow that path from making and reusing requests to
 * resolving them, then cover the form's method and the SFTP browsers that receive a changed
 * request. The fixture gives every state of a test the same credential stores, so looped tests
 * clean up or overwrite what a row saved. Most tests are tables whose rows differ in one
 * condition.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "model/JSONCoding.hpp"
#include "platform/AwaitOn.hpp"
#include "platform/InMemorySecretStore.hpp"
#include "session/SFTPSessionViewModel.hpp"
#include "sftp/SFTPClient.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "ssh/core/SSHError.hpp"
#include "ssh/transport/NetworkProxyCredentialStore.hpp"
#include "state/AppState.hpp"
#include "state/AppStateConnection.hpp"
#include "AppStateTestSupport.hpp"

namespace kestrix {
namespace app_state_ssh_requests_test {

namespace fs = std::filesystem;

// The key path expected wherever no other choice applies: nothing saved, a key saved without a
// path, or the agent switched off.
const std::string defaultKey = "~/.ssh/id_ed25519";
// These texts are compared word for word, in most cases behind the general prefix that the error's
// description puts before its detail.
const std::string passwordMissing = "Parola SSH nu este disponibilă în keyring-ul desktopului.";
const std::string proxyUserMissing = "Proxy-ul cere autentificare, dar username-ul lipsește.";
const std::string proxyPasswordMissing = "Parola proxy nu este disponibilă în keyring-ul desktopului.";

// The in-memory store with its reads counted, so a test sees whether the keychain was asked at all.
class CountingSecretStore final : public SecretStore {
public:
    std::optional<std::string> get(const std::string& service, const std::string& account) override {
        // Counted even when nothing is found, so an unsuccessful lookup also shows that the store
        // was asked.
        ++reads;
        return store.get(service, account);
    }
    void set(const std::string& service, const std::string& account, const std::string& secret) override {
        // Writes go through uncounted, since the tests only ask whether a secret was read.
        store.set(service, account, secret);
    }
    void remove(const std::string& service, const std::string& account) override { store.remove(service, account); }

    // Open to the tests so that they can plant or remove a secret without passing through the
    // caches of the credential stores above it.
    InMemorySecretStore store;
    int reads = 0;
};

// User and port are fixed, so hosts differ by name, address and kind unless a test edits them.
Host makeHost(const std::string& name, const std::string& address, Host::Kind kind = Host::Kind::ssh) {
    return test::savedHost(name, address, "deploy", 22, kind);
}

// Keeps a missing passphrase apart from an empty one: "privateKey(~/k)" has none, while
// "privateKey(~/k, )" has an empty one. Some expected texts below depend on that difference.
std::string describe(const SSHAuthMethod& method) {
    if (const auto* password = method.asPassword()) return "password(" + password->password + ")";
    if (const auto* key = method.asPrivateKey()) {
        return "privateKey(" + key->path + (key->passphrase ? ", " + *key->passphrase : std::string()) + ")";
    }
    return "agent";
}

// Every field of a request, for failure messages.
std::string describe(const SSHConnectionRequest& r) {
    const auto& proxy = r.networkProxy;
    // Shows the secrets too, which the tests need to see which one was used. An absent lifetime or
    // proxy password prints as "none".
    return nlohmann::json(r.host).dump() + " " + describe(r.authMethod) + " pty=" +
           std::to_string(r.shouldAllocatePseudoTerminal) + " " + r.terminalType + " " +
           std::to_string(r.initialColumns) + "x" + std::to_string(r.initialRows) + " timeout=" +
           std::to_string(r.operationTimeout) + " keepalive=" + std::to_string(r.keepaliveInterval) + " lifetime=" +
           (r.agentKeyLifetimeSeconds ? std::to_string(*r.agentKeyLifetimeSeconds) : "none") +
           " nodelay=" + std::to_string(r.tcpNoDelay) + " connections=" + std::to_string(r.maximumConcurrentConnections) +
           " proxy=" + std::string(toString(proxy.kind)) + ":" + proxy.host + ":" + std::to_string(proxy.port) + ":" +
           std::to_string(proxy.authenticationEnabled) + ":" + proxy.username + ":" + proxy.password.value_or("none") +
           " transport=" + std::string(toString(r.transportPreference));
}

// The resolution's outcome as one comparable text: the method, or the error with its detail.
template <typename Resolve>
std::string outcome(Resolve&& resolve) {
    // Only SSHError becomes text; any other exception escapes and fails the test.
    try {
        return describe(resolve().authMethod);
    } catch (const SSHError& error) {
        return error.description();
    }
}

// One counted secret store lies beneath both credential stores, so `secrets->reads` covers SSH and
// proxy secrets alike.
class AppStateSSHRequests : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("ssh-requests-" + UUID::random().uuidString());
        fs::create_directories(folder);
        secrets = std::make_shared<CountingSecretStore>();
        // Preferences go to a file in the test's own folder, while secrets go to the in-memory
        // store.
        credentials = std::make_shared<SSHCredentialStore>(secrets, folder / "ssh-auth-preferences.json");
        // The proxy store receives the object rather than shared ownership of it. `secrets` must
        // outlive it, which the order of the fields ensures because members are destroyed in
        // reverse.
        proxyCredentials = std::make_shared<NetworkProxyCredentialStore>(*secrets);
    }
    void TearDown() override { fs::remove_all(folder); }

    // Preferences start afresh on each call, with only the hosts filled in, but the credential
    // stores are the fixture's. Two states made in one test therefore see the same saved secrets.
    std::shared_ptr<AppState> makeState(const std::vector<Host>& hosts = {}) {
        auto store = std::make_shared<InMemoryPreferencesStore>();
        store->setValue("app.preferences.hosts.saved",
                        test::jsonBytes(arrayToJSON(hosts, DateCoding::secondsSinceReferenceDate)));
        AppStateDependencies dependencies;
        dependencies.preferencesDefaults = store;
        dependencies.sshCredentialStore = credentials;
        dependencies.networkProxyCredentialStore = proxyCredentials;
        return AppState::make(std::move(dependencies), false);
    }

    fs::path folder;
    std::shared_ptr<CountingSecretStore> secrets;
    std::shared_ptr<SSHCredentialStore> credentials;
    std::shared_ptr<NetworkProxyCredentialStore> proxyCredentials;
};

TEST_F(AppStateSSHRequests, AMadeRequestTakesTheHostTheSettingsAndTheTerminalFieldsOfItsBase) {
    const auto host = makeHost("web", "web.example");
    const auto view = *sshHost(host);
    // The base differs from the defaults in more than the four terminal fields: host, timeout,
    // connections, proxy and transport are set as well. If any of those leaked into the result,
    // the comparison would fail.
    SSHConnectionRequest base;
    base.host = *sshHost(makeHost("other", "other.example"));
    base.shouldAllocatePseudoTerminal = false;
    base.terminalType = "vt100";
    base.initialColumns = 80;
    base.initialRows = 24;
    base.operationTimeout = 99;
    base.maximumConcurrentConnections = 50;
    base.networkProxy.kind = NetworkProxyKind::socks5;
    base.networkProxy.password = "base-secret";
    base.transportPreference = SSHTransportPreference::custom;

    // What the request holds with the default settings and no base.
    SSHConnectionRequest defaults;
    defaults.host = view;
    defaults.authMethod = SSHAuthMethod::privateKey("~/.ssh/work");
    defaults.shouldAllocatePseudoTerminal = true;
    defaults.terminalType = "xterm-256color";
    defaults.initialColumns = 120;
    defaults.initialRows = 32;
    defaults.operationTimeout = 15;
    defaults.keepaliveInterval = 30;
    defaults.agentKeyLifetimeSeconds = 3600;
    defaults.tcpNoDelay = true;
    defaults.maximumConcurrentConnections = 10;
    // Port 3128 is carried even though no proxy is chosen.
    defaults.networkProxy = NetworkProxyConfiguration{NetworkProxyKind::none, "", 3128, false, "", std::nullopt};
    defaults.transportPreference = SSHTransportPreference::automatic;

    // `settings` changes the preferences and `expected` applies the matching edits to a copy of
    // `defaults`, so a row states only what differs.
    struct Row {
        const char* name;
        std::function<void(AppPreferences&)> settings;
        SSHAuthMethod method;
        bool withBase;
        std::function<void(SSHConnectionRequest&)> expected;
    };
    const std::vector<Row> rows = {
        {"defaults", [](AppPreferences&) {}, SSHAuthMethod::privateKey("~/.ssh/work"), false,
         [](SSHConnectionRequest&) {}},
        {"terminal fields from the base, the rest from the settings", [](AppPreferences&) {},
         SSHAuthMethod::privateKey("~/.ssh/work"), true,
         [](SSHConnectionRequest& r) {
             // Just these four fields come from the base; its timeout of 99 and its 50 connections
             // must not appear.
             r.shouldAllocatePseudoTerminal = false;
             r.terminalType = "vt100";
             r.initialColumns = 80;
             r.initialRows = 24;
         }},
        {"timeouts, no-delay and transport",
         [](AppPreferences& p) {
             p.sshOperationTimeoutSeconds = 7;
             // A keepalive of 0 is passed on as 0, unlike an agent key lifetime of 0, which
             // becomes an absent value.
             p.sshKeepaliveIntervalSeconds = 0;
             p.tcpNoDelayEnabled = false;
             p.sshTransportPreference = SSHTransportPreference::library;
         },
         SSHAuthMethod::privateKey("~/.ssh/work"), false,
         [](SSHConnectionRequest& r) {
             r.operationTimeout = 7;
             r.keepaliveInterval = 0;
             r.tcpNoDelay = false;
             r.transportPreference = SSHTransportPreference::library;
         }},
        {"agent key lifetime 0 is none", [](AppPreferences& p) { p.sshAgentKeyLifetimeSeconds = 0; },
         SSHAuthMethod::privateKey("~/.ssh/work"), false, [](SSHConnectionRequest& r) { r.agentKeyLifetimeSeconds.reset(); }},
        {"connections 0 are sent as 1", [](AppPreferences& p) { p.maximumConcurrentConnections = 0; },
         SSHAuthMethod::privateKey("~/.ssh/work"), false, [](SSHConnectionRequest& r) { r.maximumConcurrentConnections = 1; }},
        {"connections 250 are sent as 100", [](AppPreferences& p) { p.maximumConcurrentConnections = 250; },
         SSHAuthMethod::privateKey("~/.ssh/work"), false,
         [](SSHConnectionRequest& r) { r.maximumConcurrentConnections = 100; }},
        {"proxy settings trimmed and clamped, never a password",
         [](AppPreferences& p) {
             p.networkProxyKind = NetworkProxyKind::httpConnect;
             p.networkProxyHost = "  Proxy.LAN\n";
             // Above the highest port number, so it is clamped to 65535. The host name next to it
             // is trimmed but keeps its capitals.
             p.networkProxyPort = 70000;
             p.networkProxyAuthenticationEnabled = true;
             p.networkProxyUsername = " Me ";
         },
         SSHAuthMethod::privateKey("~/.ssh/work"), true,
         [](SSHConnectionRequest& r) {
             r.shouldAllocatePseudoTerminal = false;
             r.terminalType = "vt100";
             r.initialColumns = 80;
             r.initialRows = 24;
             // The last field is empty although the base carries "base-secret": neither the base
             // nor the settings may put a proxy password into a made request.
             r.networkProxy = {NetworkProxyKind::httpConnect, "Proxy.LAN", 65535, true, "Me", std::nullopt};
         }},
        {"a password loses its secret", [](AppPreferences&) {}, SSHAuthMethod::password("hunter2"), false,
         [](SSHConnectionRequest& r) { r.authMethod = SSHAuthMethod::password(""); }},
        {"a key loses its passphrase, keeps its path", [](AppPreferences&) {}, SSHAuthMethod::privateKey("~/k", "pp"),
         false, [](SSHConnectionRequest& r) { r.authMethod = SSHAuthMethod::privateKey("~/k"); }},
        {"the agent stays while it is on", [](AppPreferences&) {}, SSHAuthMethod::agent(), false,
         [](SSHConnectionRequest& r) { r.authMethod = SSHAuthMethod::agent(); }},
        {"the agent is the default key while it is off", [](AppPreferences& p) { p.sshAgentEnabled = false; },
         SSHAuthMethod::agent(), false, [](SSHConnectionRequest& r) { r.authMethod = SSHAuthMethod::privateKey(defaultKey); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new state for each row keeps one row's settings from reaching the next.
        const auto state = makeState();
        state->updatePreferences(row.settings);
        auto expected = defaults;
        row.expected(expected);
        const auto made = state->makeSSHConnectionRequest(view, row.method, row.withBase ? std::optional(base) : std::nullopt);
        // The text comparison comes first to give a readable difference; the equality check after
        // it covers the whole object.
        EXPECT_EQ(describe(made), describe(expected));
        EXPECT_EQ(made, expected);
    }
}

TEST_F(AppStateSSHRequests, AHostWithoutSSHGetsNoRequestAndNothingIsStored) {
    const auto desktop = makeHost("desk", "desk.example", Host::Kind::rdp);
    const auto state = makeState({desktop});
    EXPECT_EQ(state->sshConnectionRequest(desktop), std::nullopt);
    // The refusal must not leave an entry behind under the host's id either.
    EXPECT_FALSE(state->sshRequestsByHostID().contains(desktop.id));
}

// The first request is kept; what follows either returns it unchanged or rebuilds it with the stored method and
// terminal fields. The saved preference changes after the first request, so a request made afresh would differ.
TEST_F(AppStateSSHRequests, AStoredRequestIsReusedUntilTheHostOrASettingItDependsOnChanges) {
    // `rebuilt` says whether the edit must lead to a new request. Name, tag and transport
    // preference do not; what determines the connection does, and even a change of letter case in
    // the address counts.
    struct Row {
        const char* name;
        std::function<void(Host&)> editHost;
        std::function<void(AppPreferences&)> settings;
        bool rebuilt;
    };
    const auto same = [](Host&) {};
    const auto unchanged = [](AppPreferences&) {};
    const std::vector<Row> rows = {
        {"nothing changed", same, unchanged, false},
        {"name and tag", [](Host& h) { h.name = "renamed"; h.tag = "PROD"; }, unchanged, false},
        {"transport preference", same, [](AppPreferences& p) { p.sshTransportPreference = SSHTransportPreference::custom; },
         false},
        {"address", [](Host& h) { h.address = "web2.example"; }, unchanged, true},
        {"address case", [](Host& h) { h.address = "WEB.example"; }, unchanged, true},
        {"port", [](Host& h) { h.port = 2222; }, unchanged, true},
        {"user", [](Host& h) { h.user = "root"; }, unchanged, true},
        {"ProxyJump", [](Host& h) { h.proxyJump = "bastion"; }, unchanged, true},
        {"operation timeout", same, [](AppPreferences& p) { p.sshOperationTimeoutSeconds = 40; }, true},
        {"keepalive", same, [](AppPreferences& p) { p.sshKeepaliveIntervalSeconds = 5; }, true},
        {"agent key lifetime off", same, [](AppPreferences& p) { p.sshAgentKeyLifetimeSeconds = 0; }, true},
        {"agent key lifetime", same, [](AppPreferences& p) { p.sshAgentKeyLifetimeSeconds = 60; }, true},
        {"no-delay", same, [](AppPreferences& p) { p.tcpNoDelayEnabled = false; }, true},
        {"connections", same, [](AppPreferences& p) { p.maximumConcurrentConnections = 20; }, true},
        {"proxy", same,
         [](AppPreferences& p) {
             p.networkProxyKind = NetworkProxyKind::socks5;
             p.networkProxyHost = "proxy.lan";
         },
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto host = makeHost("web", "web.example");
        // The stored request starts with this key. The preference is switched to a password
        // further down, so the method in the second request tells where it came from.
        credentials->saveAuthPreference(SSHAuthMethod::Kind::privateKey, "~/.ssh/work", *sshHost(host));
        const auto state = makeState({host});
        // Stores a request for the host before any edit, so the next call has something to compare
        // with.
        state->rebuildSSHConnectionRequests();
        const auto first = *state->sshConnectionRequest(host);
        ASSERT_EQ(first.authMethod, SSHAuthMethod::privateKey("~/.ssh/work"));
        // A request made from scratch would now ask for a password. Both a reused and a rebuilt
        // one must still hold the key.
        credentials->saveAuthPreference(SSHAuthMethod::Kind::password, std::nullopt, *sshHost(host));

        // Edits just the test's copy; the state's saved host stays as it was. The change is
        // noticed by comparing the host passed in with the one in the stored request.
        row.editHost(host);
        state->updatePreferences(row.settings);
        const auto second = *state->sshConnectionRequest(host);
        EXPECT_EQ(state->sshRequestsByHostID().at(host.id), second);
        // For the transport row this means that the old request comes back with its old transport,
        // since that preference alone does not trigger a rebuild.
        if (!row.rebuilt) {
            EXPECT_EQ(second, first);
            continue;
        }
        // A rebuild equals a new request made with the old method and with the old request as its
        // base, which is how the terminal fields survive.
        EXPECT_EQ(second, state->makeSSHConnectionRequest(*sshHost(host), first.authMethod, first));
        EXPECT_EQ(second.authMethod, SSHAuthMethod::privateKey("~/.ssh/work"));
        // Asked again with nothing changed: the rebuilt request is the stored one now.
        EXPECT_EQ(*state->sshConnectionRequest(host), second);
    }
}

TEST_F(AppStateSSHRequests, TheStartingMethodFollowsTheSavedPreference) {
    struct Row {
        const char* name;
        // Two levels of absence: an empty outer optional means that nothing was saved, an empty
        // path inside it means that the kind was saved without a key path.
        std::optional<std::pair<SSHAuthMethod::Kind, std::optional<std::string>>> preference;
        bool agentEnabled;
        SSHAuthMethod expected;
    };
    const std::vector<Row> rows = {
        {"nothing saved", std::nullopt, true, SSHAuthMethod::privateKey(defaultKey)},
        {"password", std::pair{SSHAuthMethod::Kind::password, std::optional<std::string>()}, true,
         SSHAuthMethod::password("")},
        {"key with a path", std::pair{SSHAuthMethod::Kind::privateKey, std::optional<std::string>("~/.ssh/work")}, true,
         SSHAuthMethod::privateKey("~/.ssh/work")},
        {"key without a path", std::pair{SSHAuthMethod::Kind::privateKey, std::optional<std::string>()}, true,
         SSHAuthMethod::privateKey(defaultKey)},
        {"agent while on", std::pair{SSHAuthMethod::Kind::agent, std::optional<std::string>()}, true,
         SSHAuthMethod::agent()},
        {"agent while off", std::pair{SSHAuthMethod::Kind::agent, std::optional<std::string>()}, false,
         SSHAuthMethod::privateKey(defaultKey)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto host = makeHost(row.name, "web.example");
        const auto view = *sshHost(host);
        if (row.preference) credentials->saveAuthPreference(row.preference->first, row.preference->second, view);
        const auto state = makeState({host});
        // Set after the preference was saved, so the "agent while off" row has a saved choice that
        // no longer applies and must become the default key.
        state->updatePreferences([&](AppPreferences& p) { p.sshAgentEnabled = row.agentEnabled; });
        EXPECT_EQ(state->resolvedAuthPreference(view), row.expected);
        // The credential store lives on through the loop and the hosts share address, user and
        // port, so the saved choice is removed before the next row.
        credentials->removeCredentials(view);
    }
}

TEST_F(AppStateSSHRequests, ResolvingTakesTheSecretOfTheKindAskedForFromMemoryOrTheStore) {
    // `requested` is the method in the request, `inMemory` the one held by the state for the host,
    // and `saved` the one in the credential store. A usable secret is taken in that order, and
    // only from a method of the same kind and, for keys, the same path.
    struct Row {
        const char* name;
        SSHAuthMethod requested;
        std::optional<SSHAuthMethod> inMemory;
        std::optional<SSHAuthMethod> saved;
        bool agentEnabled;
        std::string expected;
        // The method needs nothing more: the secret store is not asked.
        bool keychainUntouched = false;
    };
    const std::vector<Row> rows = {
        {"a typed password is used as it is", SSHAuthMethod::password("typed"), std::nullopt,
         SSHAuthMethod::password("saved"), true, "password(typed)", true},
        {"an empty but present passphrase is kept", SSHAuthMethod::privateKey("~/.ssh/work", ""), std::nullopt,
         SSHAuthMethod::privateKey("~/.ssh/work", "saved"), true, "privateKey(~/.ssh/work, )", true},
        {"the agent while on", SSHAuthMethod::agent(), std::nullopt, SSHAuthMethod::password("saved"), true, "agent",
         true},
        {"the password held in memory wins and the keychain is not read", SSHAuthMethod::password(""),
         SSHAuthMethod::password("held"), SSHAuthMethod::password("saved"), true, "password(held)", true},
        {"the stored password", SSHAuthMethod::password(""), std::nullopt, SSHAuthMethod::password("saved"), true,
         "password(saved)", false},
        {"the stored passphrase of the same key", SSHAuthMethod::privateKey("~/.ssh/work"), std::nullopt,
         SSHAuthMethod::privateKey("~/.ssh/work", "pp"), true, "privateKey(~/.ssh/work, pp)", false},
        {"no password anywhere", SSHAuthMethod::password(""), std::nullopt, std::nullopt, true,
         "Autentificarea SSH a eșuat: " + passwordMissing, false},
        {"a key without anything stored stays without passphrase", SSHAuthMethod::privateKey("~/.ssh/work"),
         std::nullopt, std::nullopt, true, "privateKey(~/.ssh/work)", false},
        {"the agent while off is the default key with its stored passphrase", SSHAuthMethod::agent(), std::nullopt,
         SSHAuthMethod::privateKey(defaultKey, "pp"), false, "privateKey(" + defaultKey + ", pp)", false},
        {"the agent while off, nothing stored", SSHAuthMethod::agent(), std::nullopt, std::nullopt, false,
         "privateKey(" + defaultKey + ")", false},
        // A stored secret of another kind, or of another key, never answers for the one asked for.
        {"a stored password does not turn a key into a password", SSHAuthMethod::privateKey("~/.ssh/typed"),
         std::nullopt, SSHAuthMethod::password("saved"), true, "privateKey(~/.ssh/typed)", false},
        {"another key's passphrase is not used", SSHAuthMethod::privateKey("~/.ssh/typed"), std::nullopt,
         SSHAuthMethod::privateKey("~/.ssh/work", "pp"), true, "privateKey(~/.ssh/typed)", false},
        {"a stored key does not answer for a password", SSHAuthMethod::password(""), std::nullopt,
         SSHAuthMethod::privateKey("~/.ssh/work", "pp"), true, "Autentificarea SSH a eșuat: " + passwordMissing, false},
        {"a password held in memory does not answer for a key", SSHAuthMethod::privateKey("~/.ssh/work"),
         SSHAuthMethod::password("held"), SSHAuthMethod::privateKey("~/.ssh/work", "pp"), true,
         "privateKey(~/.ssh/work, pp)", false},
        {"the stored agent does not answer for a password", SSHAuthMethod::password(""), std::nullopt,
         SSHAuthMethod::agent(), true, "Autentificarea SSH a eșuat: " + passwordMissing, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto host = makeHost("web", "web.example");
        const auto view = *sshHost(host);
        if (row.saved) credentials->saveCredentials(*row.saved, view);
        const auto state = makeState({host});
        state->updatePreferences([&](AppPreferences& p) { p.sshAgentEnabled = row.agentEnabled; });
        // Held under the host's id, which is why the resolving call below has to pass that id.
        if (row.inMemory) state->setEphemeralSSHAuthMethod(host.id, *row.inMemory);
        // Saving may have left the secret in the credential store's cache. Without this purge a
        // lookup could be answered from there and would not be counted.
        credentials->purgeSecretCache();
        // Reset last, so that reads made while setting up do not count against the row.
        secrets->reads = 0;

        // The method is put in afterwards because making a request strips its secrets: a typed
        // password would already be gone before it could be resolved.
        auto request = state->makeSSHConnectionRequest(view, SSHAuthMethod::password(""));
        request.authMethod = row.requested;
        // A copy of the map rather than a reference, or the comparison after resolving would hold
        // the map against itself.
        const auto stored = state->sshRequestsByHostID();
        EXPECT_EQ(outcome([&] { return state->resolvedSSHConnectionRequest(request, host.id); }), row.expected);
        // Checked in one direction only. Rows with the flag off make no claim about the number of
        // reads.
        if (row.keychainUntouched) {
            EXPECT_EQ(secrets->reads, 0);
        }
        EXPECT_EQ(state->sshRequestsByHostID(), stored) << "resolving writes nothing back";
        credentials->removeCredentials(view);
    }
}

TEST_F(AppStateSSHRequests, TheProxyPasswordComesFromTheStoreOnlyWhenTheProxyAsksForIt) {
    // The secret is planted under the account built from these four values. A row finds it only if
    // its proxy leads to the same identity: " Proxy.LAN\n" with " ME " does, a SOCKS5 proxy with
    // the same host and user does not.
    const NetworkProxyCredentialIdentity identity{NetworkProxyKind::httpConnect, "proxy.lan", 3128, "me"};
    struct Row {
        const char* name;
        NetworkProxyConfiguration proxy;
        std::optional<std::string> stored;
        std::string expected;  // the password the request carries, "none", or the error
        bool readsKeychain;
    };
    // Port 3128 is the same in each row. "stale" stands in the password field to show that it is
    // replaced or cleared, not forwarded.
    const auto proxy = [](NetworkProxyKind kind, std::string host, bool authentication, std::string user) {
        // A password left in the given request is never passed on as it is.
        return NetworkProxyConfiguration{kind, std::move(host), 3128, authentication, std::move(user), "stale"};
    };
    const std::vector<Row> rows = {
        {"no proxy, authentication on", proxy(NetworkProxyKind::none, "proxy.lan", true, "me"), "s3cret", "none",
         false},
        {"a blank proxy host", proxy(NetworkProxyKind::httpConnect, "  ", true, "me"), "s3cret", "none", false},
        {"authentication off", proxy(NetworkProxyKind::httpConnect, "proxy.lan", false, "me"), "s3cret", "none",
         false},
        {"the stored password, untrimmed", proxy(NetworkProxyKind::httpConnect, "proxy.lan", true, "me"), " s3cret ",
         " s3cret ", true},
        {"the identity is trimmed and in lower case", proxy(NetworkProxyKind::httpConnect, " Proxy.LAN\n", true, " ME "),
         "s3cret", "s3cret", true},
        {"no user name", proxy(NetworkProxyKind::httpConnect, "proxy.lan", true, ""), "s3cret",
         "Nu s-a putut deschide conexiunea socket: " + proxyUserMissing, false},
        {"nothing stored", proxy(NetworkProxyKind::httpConnect, "proxy.lan", true, "me"), std::nullopt,
         "Nu s-a putut deschide conexiunea socket: " + proxyPasswordMissing, true},
        {"only blanks stored", proxy(NetworkProxyKind::httpConnect, "proxy.lan", true, "me"), " \t\n",
         "Nu s-a putut deschide conexiunea socket: " + proxyPasswordMissing, true},
        {"another kind's password", proxy(NetworkProxyKind::socks5, "proxy.lan", true, "me"), "s3cret",
         "Nu s-a putut deschide conexiunea socket: " + proxyPasswordMissing, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto state = makeState();
        // Saved behind the store's cache, as another run of the application would have left it.
        if (row.stored) {
            secrets->store.set(NetworkProxyCredentialStore::serviceName, identity.account(), *row.stored);
        } else {
            // The planted secret outlives a row, so the "nothing stored" row would otherwise find
            // the one left by the row before it.
            secrets->store.remove(NetworkProxyCredentialStore::serviceName, identity.account());
        }
        // Drops what an earlier row may have cached, so the value planted above is the one that
        // counts.
        proxyCredentials->clearCachedPasswords();
        secrets->reads = 0;
        SSHConnectionRequest request;
        request.host = *sshHost(makeHost("web", "web.example"));
        // A typed password needs no lookup, so any read counted below is for the proxy.
        request.authMethod = SSHAuthMethod::password("typed");
        request.networkProxy = row.proxy;
        std::string result;
        try {
            // No host id is given, so the state has no host for which to look up a held method.
            const auto resolved = state->resolvedSSHConnectionRequest(request, std::nullopt);
            result = resolved.networkProxy.password.value_or("none");
            // Takes over the resolved password so that the comparison covers the other fields. A
            // host such as " Proxy.LAN\n" must come back untrimmed: trimming serves the lookup,
            // not the result.
            auto expectedProxy = row.proxy;
            expectedProxy.password = resolved.networkProxy.password;
            EXPECT_EQ(resolved.networkProxy, expectedProxy) << "only the password changes";
        } catch (const SSHError& error) {
            result = error.description();
        }
        EXPECT_EQ(result, row.expected);
        // Checked both ways: a missing user name must fail before the store is asked, while a
        // missing password can only be known after asking.
        EXPECT_EQ(secrets->reads > 0, row.readsKeychain);
    }
}

// Every kind of secret goes through the operations that store requests; none of them keeps one, while the
// resolved copies do carry them.
TEST_F(AppStateSSHRequests, StoredRequestsNeverHoldASecret) {
    const auto withPassword = makeHost("password", "a.example");
    const auto withKey = makeHost("key", "b.example");
    const auto withAgent = makeHost("agent", "c.example");
    const auto typedOnly = makeHost("typed", "d.example");
    // Each host gets its secret from a different place: a saved password, a saved key with
    // passphrase, the agent with none, and below a saved kind whose password exists only in
    // memory.
    credentials->saveCredentials(SSHAuthMethod::password("pw"), *sshHost(withPassword));
    credentials->saveCredentials(SSHAuthMethod::privateKey("~/.ssh/work", "pp"), *sshHost(withKey));
    credentials->saveCredentials(SSHAuthMethod::agent(), *sshHost(withAgent));
    credentials->saveAuthPreference(SSHAuthMethod::Kind::password, std::nullopt, *sshHost(typedOnly));
    const std::vector<Host> hosts = {withPassword, withKey, withAgent, typedOnly};
    const auto state = makeState(hosts);
    state->setEphemeralSSHAuthMethod(typedOnly.id, SSHAuthMethod::password("typed"));
    // Kind, host, port and user together name the account of a proxy password, so they are set
    // before the password itself.
    state->setNetworkProxyKind(NetworkProxyKind::httpConnect);
    state->setNetworkProxyHost("proxy.lan");
    state->setNetworkProxyPort(3128);
    state->setNetworkProxyAuthenticationEnabled(true);
    state->setNetworkProxyUsername("me");
    // Typed on the settings page: kept in the state and saved in the store.
    state->setNetworkProxyPassword("proxy-pw");

    // Runs after each operation that may store requests. A failed ASSERT leaves just this lambda,
    // and the test goes on with the next step.
    const auto checkStored = [&](const char* step) {
        SCOPED_TRACE(step);
        ASSERT_EQ(state->sshRequestsByHostID().size(), hosts.size());
        for (const auto& [hostID, request] : state->sshRequestsByHostID()) {
            // A method equal to its own stripped copy has no secret left to lose, which covers
            // passwords and passphrases in one check.
            EXPECT_EQ(request.authMethod, request.authMethod.removingSecrets()) << describe(request.authMethod);
            EXPECT_EQ(request.networkProxy.password, std::nullopt);
        }
    };
    state->rebuildSSHConnectionRequests();
    checkStored("rebuild");
    state->refreshSSHConnectionRequests(false);
    checkStored("refresh keeping the methods");
    state->refreshSSHConnectionRequests(true);
    checkStored("refresh resolving anew");
    // Makes the stored requests out of date, so asking for each host below rebuilds and stores it
    // again. That path is thereby covered too.
    state->updatePreferences([](AppPreferences& p) { p.sshKeepaliveIntervalSeconds = 7; });

    std::map<std::string, std::string> resolved;
    for (const auto& host : hosts) {
        const auto request = *state->sshConnectionRequest(host);
        // The copy carries the secrets; the stored request it was made from is checked again after
        // the loop.
        const auto full = state->resolvedSSHConnectionRequest(request, host.id);
        resolved[host.name] = describe(full.authMethod) + " " + full.networkProxy.password.value_or("none");
    }
    checkStored("asked for and resolved");
    // Proves that the empty fields checked above are not due to secrets being lost: each host
    // still gets its own, and all of them get the proxy password, the agent host included.
    EXPECT_EQ(resolved, (std::map<std::string, std::string>{{"password", "password(pw) proxy-pw"},
                                                            {"key", "privateKey(~/.ssh/work, pp) proxy-pw"},
                                                            {"agent", "agent proxy-pw"},
                                                            {"typed", "password(typed) proxy-pw"}}));
}

TEST_F(AppStateSSHRequests, TheSessionResolverStopsWithTheState) {
    const auto host = makeHost("web", "web.example");
    credentials->saveCredentials(SSHAuthMethod::password("pw"), *sshHost(host));
    auto state = makeState({host});
    // Made while the state exists and kept beyond it, as a session that outlives the state would
    // do.
    const auto resolver = state->sshConnectionRequestResolver(host.id);
    const auto request = *state->sshConnectionRequest(host);
    EXPECT_EQ(outcome([&] { return runHere(resolver(request)); }), "password(pw)");
    // Releases the test's pointer. The resolver must not keep the state alive by itself, or the
    // next call would still succeed.
    state.reset();
    try {
        runHere(resolver(request));
        // Reached only when nothing was thrown. It records a failure without throwing, so the
        // handler below cannot hide it.
        ADD_FAILURE() << "resolved without a state";
    } catch (const SSHError& error) {
        EXPECT_EQ(error, SSHError::authenticationFailed("Contextul aplicației nu mai este disponibil."));
    }
}

TEST_F(AppStateSSHRequests, TheStoredMethodIsTheHeldOneThenTheSavedOneThenTheRequests) {
    const auto host = makeHost("web", "web.example");
    const auto view = *sshHost(host);
    const auto state = makeState({host});
    // A host without SSH has no method at all, not even the default key.
    EXPECT_EQ(state->storedAuthMethod(makeHost("desk", "desk.example", Host::Kind::rdp)), std::nullopt);

    // Nothing is held or saved yet, so the answer comes from the last of the three sources.
    EXPECT_EQ(state->storedAuthMethod(host), SSHAuthMethod::privateKey(defaultKey)) << "the current request's method";
    credentials->saveCredentials(SSHAuthMethod::password("saved"), view);
    EXPECT_EQ(state->storedAuthMethod(host), SSHAuthMethod::password("saved"));
    // Held and saved methods differ in kind here, so the result shows that the held one replaces
    // the saved one whole.
    state->setEphemeralSSHAuthMethod(host.id, SSHAuthMethod::privateKey("~/.ssh/held", "held"));
    EXPECT_EQ(state->storedAuthMethod(host), SSHAuthMethod::privateKey("~/.ssh/held", "held"));
    // An empty value drops the held method and lets the saved one show again.
    state->setEphemeralSSHAuthMethod(host.id, std::nullopt);
    credentials->saveCredentials(SSHAuthMethod::agent(), view);
    EXPECT_EQ(state->storedAuthMethod(host), SSHAuthMethod::agent());
    // The saved agent no longer applies once the agent is off. The same substitution as for new
    // requests takes place, without the credentials being saved again.
    state->updatePreferences([](AppPreferences& p) { p.sshAgentEnabled = false; });
    EXPECT_EQ(state->storedAuthMethod(host), SSHAuthMethod::privateKey(defaultKey));
}

// Covers a form sent with its secret left blank, where the blank means "keep what is stored" as
// long as kind and key path match.
TEST_F(AppStateSSHRequests, AFormMethodTakesItsBlankSecretFromWhatIsStored) {
    struct Row {
        const char* name;
        std::optional<SSHAuthMethod> stored;
        SSHAuthMethod entered;
        // Empty when the form cannot be completed: a blank password with no stored password, or a
        // blank key path even with a passphrase typed.
        std::optional<SSHAuthMethod> expected;
    };
    // Leaving out the second argument means no passphrase, which differs from passing "". The rows
    // use both, and both must take the stored one.
    const auto key = [](std::string path, std::optional<std::string> passphrase = std::nullopt) {
        return SSHAuthMethod::privateKey(std::move(path), std::move(passphrase));
    };
    const std::vector<Row> rows = {
        {"a typed password", SSHAuthMethod::password("saved"), SSHAuthMethod::password(" typed "),
         SSHAuthMethod::password(" typed ")},
        {"an empty password takes the stored one", SSHAuthMethod::password("saved"), SSHAuthMethod::password(""),
         SSHAuthMethod::password("saved")},
        {"an empty password with a stored key", key("~/.ssh/work", "pp"), SSHAuthMethod::password(""), std::nullopt},
        {"a blank key path", key("~/.ssh/work", "pp"), key(" \n", "typed"), std::nullopt},
        {"a typed passphrase", key("~/.ssh/work", "pp"), key("~/.ssh/work", "typed"), key("~/.ssh/work", "typed")},
        {"the stored passphrase of the same path", key("~/.ssh/work", "pp"), key("~/.ssh/work"),
         key("~/.ssh/work", "pp")},
        {"an empty passphrase counts as none", key("~/.ssh/work", "pp"), key("~/.ssh/work", ""),
         key("~/.ssh/work", "pp")},
        {"the entered path is trimmed before it is compared", key("~/.ssh/work", "pp"), key("  ~/.ssh/work\n"),
         key("~/.ssh/work", "pp")},
        {"the stored path is compared unchanged", key(" ~/.ssh/work", "pp"), key("~/.ssh/work"), key("~/.ssh/work")},
        {"another path", key("~/.ssh/work", "pp"), key("~/.ssh/other"), key("~/.ssh/other")},
        {"the stored key without passphrase", key("~/.ssh/work"), key("~/.ssh/work"), key("~/.ssh/work")},
        {"the agent", SSHAuthMethod::password("saved"), SSHAuthMethod::agent(), SSHAuthMethod::agent()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto host = makeHost("web", "web.example");
        const auto state = makeState({host});
        // Uses the held method rather than the credential store, so a row can hold an untrimmed
        // path such as " ~/.ssh/work" and nothing has to be removed afterwards.
        if (row.stored) state->setEphemeralSSHAuthMethod(host.id, *row.stored);
        // Entered paths are trimmed before the comparison, entered passwords are not: " typed "
        // keeps its blanks.
        EXPECT_EQ(state->completedFormAuthMethod(host, row.entered), row.expected);
    }
}

TEST_F(AppStateSSHRequests, SFTPBrowsersOfTheHostAreRetargetedEachOnce) {
    boost::asio::io_context io;
    const auto host = makeHost("web", "web.example");
    const auto other = makeHost("db", "db.example");
    const auto state = makeState({host, other});
    // Each browser starts with its host's current request and a client on the local context. That
    // context does not run until the end of the test, so the checks see only what happens
    // synchronously.
    const auto browser = [&](const Host& of) {
        SFTPSessionViewModel::Configuration configuration;
        configuration.host = of;
        configuration.request = *state->sshConnectionRequest(of);
        configuration.client = std::make_shared<SFTPClient>(io.get_executor());
        return SFTPSessionViewModel::create(io.get_executor(), std::move(configuration));
    };
    const auto tabID = UUID::random();
    const auto otherTabID = UUID::random();
    // A browser is filed either under its host's id or under an id that a tab names. Both kinds
    // must be found for the edited host.
    std::map<UUID, std::shared_ptr<SFTPSessionViewModel>> sessions{
        {host.id, browser(host)}, {tabID, browser(host)}, {otherTabID, browser(other)}};
    // The first two tabs lead to the host's two browsers. The terminal tab names none, and the
    // last one belongs to the other host and must stay out of it.
    const std::vector<SessionTab> tabs = {
        {UUID::random(), "SFTP", SessionTab::State::disconnected, AppRoute::sftp, host.id, std::nullopt, tabID},
        // A tab naming the browser kept under the host's id counts once.
        {UUID::random(), "SFTP", SessionTab::State::disconnected, AppRoute::sftp, host.id, std::nullopt, host.id},
        {UUID::random(), "Terminal", SessionTab::State::disconnected, AppRoute::terminal, host.id, std::nullopt,
         std::nullopt},
        {UUID::random(), "SFTP", SessionTab::State::disconnected, AppRoute::sftp, other.id, std::nullopt, otherTabID},
    };
    std::map<UUID, int> updates;
    // Declared after `updates`, so the connections are cut before the map they write to is
    // destroyed.
    std::vector<boost::signals2::scoped_connection> connections;
    for (const auto& [id, session] : sessions) {
        connections.emplace_back(session->changed.connect([&updates, id = id](SFTPSessionViewModel::Property property) {
            // Adds 1 for a host change and 0 for any other property, but any signal creates an
            // entry. The exact comparison below therefore also proves that the other host's
            // browser sent no signal at all.
            updates[id] += property == SFTPSessionViewModel::Property::host;
        }));
    }

    // Same id, new address: tabs and sessions still match the host, while the request made from it
    // has a new target.
    auto edited = host;
    edited.address = "web2.example";
    const auto request = state->makeSSHConnectionRequest(*sshHost(edited), SSHAuthMethod::password(""));
    updateSFTPSessionTargets(edited, request, tabs, sessions);

    // The browser under the host's id can be reached both by that id and through the second tab,
    // yet it may be updated only once.
    EXPECT_EQ(updates, (std::map<UUID, int>{{host.id, 1}, {tabID, 1}}));
    for (const auto& id : {host.id, tabID}) {
        EXPECT_EQ(sessions.at(id)->host(), edited);
        EXPECT_EQ(sessions.at(id)->request(), request);
    }
    EXPECT_EQ(sessions.at(otherTabID)->host(), other);
    // Ends the sessions before the context runs, since `run` returns only when no work is left on
    // it.
    for (const auto& [id, session] : sessions) session->disconnect();
    io.run();
}

}  // namespace app_state_ssh_requests_test
}  // namespace kestrix
