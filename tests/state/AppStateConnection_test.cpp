/*
 * Checks how AppState keeps one connection state and one connection request for each SSH host. The
 * first test calls the aggregation function alone; the others make a state through
 * CredentialStores over four seeded hosts, open tabs and push states into the sessions. Connection
 * states travel from the sessions up into the map by host id, while a refresh sends new requests
 * down to the terminal sessions and SFTP browsers. Credentials and preferences are saved before
 * makeState where the first requests have to reflect them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/InMemorySecretStore.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "ssh/transport/NetworkProxyCredentialStore.hpp"
#include "state/AppState.hpp"
#include "state/AppStateConnection.hpp"
#include "AppStateTestSupport.hpp"
#include "TerminalSessionRuntime.hpp"
#include "session/SFTPSessionViewModel.hpp"
#include "session/TerminalSessionViewModel.hpp"

namespace kestrix {
namespace app_state_connection_test {

using Case = SSHConnectionState::Case;
using test::uuid;

// Fixed ids, so the seeded JSON and the lookups in the maps by host id name the same hosts.
const UUID web1 = uuid("A0000000-0000-4000-8000-000000000001");
const UUID db = uuid("A0000000-0000-4000-8000-000000000002");
const UUID windowsDesk = uuid("A0000000-0000-4000-8000-000000000003");
const UUID gateway = uuid("A0000000-0000-4000-8000-000000000004");

// Readable text for failure messages and for comparing plain states; the error follows in
// parentheses only when the state has one.
std::string describe(const SSHConnectionState& state) {
    std::ostringstream text;
    text << toString(state.stateCase());
    if (state.error()) text << " (" << *state.error() << ")";
    return text.str();
}

// All hosts get the same loopback address, port and user, so one saved credential applies to every
// SSH host. Only the id, name and kinds differ.
nlohmann::json hostJSON(const UUID& id, const char* name, const char* kind, bool alsoRDP = false) {
    nlohmann::json host = {{"id", id.uuidString()}, {"name", name}, {"address", "127.0.9.1"}, {"port", 1},
                           {"user", "deploy"},      {"kind", kind}, {"health", "online"}};
    if (alsoRDP) host["supportedKinds"] = {"rdp"};
    return host;
}

// Two SSH hosts, an RDP-only host and a host that offers both.
std::shared_ptr<InMemoryPreferencesStore> hostStore() {
    // A new store on each call, so changes made through one state do not show up in another.
    auto store = std::make_shared<InMemoryPreferencesStore>();
    store->setValue("app.preferences.hosts.saved",
                    test::jsonBytes(nlohmann::json::array({hostJSON(web1, "web-1", "ssh"), hostJSON(db, "db", "ssh"),
                                                           hostJSON(windowsDesk, "win-desk", "rdp"),
                                                           hostJSON(gateway, "gateway", "ssh", true)})));
    return store;
}

// The rows fix the ranking: connected, then in progress, then failed, then disconnected, then
// idle. Within one rank the first session in the list decides.
TEST(AppStateConnection, AggregateFollowsThePriorityOfTheSessions) {
    const auto authFailure = SSHConnectionState::failed(SSHError::authenticationFailed("denied"));
    const auto timeout = SSHConnectionState::failed(SSHError::timeout());
    struct Row {
        const char* name;
        std::vector<SSHConnectionState> sessions;
        SSHConnectionState expected;
    };
    // Several rows put the lower-ranked session first, so simply taking the first entry would
    // fail. With disconnected, authenticating and connecting, the answer is authenticating: the
    // first of the two in progress, not the first in the list.
    const std::vector<Row> rows = {
        {"no session", {}, Case::idle},
        {"only idle sessions", {Case::idle, Case::idle}, Case::idle},
        {"idle and disconnected", {Case::idle, Case::disconnected}, Case::disconnected},
        {"a connected session wins over a failure before it", {authFailure, Case::connected}, Case::connected},
        {"connected wins over an earlier session in progress", {Case::handshaking, Case::connected}, Case::connected},
        {"the first session in progress, in tab order", {Case::disconnected, Case::authenticating, Case::connecting},
         Case::authenticating},
        {"in progress wins over a failure", {timeout, Case::openingShell}, Case::openingShell},
        {"the first failure with its error", {Case::disconnected, timeout, authFailure}, timeout},
        {"a failure wins over disconnected", {Case::disconnected, authFailure}, authFailure},
    };
    for (const auto& row : rows) {
        const auto result = aggregateSSHConnectionState(row.sessions);
        EXPECT_EQ(result, row.expected) << row.name << ": got " << describe(result);
    }
}

// The real credential stores over an in-memory secret store and a temporary preferences file.
struct CredentialStores {
    // The random folder name keeps fixtures apart when tests run at the same time. Members are
    // initialised in declaration order, so folder and secrets are ready before the two stores that
    // use them.
    CredentialStores()
        : folder(std::filesystem::temp_directory_path() / ("connection-" + UUID::random().uuidString())),
          secrets(std::make_shared<InMemorySecretStore>()),
          ssh(std::make_shared<SSHCredentialStore>(secrets, folder / "ssh-auth-preferences.json")),
          proxy(std::make_shared<NetworkProxyCredentialStore>(*secrets)) {}
    // remove_all treats a missing folder as nothing to remove, so this also works when no
    // preference was ever written.
    ~CredentialStores() { std::filesystem::remove_all(folder); }

    // The runtime fills the dependencies first and the assignments after it win. The stores are
    // shared with the fixture, so a test can prepare them beforehand and look into them
    // afterwards.
    std::shared_ptr<AppState> makeState(AppStateHooks hooks = {}) {
        AppStateDependencies dependencies;
        runtime.provide(dependencies);
        dependencies.preferencesDefaults = hostStore();
        dependencies.sshCredentialStore = ssh;
        dependencies.networkProxyCredentialStore = proxy;
        dependencies.hooks = std::move(hooks);
        return AppState::make(std::move(dependencies), false);
    }

    // Declared first, so the states made here go before it.
    test::TerminalSessionRuntime runtime;
    std::filesystem::path folder;
    std::shared_ptr<InMemorySecretStore> secrets;
    std::shared_ptr<SSHCredentialStore> ssh;
    std::shared_ptr<NetworkProxyCredentialStore> proxy;
};

// The account every SSH host of hostStore() shares.
SSHHost sharedAccount() {
    // These values have to match the address, port and user in hostJSON; otherwise credentials
    // saved under this account would not belong to the seeded hosts.
    SSHHost host;
    host.hostname = "127.0.9.1";
    host.port = 1;
    host.username = "deploy";
    return host;
}

// Opens the host's terminal tab and returns the tab's session.
std::shared_ptr<TerminalSessionViewModel> openTerminalSession(AppState& state, const UUID& hostID) {
    // The id must belong to a seeded host, as the lookup is dereferenced unchecked. The session is
    // read right after opening, while the new tab is still the active one.
    state.openHost(*state.hostByID(hostID), AppRoute::terminal, false);
    return state.activeTerminalSessionModel();
}

TEST(AppStateConnection, RebuildKeepsTheStateOfLiveHostsResetsTheOthersAndHoldsNoSecrets) {
    CredentialStores stores;
    // A real password is stored first, so the blank ones found in the requests below show that it
    // was left out, not that there was none.
    stores.ssh->saveCredentials(SSHAuthMethod::password("hunter2"), sharedAccount());
    const auto state = stores.makeState();
    state->setNetworkProxyKind(NetworkProxyKind::socks5);
    state->setNetworkProxyHost("proxy.lan");
    state->setNetworkProxyAuthenticationEnabled(true);
    state->setNetworkProxyUsername("me");
    state->setNetworkProxyPassword("proxy-secret");
    // The identity comes from the proxy settings made above. Finding the password under it proves
    // that it was stored before the requests are checked for its absence.
    ASSERT_EQ(stores.proxy->password(*state->currentNetworkProxyCredentialIdentity()), "proxy-secret");

    const auto webSession = openTerminalSession(*state, web1);
    const auto dbSession = openTerminalSession(*state, db);
    ASSERT_TRUE(webSession && dbSession);
    // The sessions report their states to the state themselves.
    webSession->setConnectionState(Case::connected);
    dbSession->setConnectionState(SSHConnectionState::failed(SSHError::timeout()));
    ASSERT_EQ(state->sshConnectionStatesByHostID().at(db), SSHConnectionState::failed(SSHError::timeout()));

    // Connected only after both sessions have reported, so earlier announcements are not counted
    // and the rebuild has to make its own.
    int announced = 0;
    state->changed.connect([&](AppStateField field) { announced += field == AppStateField::sshConnectionStates; });
    state->rebuildSSHConnectionRequests();

    const auto& states = state->sshConnectionStatesByHostID();
    // The two hosts with sessions keep what those reported, the failure including its error. The
    // gateway has no session and falls back to idle, and the RDP-only host gets no entry at all.
    EXPECT_EQ(describe(states.at(web1)), "connected");
    EXPECT_EQ(states.at(db), SSHConnectionState::failed(SSHError::timeout()));
    EXPECT_EQ(describe(states.at(gateway)), "idle");
    EXPECT_FALSE(states.contains(windowsDesk));
    EXPECT_GT(announced, 0);

    const auto& requests = state->sshRequestsByHostID();
    // Three of the four hosts offer SSH: web-1, db and the gateway, which counts although it also
    // offers RDP.
    EXPECT_EQ(requests.size(), 3u);
    EXPECT_FALSE(requests.contains(windowsDesk));
    for (const auto& [hostID, request] : requests) {
        EXPECT_EQ(request.host.id, hostID);
        // The method keeps its kind, so it is still visible that a password is used, but the text
        // is blank.
        EXPECT_EQ(request.authMethod, SSHAuthMethod::password(""));
        EXPECT_FALSE(request.networkProxy.password);
    }
}

TEST(AppStateConnection, RefreshKeepsStatesAndAuthenticationUnlessAskedAndReachesTheLiveSessions) {
    CredentialStores stores;
    // Saved before the state is made, so the first requests already resolve to this key.
    stores.ssh->saveAuthPreference(SSHAuthMethod::Kind::privateKey, "~/.ssh/work", sharedAccount());
    std::vector<std::string> handedOn;
    const auto state = stores.makeState();
    // Declared after the state and handedOn, so the connections are cut first on leaving the test
    // and no handler writes to a list that is gone.
    std::vector<boost::signals2::scoped_connection> watches;
    for (const auto& hostID : {web1, db, gateway}) {
        // The host's SFTP browser is handed every new request after its terminal sessions.
        const auto browser = state->openSFTPSession(*state->hostByID(hostID));
        ASSERT_TRUE(browser);
        // The handler holds a plain pointer because a shared one, kept inside the object's own
        // signal, would keep that object alive forever.
        watches.emplace_back(browser->changed.connect([&handedOn, raw = browser.get()](auto property) {
            if (property == SFTPSessionViewModel::Property::host) handedOn.push_back("sftp " + raw->host().name);
        }));
        // Opened after the browser, although the refresh is expected to reach the terminal first;
        // the recorded order therefore cannot simply follow the order of opening.
        const auto session = openTerminalSession(*state, hostID);
        ASSERT_TRUE(session);
        // The buffer is republished once the new host and request are in place.
        watches.emplace_back(session->changed.connect([&handedOn, raw = session.get()](auto property) {
            if (property != TerminalSessionViewModel::Property::lines) return;
            // The timeout is written as a whole number, giving entries such as "terminal web-1
            // 30", so the entry shows that the session already has the new request.
            handedOn.push_back("terminal " + raw->host().name + " " +
                               std::to_string(static_cast<int>(raw->request().operationTimeout)));
        }));
        if (hostID == web1) session->setConnectionState(Case::authenticating);
    }
    // A copy, not a reference, so the later comparisons are made against the values from before
    // the refresh.
    const auto statesBefore = state->sshConnectionStatesByHostID();
    ASSERT_EQ(describe(statesBefore.at(web1)), "authenticating");

    // The stored preference changes and a setting changes; the refresh without re-resolving keeps the method.
    stores.ssh->saveAuthPreference(SSHAuthMethod::Kind::agent, std::nullopt, sharedAccount());
    state->updatePreferences([](AppPreferences& p) { p.sshOperationTimeoutSeconds = 30; });
    // Drops whatever the preference change itself set off, so only the explicit refresh is
    // recorded.
    handedOn.clear();
    state->refreshSSHConnectionRequests(false);
    // The new timeout is taken over while the key method stays, although the store now prefers the
    // agent.
    EXPECT_EQ(state->sshRequestsByHostID().at(web1).authMethod, SSHAuthMethod::privateKey("~/.ssh/work"));
    EXPECT_EQ(state->sshRequestsByHostID().at(web1).operationTimeout, 30);
    EXPECT_EQ(state->sshConnectionStatesByHostID(), statesBefore);
    // Exactly one entry for each terminal and each browser, host by host; the RDP-only host does
    // not appear.
    EXPECT_EQ(handedOn, (std::vector<std::string>{"terminal web-1 30", "sftp web-1", "terminal db 30", "sftp db",
                                                  "terminal gateway 30", "sftp gateway"}));

    // Now the method is resolved again. All three SSH hosts share the account, so the one changed
    // preference moves every request to the agent, still without touching the states.
    state->refreshSSHConnectionRequests(true);
    for (const auto& [hostID, request] : state->sshRequestsByHostID()) {
        EXPECT_EQ(request.authMethod, SSHAuthMethod::agent());
    }
    EXPECT_EQ(state->sshConnectionStatesByHostID(), statesBefore);
    // The browsers close their clients for the new method.
    stores.runtime.runReady();
}

TEST(AppStateConnection, TheNotificationBellSeesAConnectedSSHHost) {
    CredentialStores stores;
    const auto state = stores.makeState();
    const auto id = "host-connected:" + web1.uuidString() + ":ssh";
    // Asks the notification center anew on each call, so the same check serves before and after
    // the connection.
    const auto hasItem = [&] {
        for (const auto& item : state->notificationCenter().notificationItems()) {
            if (item.id == id) return true;
        }
        return false;
    };
    const auto session = openTerminalSession(*state, web1);
    ASSERT_TRUE(session);
    // An open tab that is still authenticating must not raise the item; this makes the change to
    // connected the cause of it below.
    session->setConnectionState(Case::authenticating);
    EXPECT_FALSE(hasItem());
    session->setConnectionState(Case::connected);
    EXPECT_TRUE(hasItem());
}

}  // namespace app_state_connection_test
}  // namespace kestrix
