/*
 * Checks what closing a tab does to the rest of the state: which tab becomes active, which
 * sessions end and what the host's connection state becomes. The fixture stores three hosts,
 * builds a state with a network runtime over them, and offers helpers to open tabs and print the
 * bar. Tests open tabs, close them by id and compare the state straight afterwards. Disconnects
 * finish later, so a test keeps its own pointer to a session and waits with runtime.runUntil.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/JSONCoding.hpp"
#include "session/SFTPSessionViewModel.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "state/AppState.hpp"
#include "AppStateTestSupport.hpp"
#include "TerminalSessionRuntime.hpp"

namespace kestrix {
namespace {

using Case = SSHConnectionState::Case;

// Hosts on closed loopback ports: selecting a terminal tab makes a session whose connect fails at once.
const Host web = test::savedHost("web", "127.0.0.1", "root", 1);
// A second loopback address gives db an endpoint of its own, apart from web.
const Host db = test::savedHost("db", "127.0.0.2", "root", 1);
// The RDP host. Its connected status is written by hand in the test, so nothing has to listen on
// its port.
const Host desk = test::savedHost("desk", "127.0.0.3", "ana", 3389, Host::Kind::rdp);

class AppStateClosingTabs : public ::testing::Test {
protected:
    AppStateClosingTabs() {
        // The hosts must be in the store before AppState::make, and their dates encoded as seconds
        // since the reference date, the form the saved list is written in here.
        auto store = std::make_shared<InMemoryPreferencesStore>();
        store->setValue("app.preferences.hosts.saved",
                        test::jsonBytes(arrayToJSON(std::vector{web, db, desk}, DateCoding::secondsSinceReferenceDate)));
        AppStateDependencies dependencies;
        dependencies.preferencesDefaults = store;
        // Fills in the runtime's part of the dependencies, so it has to come before they are moved
        // into the state.
        runtime.provide(dependencies);
        state = AppState::make(std::move(dependencies), false);
    }

    // Sessions a test left open are disconnected while the state still exists; those of closed
    // tabs have already left these maps.
    ~AppStateClosingTabs() override {
        for (const auto& [id, session] : state->terminalSessionsByTabID()) session->disconnect();
        for (const auto& [id, browser] : state->sftpSessionsBySessionID()) browser->disconnect();
        state.reset();
    }

    // Titles of the tabs in bar order, with the active one marked.
    std::vector<std::string> bar() const {
        std::vector<std::string> titles;
        // The star makes order and selection comparable in one vector, as in {"Home", "Logs*"}.
        for (const auto& tab : state->tabs()) titles.push_back(tab.title + (tab.id == state->activeTabID() ? "*" : ""));
        return titles;
    }

    // Throws when the index is past the end, so a wrong index fails the test instead of reading
    // stray memory.
    UUID tabAt(std::size_t index) const { return state->tabs().at(index).id; }

    // Home, then four screen tabs; the one at `active` selected.
    void fiveTabs(std::size_t active) {
        // Expects a bar holding just the home tab. Afterwards the indices are 0 Home, 1 Dashboard,
        // 2 Logs, 3 Macros, 4 Snippets.
        for (const auto route : {AppRoute::dashboard, AppRoute::logs, AppRoute::macros, AppRoute::snippets}) {
            state->routeTab(route);
        }
        // Selecting last makes the argument decide, whatever opening the tabs left active.
        state->selectTab(tabAt(active));
    }

    // Declared before the state, so it is destroyed after it and outlives the sessions' owner.
    test::TerminalSessionRuntime runtime;
    std::shared_ptr<AppState> state;
};

// With Logs at index 2 active and closed, Dashboard at index 1 takes over. The first tab has no
// left neighbour, so the new first tab does. Closing an inactive tab leaves the selection where it
// was.
TEST_F(AppStateClosingTabs, TheActiveTabPassesToItsLeftNeighbourAndAnEmptyBarGetsAHomeTab) {
    struct Row {
        const char* name;
        std::size_t active;
        std::size_t closed;
        std::vector<std::string> after;
    };
    const std::vector<Row> rows{
        {"active third of five", 2, 2, {"Home", "Dashboard*", "Macros", "Snippets"}},
        {"active first of five", 0, 0, {"Dashboard*", "Logs", "Macros", "Snippets"}},
        {"inactive tab", 3, 1, {"Home", "Logs", "Macros*", "Snippets"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Closing every tab leaves a new home tab.
        for (const auto& tab : std::vector(state->tabs())) state->closeTab(tab.id);
        // The loop above runs over a copy, because closeTab changes the list. The home tab that
        // replaces the last one is not in that copy and so stays open.
        ASSERT_EQ(bar(), std::vector<std::string>{"Home*"});
        fiveTabs(row.active);
        ASSERT_EQ(state->tabs().size(), 5u);
        state->closeTab(tabAt(row.closed));
        EXPECT_EQ(bar(), row.after);
    }

    // The only tab closed: a new home tab, active.
    while (state->tabs().size() > 1) state->closeTab(state->tabs().back().id);
    // The old and the new tab are both home tabs, so the id is what tells them apart.
    const auto lastID = tabAt(0);
    state->closeTab(lastID);
    ASSERT_EQ(state->tabs().size(), 1u);
    EXPECT_NE(tabAt(0), lastID);
    EXPECT_EQ(state->tabs().front().route, AppRoute::home);
    EXPECT_EQ(state->activeTabID(), tabAt(0));
    EXPECT_EQ(state->route(), AppRoute::home);

    // An unknown id changes nothing.
    const auto before = state->tabs();
    state->closeTab(UUID::random());
    EXPECT_EQ(state->tabs(), before);
}

TEST_F(AppStateClosingTabs, ClosingATerminalTabEndsBothItsSessionsAndRecomputesTheHost) {
    state->openHost(web, AppRoute::terminal, false);
    const auto tab = state->tabs().back();
    ASSERT_TRUE(tab.terminalSessionID && tab.sftpSessionID);
    // This shared pointer keeps the session alive once the state has dropped it, so its late
    // disconnect can still be seen.
    const auto terminal = state->terminalSessionsByTabID().at(*tab.terminalSessionID);
    const auto browser = state->openSFTPSession(web, tab.sftpSessionID);
    ASSERT_TRUE(browser);
    // Waiting for the failure gives the host a state other than idle, so the later idle proves
    // that it was computed again.
    ASSERT_TRUE(runtime.runUntil([&] { return terminal->connectionState().stateCase() == Case::failed && !terminal->isBusy(); }));
    ASSERT_EQ(state->sshConnectionStatesByHostID().at(web.id).stateCase(), Case::failed);

    state->closeTab(tab.id);
    // Both leave their maps at once; the disconnects run afterwards.
    EXPECT_FALSE(state->terminalSessionsByTabID().contains(*tab.terminalSessionID));
    EXPECT_FALSE(state->sftpSessionsBySessionID().contains(*tab.sftpSessionID));
    // No session is left for the host, so it goes back to idle and does not keep the old failure.
    EXPECT_EQ(state->sshConnectionStatesByHostID().at(web.id).stateCase(), Case::idle);
    ASSERT_TRUE(runtime.runUntil([&] { return terminal->connectionState().stateCase() == Case::disconnected; }));
    EXPECT_EQ(state->lastTerminalTabID(), std::nullopt);
}

TEST_F(AppStateClosingTabs, TheLastTerminalTabMovesToTheRightMostTerminalTabLeft) {
    state->openHost(web, AppRoute::terminal, false);
    const auto webTab = state->tabs().back().id;
    state->openHost(db, AppRoute::terminal, false);
    const auto dbTab = state->tabs().back().id;
    state->openAdditionalTab(web, AppRoute::terminal, false);
    const auto secondWebTab = state->tabs().back().id;
    // A screen tab becomes active here, yet the last terminal tab stays remembered.
    state->routeTab(AppRoute::logs);
    ASSERT_EQ(state->lastTerminalTabID(), secondWebTab);

    // The terminal tabs stood in the order web, db, web. With the third gone, db is the rightmost
    // one left.
    state->closeTab(secondWebTab);
    EXPECT_EQ(state->lastTerminalTabID(), dbTab);
    state->closeTab(webTab);
    EXPECT_EQ(state->lastTerminalTabID(), dbTab) << "another tab closed: left alone";
    state->closeTab(dbTab);
    EXPECT_EQ(state->lastTerminalTabID(), std::nullopt);
}

TEST_F(AppStateClosingTabs, TheDesktopDisconnectsSilentlyWithItsLastTab) {
    state->openHost(desk, AppRoute::rdp, false);
    const auto first = state->tabs().back().id;
    state->openAdditionalTab(desk, AppRoute::rdp, false);
    const auto second = state->tabs().back().id;
    // The snapshot belongs to the host, not to a tab, so both tabs share this one status.
    state->ensureRDPSessionSnapshot(desk.id, [](RDPSessionSnapshot& snapshot) { snapshot.status = RDPConnectionStatus::connected; });
    // Counted after the tabs are open, so the comparison at the end covers the two closings alone.
    const auto logsBefore = state->logs().size();

    state->closeTab(first);
    EXPECT_EQ(state->rdpSessionSnapshotsByHostID().at(desk.id).status, RDPConnectionStatus::connected);
    state->closeTab(second);
    EXPECT_EQ(state->rdpSessionSnapshotsByHostID().at(desk.id).status, RDPConnectionStatus::disconnected);
    EXPECT_EQ(state->logs().size(), logsBefore);
}

TEST_F(AppStateClosingTabs, ClosingTheSplitTabEmptiesItsPanesAndDisconnectsTheirSessions) {
    const auto splitTab = state->routeTab(AppRoute::split).id;
    state->assignSplitHost(web.id, 0);
    state->assignSplitHost(db.id, 1);
    // Holds the pane sessions beyond the closing, which empties the state's own collection at
    // once.
    std::vector<std::shared_ptr<TerminalSessionViewModel>> panes;
    for (const auto& host : {web, db}) {
        panes.push_back(state->hostScopedTerminalSession(host, HostScopedSessionPurpose::split, true));
        ASSERT_TRUE(panes.back());
        // The tab is closed straight after these connects are started, so the wait below asks for
        // idle sessions as well as disconnected ones.
        panes.back()->connectIfNeeded();
    }

    state->closeTab(splitTab);
    // The split view keeps its three places; they become empty rather than being removed.
    EXPECT_EQ(state->splitHostIDs(), (std::vector<std::optional<UUID>>(3)));
    EXPECT_TRUE(state->hostScopedTerminalSessions().empty());
    ASSERT_TRUE(runtime.runUntil([&] {
        return std::ranges::all_of(panes, [](const auto& pane) {
            return pane->connectionState().stateCase() == Case::disconnected && !pane->isBusy();
        });
    }));
}

TEST_F(AppStateClosingTabs, ATerminalTabWithoutASessionChangesNoConnectionState) {
    // A state without a network runtime makes no sessions.
    auto store = std::make_shared<InMemoryPreferencesStore>();
    store->setValue("app.preferences.hosts.saved", test::jsonBytes(arrayToJSON(std::vector{web}, DateCoding::secondsSinceReferenceDate)));
    const auto bare = test::makeState(store);
    bare->openHost(web, AppRoute::terminal, false);
    // A copy, taken before the closing. Comparing whole maps also catches an entry newly added for
    // the host.
    const auto states = bare->sshConnectionStatesByHostID();
    bare->closeTab(bare->tabs().back().id);
    EXPECT_EQ(bare->sshConnectionStatesByHostID(), states);
}

}  // namespace
}  // namespace kestrix
