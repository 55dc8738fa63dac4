/*
 * Follows a terminal connection from opening a tab to the tab's state, the host's combined state
 * and the log. ConnectRoad builds a state over saved hosts with credential stores the test can
 * write to. Some tests push states into a session by hand and read the effects at once; others
 * connect to a closed port or to an SSH server and wait with runtime.runUntil. Login data must be
 * saved and the connection requests rebuilt before a tab is opened, because opening it already
 * connects.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppStateTestSupport.hpp"
#include "TerminalSessionRuntime.hpp"
#include "peers/ProxyPeers.hpp"
#include "peers/SSHDPeer.hpp"
#include "peers/TemporaryAccount.hpp"
#include "platform/InMemorySecretStore.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "ssh/transport/NetworkProxyCredentialStore.hpp"
#include "state/AppState.hpp"

namespace kestrix {
namespace app_state_connect_road_test {

using Case = SSHConnectionState::Case;
using Level = LogRow::Level;
using Category = LogRow::Category;
using test::uuid;

// Fixed ids let the saved JSON and the later lookups name the same host.
const UUID web1 = uuid("C0000000-0000-4000-8000-000000000001");
const UUID desk = uuid("C0000000-0000-4000-8000-000000000002");

// Nothing listens on port 1 of the loopback address, so a connect there fails at once.
using test::hostJSON;

// A state over saved hosts that makes terminal sessions, with real credential stores over memory.
struct ConnectRoad {
    // The member initialisers have run before this body, so the folder, the stores and the runtime
    // already exist when they are handed to the state.
    explicit ConnectRoad(nlohmann::json hosts) {
        auto store = std::make_shared<InMemoryPreferencesStore>();
        store->setValue("app.preferences.hosts.saved", test::jsonBytes(hosts));
        AppStateDependencies dependencies;
        dependencies.preferencesDefaults = store;
        runtime.provide(dependencies);
        // The state shares these stores with the test, so a login saved through the fixture is
        // seen by the state too.
        dependencies.sshCredentialStore = credentials;
        dependencies.networkProxyCredentialStore = proxyCredentials;
        state = AppState::make(std::move(dependencies), false);
    }

    // The host must be in the saved list. The new tab is at the end of the bar, and what comes
    // back is a copy: its state does not follow later changes, which is why tests read again
    // through tab().
    SessionTab openTerminal(const UUID& hostID) {
        state->openHost(*state->hostByID(hostID), AppRoute::terminal, false);
        return state->tabs().back();
    }

    // The id must belong to an open tab, since the search result is dereferenced directly. The
    // reference points into the state's list, so use it before the tabs change.
    const SessionTab& tab(const UUID& tabID) const {
        return *std::find_if(state->tabs().begin(), state->tabs().end(), [&](const SessionTab& tab) { return tab.id == tabID; });
    }

    // Returns copies in log order, newest first, so the rows stay valid while more are logged.
    std::vector<LogRow> logsWithMessage(const std::string& message) const {
        std::vector<LogRow> rows;
        std::copy_if(state->logs().begin(), state->logs().end(), std::back_inserter(rows),
                     [&](const LogRow& row) { return row.message == message; });
        return rows;
    }

    // Members are destroyed in reverse order, so the folder outlasts the credential store that
    // keeps its preferences file there.
    test::TemporaryDirectory folder{"state-connect-road"};
    // One secret store backs both credential stores and has to be declared ahead of them, because
    // their initialisers use it.
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
    std::shared_ptr<SSHCredentialStore> credentials =
        std::make_shared<SSHCredentialStore>(secrets, folder.path() / "ssh-auth-preferences.json");
    std::shared_ptr<NetworkProxyCredentialStore> proxyCredentials = std::make_shared<NetworkProxyCredentialStore>(*secrets);
    test::TerminalSessionRuntime runtime;
    // Declared last and therefore released first, while the runtime and the stores still exist.
    std::shared_ptr<AppState> state;
};

TEST(AppStateConnectRoad, EachSessionStateLogsItsEntryOrNone) {
    ConnectRoad road(nlohmann::json::array({hostJSON(web1, "web-1", "ssh")}));
    struct Row {
        const char* name;
        SSHConnectionState state;
        // False for states that are mere steps on the way or idle; the remaining columns are then
        // empty and are not compared.
        bool logged;
        std::string source;
        Level level;
        std::string message;
        Category category;
        std::string details;
    };
    // Each error is built once and used for both the state and the expected details, so the row
    // compares the text of the very same error.
    const auto auth = SSHError::authenticationFailed("Permission denied");
    const auto hostKey = SSHError::hostKeyVerificationFailed("key changed");
    const auto timeout = SSHError::timeout();
    const auto lost = SSHError::disconnected("peer closed");
    const auto shell = SSHError::shellStartFailed("no shell");
    const std::string account = "deploy@127.0.0.1:1";
    // A plain connect or disconnect logs the account, a failure logs the error's description.
    // Failures of login and host key go to Security, the others to SSH. Level err marks a refused
    // login and a shell that did not start; host key, timeout and lost connection are warnings.
    const std::vector<Row> rows = {
        {"connected", Case::connected, true, "SSH", Level::ok, "SSH session connected", Category::ssh, account},
        {"disconnected", Case::disconnected, true, "SSH", Level::warn, "SSH session disconnected", Category::ssh, account},
        {"authentication failure", SSHConnectionState::failed(auth), true, "Security", Level::err,
         "SSH authentication failed", Category::security, auth.description()},
        {"host key failure", SSHConnectionState::failed(hostKey), true, "Security", Level::warn,
         "SSH host key verification failed", Category::security, hostKey.description()},
        {"timeout", SSHConnectionState::failed(timeout), true, "SSH", Level::warn, "SSH connection timed out",
         Category::ssh, timeout.description()},
        {"connection lost", SSHConnectionState::failed(lost), true, "SSH", Level::warn, "SSH connection lost",
         Category::ssh, lost.description()},
        {"shell start failure", SSHConnectionState::failed(shell), true, "SSH", Level::err, "Remote shell start failed",
         Category::ssh, shell.description()},
        {"idle", Case::idle, false, {}, {}, {}, {}, {}},
        {"connecting", Case::connecting, false, {}, {}, {}, {}, {}},
        {"authenticating", Case::authenticating, false, {}, {}, {}, {}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto before = road.state->logs().size();
        road.state->logTerminalSessionStateChange(web1, row.state);
        // The difference in size shows that a state adds one row at the most, or none.
        ASSERT_EQ(road.state->logs().size(), before + (row.logged ? 1 : 0));
        if (!row.logged) continue;
        const auto& entry = road.state->logs().front();
        EXPECT_EQ(entry.hostID, web1);
        EXPECT_EQ(entry.hostName, "web-1");
        EXPECT_EQ(entry.source, row.source);
        EXPECT_EQ(entry.level, row.level);
        EXPECT_EQ(entry.message, row.message);
        EXPECT_EQ(entry.category, row.category);
        EXPECT_EQ(entry.details, row.details);
        // The call names a host but no session, so the row stays without one.
        EXPECT_FALSE(entry.sessionID);
    }
    // A host missing from the catalogue logs nothing.
    const auto before = road.state->logs().size();
    road.state->logTerminalSessionStateChange(UUID::random(), Case::connected);
    EXPECT_EQ(road.state->logs().size(), before);
}

TEST(AppStateConnectRoad, ATabSessionsStatesMoveTheTabAndTheHostAndAClosedTabStillMovesTheHost) {
    ConnectRoad road(nlohmann::json::array({hostJSON(web1, "web-1", "ssh")}));
    auto& state = *road.state;
    const auto tab = road.openTerminal(web1);
    const auto session = state.makeTerminalSession(tab, *state.hostByID(web1));
    ASSERT_TRUE(session);
    struct Row {
        SSHConnectionState sessionState;
        SessionTab::State tabState;
    };
    // Every step between the start and an open shell shows as connecting on the tab, while failed,
    // idle and disconnected look the same there. The host keeps the exact state. openingShell
    // after disconnected also shows that a tab can leave its down state again.
    const std::vector<Row> rows = {
        {Case::connecting, SessionTab::State::connecting},
        {Case::verifyingHost, SessionTab::State::connecting},
        {Case::connected, SessionTab::State::connected},
        {Case::disconnected, SessionTab::State::disconnected},
        {Case::openingShell, SessionTab::State::connecting},
        {SSHConnectionState::failed(SSHError::timeout()), SessionTab::State::disconnected},
        {Case::idle, SessionTab::State::disconnected},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(toString(row.sessionState.stateCase()));
        // The session reports its change itself.
        session->setConnectionState(row.sessionState);
        EXPECT_EQ(road.tab(tab.id).state, row.tabState);
        EXPECT_EQ(state.sshConnectionStatesByHostID().at(web1), row.sessionState);
    }
    // Seven states went through, yet connected and timeout occurred once each, so a row must not
    // be written twice for one change.
    EXPECT_EQ(road.logsWithMessage("SSH session connected").size(), 1u);
    EXPECT_EQ(road.logsWithMessage("SSH connection timed out").size(), 1u);

    // A change reported for a tab that is gone: no tab is written, the host's state and the log still move.
    session->setConnectionState(Case::connected);
    const auto tabs = state.tabs();
    // The failure is reported with a random tab id while the host's one session is connected. The
    // log takes the reported state, but the host's state comes from the session that exists.
    state.handleTerminalSessionStateChange(UUID::random(), web1, SSHConnectionState::failed(SSHError::authenticationFailed()));
    EXPECT_EQ(state.tabs(), tabs);
    EXPECT_EQ(state.sshConnectionStatesByHostID().at(web1).stateCase(), Case::connected)
        << "the aggregate is recomputed from the live sessions";
    ASSERT_EQ(road.logsWithMessage("SSH authentication failed").size(), 1u);
    EXPECT_EQ(road.logsWithMessage("SSH authentication failed").front().source, "Security");
}

TEST(AppStateConnectRoad, AutoStartForwardsStartWhenTheHostBecomesConnectedAndNotForASecondTab) {
    ConnectRoad road(nlohmann::json::array({hostJSON(web1, "web-1", "ssh")}));
    auto& state = *road.state;
    // With automatic reconnects on, the failed sessions could start again and change the host's
    // state in the middle of the steps below.
    state.updatePreferences([](AppPreferences& preferences) { preferences.sshAutoReconnectEnabled = false; });
    const auto rule = state.savePortForwardRule(std::nullopt, web1, "db", "127.0.0.1", 47391, "127.0.0.1", 5432, true, false);
    ASSERT_TRUE(rule);
    const auto first = state.makeTerminalSession(road.openTerminal(web1), *state.hostByID(web1));
    state.openAdditionalTab(*state.hostByID(web1), AppRoute::terminal, false);
    const auto second = state.makeTerminalSession(state.tabs().back(), *state.hostByID(web1));
    ASSERT_TRUE(first && second && first != second);
    // Both tabs' own connects fail on the closed port and stay down.
    for (const auto& session : {first, second}) {
        // Waits until neither session has work left, so the states set by hand later are not
        // overwritten by the real connects.
        ASSERT_TRUE(road.runtime.runUntil([&] { return session->connectionState().stateCase() == Case::failed && !session->isBusy(); }));
    }
    // Stops the rule and waits until its state says so, as a user stopping it would see.
    const auto stop = [&] {
        state.stopPortForward(*rule);
        return road.runtime.runUntil(
            [&] { return state.portForwardRuntimeSnapshot(*rule).status == PortForwardStatus::inactive; });
    };
    // Starts from a stopped rule, so finding it in the runtime map afterwards can only come from
    // the connect under test.
    ASSERT_TRUE(stop());
    ASSERT_FALSE(state.portForwardRuntimesByRuleID().contains(*rule));

    first->setConnectionState(Case::connected);
    EXPECT_TRUE(state.portForwardRuntimesByRuleID().contains(*rule)) << "the host's first connect starts the rule";
    ASSERT_TRUE(stop());
    // The second tab changes its own state but not the host's, which was connected through the
    // first. The rule was just stopped, so an extra start would show in the map.
    second->setConnectionState(Case::connected);
    EXPECT_FALSE(state.portForwardRuntimesByRuleID().contains(*rule)) << "already connected through the first tab";

    // Both sessions must go down. With one still connected the host would count as connected, and
    // the next connect would not be a new start for it.
    for (const auto& session : {first, second}) session->setConnectionState(Case::disconnected);
    second->setConnectionState(Case::connected);
    EXPECT_TRUE(state.portForwardRuntimesByRuleID().contains(*rule)) << "connected again after being down";
    // Leaves no forward running when the test ends.
    EXPECT_TRUE(stop());
}

TEST(AppStateConnectRoad, BeginStartsOnlyWhenNothingIsConnectedOrUnderWay) {
    ConnectRoad road(nlohmann::json::array({hostJSON(web1, "web-1", "ssh"), hostJSON(desk, "win-desk", "rdp")}));
    auto& state = *road.state;
    // Counts requests that were acted on by their log row; attempts below counts real connects in
    // the transcript. A request that is turned down must raise neither.
    const auto starts = [&] { return road.logsWithMessage("Starting SSH session").size(); };

    // A host without SSH starts nothing.
    state.beginSSHConnectionIfNeeded(*state.hostByID(desk));
    EXPECT_EQ(starts(), 0u);
    EXPECT_TRUE(state.terminalSessionsByTabID().empty());

    // A tab whose session is not made yet: made and connected.
    // Opening the tab selects it, which makes its session and connects it.
    const auto tab = road.openTerminal(web1);
    ASSERT_EQ(starts(), 1u);
    const auto started = road.logsWithMessage("Starting SSH session").front();
    EXPECT_EQ(started.hostID, web1);
    EXPECT_EQ(started.source, "SSH");
    EXPECT_EQ(started.level, Level::info);
    EXPECT_EQ(started.category, Category::ssh);
    EXPECT_EQ(started.details, "deploy@127.0.0.1:1");
    // Despite the map's name, its key is the tab's terminal session id and not the tab's own id.
    ASSERT_EQ(state.terminalSessionsByTabID().count(*tab.terminalSessionID), 1u);
    const auto session = state.terminalSessionsByTabID().at(*tab.terminalSessionID);
    // Nothing listens there: the tab ends disconnected and the host failed.
    const auto settled = [&] { return session->connectionState().stateCase() == Case::failed && !session->isBusy(); };
    ASSERT_TRUE(road.runtime.runUntil(settled)) << session->transcriptText();
    EXPECT_EQ(road.tab(tab.id).state, SessionTab::State::disconnected);
    EXPECT_EQ(state.sshConnectionStatesByHostID().at(web1).stateCase(), Case::failed);

    const auto attempts = [&] {
        // rfind with position 0 matches at the start of the line alone, so other lines that merely
        // contain the words are not counted.
        return std::count_if(session->lines().begin(), session->lines().end(),
                             [](const auto& line) { return line.text.rfind("Conectare la ", 0) == 0; });
    };
    ASSERT_EQ(attempts(), 1);

    // While a connect is under way, asking again starts and logs nothing, with or without the tab.
    session->setConnectionState(Case::authenticating);
    state.beginSSHConnectionIfNeeded(*state.hostByID(web1), tab.id);
    state.beginSSHConnectionIfNeeded(*state.hostByID(web1));
    // Lets queued work run, so that a connect started by mistake would appear in the transcript
    // before the counts are compared.
    road.runtime.runReady();
    EXPECT_EQ(starts(), 1u);
    EXPECT_EQ(attempts(), 1);

    // After a failure the same request logs and connects again.
    session->setConnectionState(SSHConnectionState::failed(SSHError::socketOpenFailed()));
    state.beginSSHConnectionIfNeeded(*state.hostByID(web1), tab.id);
    EXPECT_EQ(starts(), 2u);
    // The count is needed as well: the state set by hand already is failed, so settled alone could
    // hold before the second attempt has begun.
    ASSERT_TRUE(road.runtime.runUntil([&] { return attempts() == 2 && settled(); })) << session->transcriptText();
}

// A saved host of the peer whose account logs in with the peer's client key.
void useClientKey(ConnectRoad& road, const test::SSHDPeer& peer) {
    // The preference is stored under host name, port and user name, so these must equal those of
    // the saved host or it will not be found.
    SSHHost account;
    account.hostname = peer.host();
    account.port = peer.port();
    account.username = peer.username();
    road.credentials->saveAuthPreference(SSHAuthMethod::Kind::privateKey, peer.clientPrivateKeyPath().string(), account);
    // The requests were built when the state was made, before this preference existed, and must be
    // built again to take it up.
    road.state->rebuildSSHConnectionRequests();
}

// Connected alone is not enough to go on: the shell must accept input and the session must have
// finished its current work.
bool isLive(const TerminalSessionViewModel& session) {
    return session.connectionState().stateCase() == Case::connected && session.isReadyForInput() && !session.isBusy();
}

TEST(AppStateConnectRoad, ATabConnectsToTheServerWithItsLogLineAndTheHostsState) {
    test::SSHDPeer peer;
    ConnectRoad road(nlohmann::json::array({hostJSON(web1, "peer", "ssh", peer.host(), peer.port(), peer.username())}));
    // Must precede openTerminal, which connects with whatever the request holds at that moment.
    useClientKey(road, peer);
    auto& state = *road.state;
    const auto tab = road.openTerminal(web1);

    std::vector<SessionTab::State> tabStates;
    std::vector<Case> hostStates;
    // Declared after the two vectors, so it is disconnected before they are destroyed and no late
    // change can write to them.
    const boost::signals2::scoped_connection watch = state.changed.connect([&](AppStateField field) {
        // Records a tab state only when it differs from the last one, since navigation can be
        // announced again with the same state.
        if (field == AppStateField::navigation && (tabStates.empty() || tabStates.back() != road.tab(tab.id).state)) {
            tabStates.push_back(road.tab(tab.id).state);
        }
        if (field == AppStateField::sshConnectionStates) hostStates.push_back(state.sshConnectionStatesByHostID().at(web1).stateCase());
    });

    // Opening the tab started its connection.
    const auto session = state.terminalSessionsByTabID().at(*tab.terminalSessionID);
    // Two ways to stop waiting: the session is live, or it has paused on an unknown host key and
    // wants a decision.
    ASSERT_TRUE(road.runtime.runUntil([&] { return isLive(*session) || (session->pendingHostKeyState() && !session->isBusy()); }))
        << session->transcriptText();
    EXPECT_TRUE(state.trustedHostKeys().empty());
    if (session->pendingHostKeyState()) session->trustHostKeyAndReconnect();
    // The trusted list may be filled a little after the session goes live, so the wait covers
    // both.
    ASSERT_TRUE(road.runtime.runUntil([&] { return isLive(*session) && !state.trustedHostKeys().empty(); }))
        << session->transcriptText();

    ASSERT_FALSE(tabStates.empty());
    EXPECT_EQ(tabStates.front(), SessionTab::State::connecting);
    EXPECT_EQ(tabStates.back(), SessionTab::State::connected);
    EXPECT_EQ(state.sshConnectionStatesByHostID().at(web1).stateCase(), Case::connected);
    ASSERT_FALSE(hostStates.empty());
    EXPECT_EQ(hostStates.back(), Case::connected);
    const auto connected = road.logsWithMessage("SSH session connected");
    // One row, although the way here may include a first connect that stopped at the host key.
    ASSERT_EQ(connected.size(), 1u);
    EXPECT_EQ(connected.front().level, Level::ok);
    EXPECT_EQ(connected.front().details, peer.username() + "@127.0.0.1:" + std::to_string(peer.port()));
    // The key trusted during the connect reaches the settings list.
    EXPECT_EQ(state.trustedHostKeys().front().displayName, "peer");

    // Connected: selecting the tab again starts nothing.
    state.beginSSHConnectionIfNeeded(*state.hostByID(web1), tab.id);
    EXPECT_EQ(road.logsWithMessage("Starting SSH session").size(), 1u);

    // The trust decision's reconnect has passed through disconnected once already.
    const auto disconnectedBefore = road.logsWithMessage("SSH session disconnected").size();
    // The session stays in the map when it is disconnected by hand, so the host ends as
    // disconnected and not as idle.
    session->disconnect();
    ASSERT_TRUE(road.runtime.runUntil([&] { return session->connectionState().stateCase() == Case::disconnected && !session->isBusy(); }));
    EXPECT_EQ(road.tab(tab.id).state, SessionTab::State::disconnected);
    EXPECT_EQ(road.logsWithMessage("SSH session disconnected").size(), disconnectedBefore + 1);
    EXPECT_EQ(state.sshConnectionStatesByHostID().at(web1).stateCase(), Case::disconnected);
}

TEST(AppStateConnectRoad, AWrongPasswordEndsFailedWithTheSecuritySource) {
    // Creating a login account needs root, so without it the test is skipped and not failed.
    if (!test::TemporaryAccount::canCreate()) GTEST_SKIP() << "needs root to create a login account";
    test::TemporaryAccount account;
    test::SSHDPeer::Options options;
    options.passwordAuthentication = true;
    test::SSHDPeer peer(options);
    ConnectRoad road(nlohmann::json::array({hostJSON(web1, "peer", "ssh", peer.host(), peer.port(), account.name())}));
    SSHHost login;
    login.hostname = peer.host();
    login.port = peer.port();
    login.username = account.name();
    // The account exists and just the password is off by a suffix, so the refusal comes from the
    // password and not from an unknown user.
    road.credentials->saveCredentials(SSHAuthMethod::password(account.password() + "-wrong"), login);
    auto& state = *road.state;
    state.rebuildSSHConnectionRequests();
    const auto tab = road.openTerminal(web1);

    state.beginSSHConnectionIfNeeded(*state.hostByID(web1), tab.id);
    const auto session = state.terminalSessionsByTabID().at(*tab.terminalSessionID);
    // Accepts either a pause at the host key or the final failure, since the server's key is not
    // trusted yet.
    const auto settled = [&] {
        return !session->isBusy() && (session->pendingHostKeyState() || session->connectionState().stateCase() == Case::failed);
    };
    ASSERT_TRUE(road.runtime.runUntil(settled)) << session->transcriptText();
    if (session->pendingHostKeyState()) {
        session->trustHostKeyAndReconnect();
        // The host key question must be gone too; otherwise the state from before the decision
        // could end this wait early.
        ASSERT_TRUE(road.runtime.runUntil([&] { return !session->pendingHostKeyState() && settled(); }))
            << session->transcriptText();
    }

    ASSERT_EQ(session->connectionState().stateCase(), Case::failed);
    // Checked first because the next line dereferences the error.
    ASSERT_TRUE(session->connectionState().error());
    EXPECT_EQ(session->connectionState().error()->errorCase(), SSHError::Case::authenticationFailed);
    EXPECT_EQ(road.tab(tab.id).state, SessionTab::State::disconnected);
    // Compares the whole state, so the host carries the session's error and not merely the failed
    // case.
    EXPECT_EQ(state.sshConnectionStatesByHostID().at(web1), session->connectionState());
    const auto failed = road.logsWithMessage("SSH authentication failed");
    ASSERT_FALSE(failed.empty());
    EXPECT_EQ(failed.front().source, "Security");
    EXPECT_EQ(failed.front().category, Category::security);
    EXPECT_EQ(failed.front().level, Level::err);
    EXPECT_TRUE(road.logsWithMessage("SSH session connected").empty());
}

TEST(AppStateConnectRoad, ThroughAnAuthenticatingProxyThePasswordComesFromTheSecretStore) {
    const test::ProxyCredentials proxyLogin{"proxy-user", "proxy-secret-7"};
    test::TinyproxyPeer proxy(proxyLogin);
    test::SSHDPeer peer;
    // Declared after the proxy and the server, so the state is torn down while both are still
    // there.
    ConnectRoad road(nlohmann::json::array({hostJSON(web1, "peer", "ssh", peer.host(), peer.port(), peer.username())}));
    useClientKey(road, peer);
    auto& state = *road.state;
    state.setNetworkProxyKind(NetworkProxyKind::httpConnect);
    state.setNetworkProxyHost("127.0.0.1");
    state.setNetworkProxyPort(proxy.port());
    state.setNetworkProxyAuthenticationEnabled(true);
    state.setNetworkProxyUsername(proxyLogin.username);
    state.setNetworkProxyPassword(proxyLogin.password);
    // Only the secret store keeps the password: the settings and the state's own copy are emptied.
    ASSERT_EQ(road.proxyCredentials->password(*state.currentNetworkProxyCredentialIdentity()), proxyLogin.password);
    // Clears the state's copy; the next call clears the credential store's cache. The secret store
    // is then the one place the password can be read from.
    state.purgeSessionSecrets();
    road.proxyCredentials->clearCachedPasswords();
    ASSERT_TRUE(state.networkProxyPassword().empty());
    // The prepared request has no password either, so it must be fetched when the connection is
    // made.
    ASSERT_FALSE(state.sshRequestsByHostID().at(web1).networkProxy.password);

    // Opened only after the copies are gone, because opening the tab starts the connect.
    const auto tab = road.openTerminal(web1);
    state.beginSSHConnectionIfNeeded(*state.hostByID(web1), tab.id);
    const auto session = state.terminalSessionsByTabID().at(*tab.terminalSessionID);
    ASSERT_TRUE(road.runtime.runUntil([&] { return isLive(*session) || (session->pendingHostKeyState() && !session->isBusy()); }))
        << session->transcriptText();
    if (session->pendingHostKeyState()) session->trustHostKeyAndReconnect();
    ASSERT_TRUE(road.runtime.runUntil([&] { return isLive(*session); })) << session->transcriptText();
    EXPECT_EQ(state.sshConnectionStatesByHostID().at(web1).stateCase(), Case::connected);
    // The way went through the proxy.
    EXPECT_NE(proxy.logText().find(":" + std::to_string(peer.port())), std::string::npos) << proxy.logText();

    session->disconnect();
    ASSERT_TRUE(road.runtime.runUntil([&] { return !session->isBusy() && session->connectionState().stateCase() == Case::disconnected; }));
    // Runs what the disconnect still has queued, while the state, the server and the proxy exist.
    road.runtime.runReady();
}

}  // namespace app_state_connect_road_test
}  // namespace kestrix
