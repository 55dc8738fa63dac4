/*
 * Checks the terminal sessions that AppState pools by host and purpose, apart from the sessions
 * that belong to tabs. The tests share a fixture whose state loads one SSH host and one RDP host
 * from an in-memory store and takes its session parts from a test runtime. A session is asked for
 * through hostScopedTerminalSession, whose last argument decides whether a missing one is made,
 * and can be read back from the pool. The tests then compare identities, requests and the state
 * around the pool.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AppStateTestSupport.hpp"
#include "TerminalSessionRuntime.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "state/AppState.hpp"

namespace kestrix {
namespace app_state_host_scoped_sessions_test {

using Case = SSHConnectionState::Case;
using Purpose = HostScopedSessionPurpose;
using test::uuid;

const UUID web1 = uuid("E0000000-0000-4000-8000-000000000001");
const UUID desk = uuid("E0000000-0000-4000-8000-000000000002");

using test::hostJSON;

struct PooledSessions {
    PooledSessions() {
        auto store = std::make_shared<InMemoryPreferencesStore>();
        // The hosts go into the store before the state is made, since web() looks them up in the
        // state right afterwards.
        store->setValue("app.preferences.hosts.saved", test::jsonBytes(nlohmann::json::array(
                                                           {hostJSON(web1, "web-1", "ssh"), hostJSON(desk, "win-desk", "rdp")})));
        AppStateDependencies dependencies;
        dependencies.preferencesDefaults = store;
        runtime.provide(dependencies);
        // The dependencies are moved away here, so the store and the runtime's parts must be in
        // them by this line.
        state = AppState::make(std::move(dependencies), false);
    }

    // Returns a copy and dereferences the look-up unchecked, so it may be called only while the
    // state still has web1.
    Host web() const { return *state->hostByID(web1); }

    // Declared before the state, so it is destroyed after the fixture has let go of the state.
    test::TerminalSessionRuntime runtime;
    std::shared_ptr<AppState> state;
};

TEST(AppStateHostScopedSessions, EachPurposeHasItsOwnSessionPerHostAndAskingAgainGivesTheSameOne) {
    PooledSessions fixture;
    auto& state = *fixture.state;
    EXPECT_FALSE(state.hostScopedTerminalSession(fixture.web(), Purpose::split, false));
    EXPECT_TRUE(state.hostScopedTerminalSessions().empty()) << "looking up makes nothing";
    EXPECT_FALSE(state.hostScopedTerminalSession(*state.hostByID(desk), Purpose::split, true)) << "no SSH, no session";

    const auto split = state.hostScopedTerminalSession(fixture.web(), Purpose::split, true);
    const auto macro = state.hostScopedTerminalSession(fixture.web(), Purpose::macro, true);
    ASSERT_TRUE(split && macro);
    EXPECT_NE(split, macro);
    // Once the session exists, the last argument makes no difference: true does not make a second
    // one.
    EXPECT_EQ(state.hostScopedTerminalSession(fixture.web(), Purpose::split, true), split);
    EXPECT_EQ(state.hostScopedTerminalSession(fixture.web(), Purpose::split, false), split);
    // Split and macro make two; the repeated requests and the refused RDP host added nothing.
    EXPECT_EQ(state.hostScopedTerminalSessions().size(), 2u);
    // None of them is a tab's session.
    EXPECT_TRUE(state.terminalSessionsByTabID().empty());
    ASSERT_FALSE(split->lines().empty());
    EXPECT_EQ(split->lines().front().text, "Terminal pregătit pentru deploy@127.0.0.1:1");
}

TEST(AppStateHostScopedSessions, DashboardSessionsAskForNoTerminalAndTheOthersKeepTheHostsRequest) {
    PooledSessions fixture;
    auto& state = *fixture.state;
    const auto hostRequest = *state.sshConnectionRequest(fixture.web());
    struct Row {
        Purpose purpose;
        bool pseudoTerminal;
        std::string terminalType;
    };
    const std::vector<Row> rows = {
        {Purpose::split, hostRequest.shouldAllocatePseudoTerminal, hostRequest.terminalType},
        {Purpose::macro, hostRequest.shouldAllocatePseudoTerminal, hostRequest.terminalType},
        {Purpose::multiExec, hostRequest.shouldAllocatePseudoTerminal, hostRequest.terminalType},
        {Purpose::dashboard, false, "dumb"},
        {Purpose::dashboardAlertRuleTest, false, "dumb"},
    };
    // The host's own request must differ from the dashboard form in both fields, or the dashboard
    // rows would pass even if the purpose changed nothing.
    ASSERT_TRUE(hostRequest.shouldAllocatePseudoTerminal);
    ASSERT_NE(hostRequest.terminalType, "dumb");
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.purpose));
        const auto session = state.hostScopedTerminalSession(fixture.web(), row.purpose, true);
        ASSERT_TRUE(session);
        EXPECT_EQ(session->request().shouldAllocatePseudoTerminal, row.pseudoTerminal);
        EXPECT_EQ(session->request().terminalType, row.terminalType);
    }

    // A new request of the host reaches every pooled session in the form of its purpose.
    auto changed = hostRequest;
    // Adding 7 makes the value differ from the old one, so a session left with its old request
    // fails below.
    changed.operationTimeout = hostRequest.operationTimeout + 7;
    state.reconfigureTerminalSessions(fixture.web(), changed);
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.purpose));
        const auto session = state.hostScopedTerminalSessions().object(web1, row.purpose);
        EXPECT_EQ(session->request().operationTimeout, changed.operationTimeout);
        // The changed request still carries the host's terminal type, so the dashboard sessions
        // must have theirs put back to "dumb".
        EXPECT_EQ(session->request().terminalType, row.terminalType);
    }
}

TEST(AppStateHostScopedSessions, APooledSessionsStatesLeaveTheHostTheTabsAndTheLogAlone) {
    PooledSessions fixture;
    auto& state = *fixture.state;
    // Opening the tab first gives the host a connection state to compare with; at() throws for a
    // host that has none.
    state.openHost(fixture.web(), AppRoute::terminal, false);
    const auto tabSession = state.activeTerminalSessionModel();
    ASSERT_TRUE(tabSession);
    const auto tabs = state.tabs();
    const auto logCount = state.logs().size();
    const auto hostState = state.sshConnectionStatesByHostID().at(web1);

    const auto pooled = state.hostScopedTerminalSession(fixture.web(), Purpose::split, true);
    ASSERT_TRUE(pooled);
    for (const auto& sessionState :
         {SSHConnectionState(Case::connecting), SSHConnectionState(Case::connected),
          SSHConnectionState::failed(SSHError::authenticationFailed("denied")), SSHConnectionState(Case::disconnected)}) {
        pooled->setConnectionState(sessionState);
        EXPECT_EQ(state.sshConnectionStatesByHostID().at(web1), hostState);
        EXPECT_EQ(state.tabs(), tabs);
        EXPECT_EQ(state.logs().size(), logCount);
    }
    // The tab's own session still moves them.
    tabSession->setConnectionState(Case::connected);
    EXPECT_EQ(state.sshConnectionStatesByHostID().at(web1).stateCase(), Case::connected);
    // One more row than before also shows that the log comparison above can notice a change.
    EXPECT_EQ(state.logs().size(), logCount + 1);
}

}  // namespace app_state_host_scoped_sessions_test
}  // namespace kestrix
