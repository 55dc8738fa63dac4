/*
 * Checks how AppState opens, reuses, selects and names tabs, and how the tab states follow the SSH
 * and RDP connections. Hosts are built in memory and written to a preferences store, from which a
 * new state is started; a test then calls the state and reads back its tabs, route, selected host,
 * log and saved preferences. The first fixture judges connections by the start rows in the log.
 * The second makes terminal sessions through a test runtime, so that a test can set a session's
 * connection state and watch the tabs follow. Starting a fixture again replaces its state, which
 * lets table-driven tests begin each row afresh.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "model/JSONCoding.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "state/AppState.hpp"
#include "AppStateTestSupport.hpp"
#include "TerminalSessionRuntime.hpp"

namespace kestrix {
namespace app_state_navigation_test {

Host host(const std::string& name, Host::Kind kind) {
    Host host;
    // Ids are random, so tests compare with the id of the host they built and never with a fixed
    // one.
    host.id = UUID::random();
    host.name = name;
    // The address ends in the length of the name: "web" gives 3 and "desk" gives 4. Names of equal
    // length share an address, so hosts have to be told apart by id.
    host.address = "10.8.0." + std::to_string(name.size());
    host.user = "ops";
    host.kind = kind;
    return host;
}

// A host of the given primary kind that offers both SSH and RDP.
Host dualHost(const std::string& name, Host::Kind kind) {
    auto value = host(name, kind);
    // The list is the same whichever kind is primary, so two dual hosts differ in their kind field
    // alone.
    value.supportedKinds = std::vector{Host::Kind::ssh, Host::Kind::rdp};
    return value;
}

std::shared_ptr<InMemoryPreferencesStore> storeWith(const std::vector<Host>& hosts) {
    auto store = std::make_shared<InMemoryPreferencesStore>();
    // The saved form must use the date coding that the state expects when it reads its hosts back.
    store->setValue("app.preferences.hosts.saved",
                    test::jsonBytes(arrayToJSON(hosts, DateCoding::secondsSinceReferenceDate)));
    return store;
}

class AppStateNavigation : public ::testing::Test {
protected:
    // May be called several times in one test. Each call replaces both the store and the state, so
    // tab pointers and ids taken before it no longer apply.
    void start(const std::vector<Host>& hosts) {
        store = storeWith(hosts);
        state = test::makeState(store);
    }

    // Gives null both when no tab is active and when the active id belongs to no tab, which
    // selectTab allows. The pointer leads into the state's own list, so copy what is needed before
    // opening further tabs.
    const SessionTab* activeTab() const {
        for (const auto& tab : state->tabs()) {
            if (tab.id == state->activeTabID()) return &tab;
        }
        return nullptr;
    }

    const SessionTab* tab(const UUID& id) const {
        for (const auto& candidate : state->tabs()) {
            if (candidate.id == id) return &candidate;
        }
        return nullptr;
    }

    // Kept beside the state so that a test can read what the state has saved.
    std::shared_ptr<InMemoryPreferencesStore> store;
    std::shared_ptr<AppState> state;

    // The hosts whose SSH connection a selection started, in order; each start is logged.
    std::vector<UUID> sshStarts() const {
        // A host appears once per start, so two starts of one host give its id twice; the tests
        // count on this.
        std::vector<UUID> hosts;
        for (const auto& row : state->logs()) {
            if (row.message == "Starting SSH session" && row.hostID) hosts.push_back(*row.hostID);
        }
        return hosts;
    }

    // Log rows other than connection starts.
    bool loggedOtherThanStarts() const {
        // Rows are told apart by their exact message, so this text has to stay equal to the one in
        // sshStarts and to the one the state logs.
        return std::ranges::any_of(state->logs(), [](const LogRow& row) { return row.message != "Starting SSH session"; });
    }
};

TEST_F(AppStateNavigation, TerminalForAnRDPOnlyHostOpensTheFirstSSHHostInstead) {
    const auto desk = host("desk", Host::Kind::rdp);
    const auto web = host("web", Host::Kind::ssh);
    // The RDP host comes first, so taking simply the first host of the catalogue would give the
    // wrong tab.
    start({desk, web});

    state->navigate(AppRoute::terminal, desk.id);
    const auto* tab = activeTab();
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->route, AppRoute::terminal);
    EXPECT_EQ(tab->hostID, web.id);
    EXPECT_EQ(tab->title, "web");
    EXPECT_EQ(state->route(), AppRoute::terminal);
    EXPECT_EQ(state->selectedHostID(), web.id);
    EXPECT_EQ(state->lastTerminalTabID(), tab->id);
    EXPECT_EQ(sshStarts(), std::vector<UUID>{web.id});
    EXPECT_FALSE(loggedOtherThanStarts());
    // The route is remembered for the host that was opened, web, and nothing is saved for desk,
    // which was asked for.
    EXPECT_EQ(test::storedJSON(*store, "app.preferences.hosts.preferredConsoleRoutes"),
              nlohmann::json({{web.id.uuidString(), "terminal"}}));

    // Opening it again reuses its tab.
    state->navigate(AppRoute::dashboard);
    state->navigate(AppRoute::terminal, web.id);
    // Home, the terminal tab of web and the dashboard make three; a second terminal tab would make
    // four.
    EXPECT_EQ(state->tabs().size(), 3u);
    EXPECT_EQ(activeTab()->hostID, web.id);
}

TEST_F(AppStateNavigation, RoutesWithoutAnEligibleHostFallBackToTheirScreens) {
    const auto desk = host("desk", Host::Kind::rdp);
    start({desk});

    state->navigate(AppRoute::terminal, desk.id);
    // The route changes although no SSH host exists to open. No tab is made for it, so none is
    // active.
    EXPECT_EQ(state->route(), AppRoute::terminal);
    EXPECT_EQ(state->activeTabID(), std::nullopt);

    state->navigate(AppRoute::sftp);
    const auto* sftp = activeTab();
    ASSERT_NE(sftp, nullptr);
    EXPECT_EQ(sftp->route, AppRoute::sftp);
    // Without an SSH host, SFTP gets a tab that belongs to no host, unlike the terminal route
    // above, which gets no tab.
    EXPECT_EQ(sftp->hostID, std::nullopt);
    EXPECT_EQ(sftp->title, "SFTP");
    // The id is copied out because the pointer may not outlive the navigation that follows.
    const auto sftpID = sftp->id;
    state->navigate(AppRoute::home);
    state->navigate(AppRoute::sftp);
    EXPECT_EQ(state->activeTabID(), sftpID);

    state->navigate(AppRoute::rdp);
    const auto* rdp = activeTab();
    ASSERT_NE(rdp, nullptr);
    // No host was passed in; the state found the RDP host by itself.
    EXPECT_EQ(rdp->hostID, desk.id);
    EXPECT_EQ(rdp->title, "desk RDP");
    EXPECT_EQ(state->route(), AppRoute::rdp);
    EXPECT_TRUE(sshStarts().empty());
    EXPECT_FALSE(state->hasRDPConnectionTask(desk.id)) << "no known password: the desktop is not connected";
    EXPECT_EQ(state->tabs().size(), 3u);  // Home, SFTP, the RDP tab; no terminal tab was made
}

TEST_F(AppStateNavigation, ScreenRoutesIgnoreTheHostAndHomeReturnsToTheHomeTab) {
    const auto web = host("web", Host::Kind::ssh);
    start({web});
    // A new state starts with the home tab at the front, and tests use that position to find it.
    const auto homeID = state->tabs().front().id;

    state->navigate(AppRoute::dashboard, web.id);
    const auto* dashboard = activeTab();
    ASSERT_NE(dashboard, nullptr);
    EXPECT_EQ(dashboard->route, AppRoute::dashboard);
    EXPECT_EQ(dashboard->hostID, std::nullopt);
    EXPECT_EQ(dashboard->title, "Dashboard");
    // The host passed along is dropped altogether: it is neither put on the tab nor selected, and
    // no connection starts.
    EXPECT_EQ(state->selectedHostID(), std::nullopt);
    EXPECT_TRUE(sshStarts().empty());

    state->navigate(AppRoute::home);
    EXPECT_EQ(state->activeTabID(), homeID);
    EXPECT_EQ(state->route(), AppRoute::home);
}

TEST_F(AppStateNavigation, SyncKeepsAMatchingActiveTabAndOtherwisePicksTheSelectedHostsTab) {
    const auto web = host("web", Host::Kind::ssh);
    const auto db = host("db", Host::Kind::ssh);
    const auto cache = host("cache", Host::Kind::ssh);
    start({web, db, cache});

    state->navigate(AppRoute::terminal, web.id);
    // The ids are kept as values, since both tabs are looked for again after others have been
    // opened.
    const auto webTab = *state->activeTabID();
    state->navigate(AppRoute::terminal, db.id);
    const auto dbTab = *state->activeTabID();

    // The active tab already shows the route: kept, though the web tab comes first.
    state->setRoute(AppRoute::terminal);
    EXPECT_EQ(state->activeTabID(), dbTab);

    // Going to the logs first makes the active tab stop matching the terminal route. Otherwise the
    // rule above would keep it and the selected host would not count.
    state->navigate(AppRoute::logs);
    state->setSelectedHostID(web.id);
    state->setRoute(AppRoute::terminal);
    EXPECT_EQ(state->activeTabID(), webTab);

    // A selected host without a terminal tab leaves no active tab, even with other terminal tabs open.
    state->navigate(AppRoute::logs);
    // Unlike navigate, setRoute chooses among the tabs that exist and makes none, so a host
    // without a terminal tab ends with nothing active.
    state->setSelectedHostID(cache.id);
    state->setRoute(AppRoute::terminal);
    EXPECT_EQ(state->activeTabID(), std::nullopt);
}

TEST_F(AppStateNavigation, SelectionLookUpsFindOnlyExistingHosts) {
    const auto web = host("web", Host::Kind::ssh);
    start({web});
    state->setSelectedHostID(web.id);
    // The setters take an id that no host has. The look-ups then give nothing, rather than some
    // other host.
    state->setEditingHostID(UUID::random());
    EXPECT_EQ(state->selectedHost(), web);
    EXPECT_EQ(state->editingHost(), std::nullopt);
    state->setSelectedHostID(UUID::random());
    EXPECT_EQ(state->selectedHost(), std::nullopt);
}

TEST_F(AppStateNavigation, EachTabMakingOperationFollowsItsCreationRule) {
    const auto web = host("web", Host::Kind::ssh);
    const auto desk = host("desk", Host::Kind::rdp);
    using State = SessionTab::State;
    struct Case {
        const char* name;
        // Prepares the state as needed, makes the tab under test and returns its id.
        std::function<UUID(AppState&)> make;
        AppRoute route;
        std::string title;
        State tabState;
        // These two tell whether the tab has a session key of that sort. A terminal tab has both,
        // an SFTP tab has its SFTP key alone, and RDP and port-forward tabs have neither.
        bool terminalSessionID;
        bool sftpSessionID;
        bool selected;
    };
    // Dereferences the active id unchecked, so it is for use right after a call that selects the
    // tab it opens.
    const auto activeID = [](AppState& s) { return *s.activeTabID(); };
    const std::vector<Case> cases = {
        {"route tab", [](AppState& s) { return s.routeTab(AppRoute::dashboard).id; }, AppRoute::dashboard,
         "Dashboard", State::connected, false, false, false},
        {"route tab beside a host tab of that route",
         [&](AppState& s) {
             // With the host's terminal tab already open, routeTab must still make a tab without a
             // host and not hand back this one.
             s.openHost(web, AppRoute::terminal, false);
             return s.routeTab(AppRoute::terminal).id;
         },
         AppRoute::terminal, "Terminal", State::connected, false, false, false},
        {"sftp tab", [&](AppState& s) { return s.openRouteTab(AppRoute::sftp, web).id; }, AppRoute::sftp, "web SFTP",
         State::disconnected, false, true, false},
        {"port-forward tab", [&](AppState& s) { return s.openRouteTab(AppRoute::portForward, web).id; },
         AppRoute::portForward, "web Forward", State::disconnected, false, false, false},
        {"terminal tab",
         [&](AppState& s) {
             s.openHost(web, AppRoute::terminal, false);
             return activeID(s);
         },
         AppRoute::terminal, "web", State::disconnected, true, true, true},
        {"rdp tab",
         [&](AppState& s) {
             s.openHost(desk, AppRoute::rdp, false);
             return activeID(s);
         },
         AppRoute::rdp, "desk RDP", State::disconnected, false, false, true},
        {"additional terminal tab",
         [&](AppState& s) {
             s.openHost(web, AppRoute::terminal, false);
             // The first terminal tab is already there, so this shows that a second one is
             // appended and selected instead of the first being reused.
             s.openAdditionalTab(web, AppRoute::terminal, false);
             return activeID(s);
         },
         AppRoute::terminal, "web", State::disconnected, true, true, true},
        {"copy of an rdp tab",
         [&](AppState& s) {
             s.openHost(desk, AppRoute::rdp, false);
             // The copy becomes the active tab, so the id read next is that of the copy and not of
             // its source.
             s.duplicateTab(activeID(s));
             return activeID(s);
         },
         AppRoute::rdp, "desk RDP", State::disconnected, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new state for each row keeps a tab made by one row from being reused by the next.
        start({web, desk});
        const auto id = c.make(*state);
        // The checks below read the last tab, so the test stops here if the tab that was made is
        // not the last one.
        ASSERT_EQ(state->tabs().back().id, id) << "appended";
        const auto& made = state->tabs().back();
        EXPECT_EQ(made.route, c.route);
        EXPECT_EQ(made.title, c.title);
        EXPECT_EQ(made.state, c.tabState);
        EXPECT_EQ(made.terminalSessionID.has_value(), c.terminalSessionID);
        EXPECT_EQ(made.sftpSessionID.has_value(), c.sftpSessionID);
        // routeTab and openRouteTab leave the active tab alone, while opening a host and
        // duplicating a tab select the result.
        EXPECT_EQ(state->activeTabID() == id, c.selected);
        EXPECT_EQ(state->tabs().front().route, AppRoute::home);
    }
}

TEST_F(AppStateNavigation, RouteAndHostScreenTabsAreReusedWithoutSelecting) {
    const auto web = host("web", Host::Kind::ssh);
    start({web});
    const auto homeID = state->tabs().front().id;
    // The home tab exists from the start, so asking for its route finds it and makes nothing.
    EXPECT_EQ(state->routeTab(AppRoute::home).id, homeID);

    const auto dashboard = state->routeTab(AppRoute::dashboard);
    const auto sftp = state->openRouteTab(AppRoute::sftp, web);
    EXPECT_EQ(state->routeTab(AppRoute::dashboard).id, dashboard.id);
    EXPECT_EQ(state->openRouteTab(AppRoute::sftp, web).id, sftp.id);
    // Home, the dashboard and the SFTP tab of web: the second request for each of the last two
    // added nothing.
    EXPECT_EQ(state->tabs().size(), 3u);
    // Four requests for other tabs have left home active, and with it the route.
    EXPECT_EQ(state->activeTabID(), homeID);
    EXPECT_EQ(state->route(), AppRoute::home);
    EXPECT_TRUE(sshStarts().empty());
}

TEST_F(AppStateNavigation, OpeningAHostChoosesItsConsoleRouteAndLogsWhatItOpened) {
    const auto sshOnly = host("ssh-only", Host::Kind::ssh);
    const auto rdpOnly = host("rdp-only", Host::Kind::rdp);
    const auto sshFirst = dualHost("ssh-first", Host::Kind::ssh);
    const auto rdpFirst = dualHost("rdp-first", Host::Kind::rdp);
    struct Case {
        // A reference to one of the four hosts above, which outlive the table.
        const Host& subject;
        AppRoute requested;
        bool additional;
        // The expected choice. A host with one kind gets that kind's console whatever is asked
        // for. A host with both gets RDP for the RDP route and a terminal for the terminal, SFTP
        // and port-forward routes; for dashboard or home its primary kind decides, so home on
        // rdp-first gives RDP.
        AppRoute consoleRoute;
        std::string message;
    };
    const std::vector<Case> cases = {
        {sshOnly, AppRoute::terminal, false, AppRoute::terminal, "Opened terminal host"},
        {sshOnly, AppRoute::sftp, false, AppRoute::terminal, "Opened terminal host"},
        {sshOnly, AppRoute::portForward, false, AppRoute::terminal, "Opened terminal host"},
        {sshOnly, AppRoute::rdp, false, AppRoute::terminal, "Opened terminal host"},
        {rdpOnly, AppRoute::terminal, false, AppRoute::rdp, "Opened RDP host"},
        {rdpOnly, AppRoute::sftp, true, AppRoute::rdp, "Opened additional RDP tab"},
        {sshFirst, AppRoute::dashboard, false, AppRoute::terminal, "Opened terminal host"},
        {sshFirst, AppRoute::rdp, true, AppRoute::rdp, "Opened additional RDP tab"},
        {rdpFirst, AppRoute::home, false, AppRoute::rdp, "Opened RDP host"},
        {rdpFirst, AppRoute::terminal, true, AppRoute::terminal, "Opened additional terminal tab"},
        {rdpFirst, AppRoute::sftp, false, AppRoute::terminal, "Opened terminal host"},
        {rdpFirst, AppRoute::portForward, true, AppRoute::terminal, "Opened additional terminal tab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subject.name + " " + std::string(rawValue(c.requested)));
        // Starting afresh also empties the log, which the count of one row below needs.
        start({sshOnly, rdpOnly, sshFirst, rdpFirst});
        if (c.additional) {
            // The last argument asks for the log row; the tests that pass false check that no such
            // row appears.
            state->openAdditionalTab(c.subject, c.requested, true);
        } else {
            state->openHost(c.subject, c.requested, true);
        }
        const auto* opened = activeTab();
        ASSERT_NE(opened, nullptr);
        EXPECT_EQ(opened->route, c.consoleRoute);
        EXPECT_EQ(opened->hostID, c.subject.id);
        std::vector<LogRow> openLogs;
        // Opening a terminal also logs the start of its connection, so those rows are left out to
        // get at the one that reports the opening.
        std::ranges::copy_if(state->logs(), std::back_inserter(openLogs),
                             [](const LogRow& row) { return row.message != "Starting SSH session"; });
        ASSERT_EQ(openLogs.size(), 1u);
        const auto& row = openLogs.front();
        EXPECT_EQ(row.message, c.message);
        EXPECT_EQ(row.source, "App");
        EXPECT_EQ(row.category, LogRow::Category::app);
        EXPECT_EQ(row.level, LogRow::Level::info);
        EXPECT_EQ(row.hostID, c.subject.id);
        EXPECT_EQ(row.hostName, c.subject.name);
        // The builder sets no port, so the 22 is the one a host has by default.
        EXPECT_EQ(row.details, "ops@" + c.subject.address + ":22");
        // The row names the host but no session, even when a terminal tab with a session key was
        // opened.
        EXPECT_EQ(row.sessionID, std::nullopt);
    }
}

TEST_F(AppStateNavigation, OpenHostReusesTheConsoleTabAndAdditionalTabsEachGetTheirOwnSessions) {
    const auto web = host("web", Host::Kind::ssh);
    start({web});
    state->openHost(web, AppRoute::terminal, false);
    // SFTP is not a console route, so for this SSH host the request comes down to the terminal and
    // finds the tab just opened.
    state->openHost(web, AppRoute::sftp, false);
    ASSERT_EQ(state->tabs().size(), 2u);
    // A copy, because the list grows in the loop below.
    const auto first = state->tabs().back();

    // Collects the keys of all the terminal tabs. A key used twice would be stored once and leave
    // the set too small: two keys here and two from each of two rounds make six.
    std::set<UUID> sessionIDs{*first.terminalSessionID, *first.sftpSessionID};
    for (int round = 0; round < 2; ++round) {
        state->openAdditionalTab(web, AppRoute::terminal, false);
        const auto& newest = state->tabs().back();
        EXPECT_EQ(state->activeTabID(), newest.id);
        sessionIDs.insert(*newest.terminalSessionID);
        sessionIDs.insert(*newest.sftpSessionID);
    }
    EXPECT_EQ(state->tabs().size(), 4u);
    EXPECT_EQ(sessionIDs.size(), 6u) << "no tab shares a session key";
    // Two calls of openHost and two additional tabs give four, so reusing a tab asks for the
    // connection as well.
    EXPECT_EQ(sshStarts().size(), 4u) << "every selection asks for the connection";
    EXPECT_FALSE(loggedOtherThanStarts());
}

TEST_F(AppStateNavigation, DuplicatingATerminalTabGivesNewSessionKeysAndAnUnknownTabChangesNothing) {
    const auto web = host("web", Host::Kind::ssh);
    start({web});
    state->openHost(web, AppRoute::terminal, false);
    const auto source = *activeTab();
    // Leaving the terminal first makes it visible that duplicating selects the copy and brings the
    // route back.
    state->navigate(AppRoute::logs);

    state->duplicateTab(source.id);
    const auto copy = state->tabs().back();
    EXPECT_NE(copy.id, source.id);
    EXPECT_EQ(state->activeTabID(), copy.id);
    EXPECT_EQ(state->route(), AppRoute::terminal);
    EXPECT_EQ(copy.title, source.title);
    EXPECT_EQ(copy.state, source.state);
    EXPECT_EQ(copy.hostID, source.hostID);
    // Missing keys would also differ from those of the source, so the comparisons below mean
    // something only once both keys are known to exist.
    ASSERT_TRUE(copy.terminalSessionID && copy.sftpSessionID);
    EXPECT_NE(copy.terminalSessionID, source.terminalSessionID);
    EXPECT_NE(copy.sftpSessionID, source.sftpSessionID);
    // One start comes from opening the source and one from selecting the copy.
    EXPECT_EQ(sshStarts(), (std::vector<UUID>{web.id, web.id}));
    EXPECT_FALSE(loggedOtherThanStarts());

    const auto tabsBefore = state->tabs();
    int announced = 0;
    // Connected after the successful copy, so the counter sees nothing but what the unknown id
    // causes.
    state->changed.connect([&](AppStateField) { ++announced; });
    state->duplicateTab(UUID::random());
    EXPECT_EQ(state->tabs(), tabsBefore);
    EXPECT_EQ(state->activeTabID(), copy.id);
    EXPECT_EQ(announced, 0);
}

TEST_F(AppStateNavigation, SelectingATabSetsWhatItsKindCallsFor) {
    const auto web = host("web", Host::Kind::ssh);
    const auto db = host("db", Host::Kind::ssh);
    start({web, db});
    state->openHost(db, AppRoute::terminal, false);
    const auto dbTerminal = *state->activeTabID();
    // Neither this call nor the next selects its tab, so the terminal of db stays active until
    // selectTab is called.
    const auto webSFTP = state->openRouteTab(AppRoute::sftp, web).id;
    const auto logs = state->routeTab(AppRoute::logs).id;
    // Counts are compared with this starting value, since opening the terminal has already logged
    // a start.
    const auto startsBefore = sshStarts().size();
    const auto routesBefore = test::storedJSON(*store, "app.preferences.hosts.preferredConsoleRoutes");

    // An sftp tab selects its host but neither records its route nor connects.
    state->selectTab(webSFTP);
    EXPECT_EQ(state->route(), AppRoute::sftp);
    EXPECT_EQ(state->selectedHostID(), web.id);
    // The last terminal tab is remembered while tabs of other routes are selected; focusTerminal
    // relies on that.
    EXPECT_EQ(state->lastTerminalTabID(), dbTerminal);
    EXPECT_EQ(sshStarts().size(), startsBefore);
    EXPECT_EQ(test::storedJSON(*store, "app.preferences.hosts.preferredConsoleRoutes"), routesBefore);

    // A route tab leaves the selected host.
    state->selectTab(logs);
    EXPECT_EQ(state->route(), AppRoute::logs);
    EXPECT_EQ(state->selectedHostID(), web.id);

    // An unknown id only becomes the active tab.
    const auto unknown = UUID::random();
    // The id is not checked against the tabs. The active id then names no tab, while the route
    // stays as the previous selection left it.
    state->selectTab(unknown);
    EXPECT_EQ(state->activeTabID(), unknown);
    EXPECT_EQ(state->route(), AppRoute::logs);
    EXPECT_EQ(sshStarts().size(), startsBefore);

    state->selectTab(dbTerminal);
    EXPECT_EQ(state->selectedHostID(), db.id);
    // Selecting the terminal tab again asks for the connection again, although it was opened
    // before.
    EXPECT_EQ(sshStarts().size(), startsBefore + 1);
    EXPECT_EQ(sshStarts().back(), db.id);
}

TEST_F(AppStateNavigation, HostForRouteTakesTheFirstCandidateThatCanOpenTheRoute) {
    const auto sshOnly = host("ssh-only", Host::Kind::ssh);
    const auto desk = host("desk", Host::Kind::rdp);
    const auto db = host("db", Host::Kind::ssh);
    struct Case {
        const char* name;
        std::vector<Host> hosts;
        std::function<void(AppState&)> arrange;
        AppRoute route;
        // The host the caller proposes; it is tried first but passed over if it cannot open the
        // route.
        std::optional<UUID> given;
        std::optional<UUID> expected;
    };
    const auto none = [](AppState&) {};
    // Taken together the rows fix the order: the given host, the host of the active tab, the
    // selected host, then the first suitable one in the catalogue. Each candidate must offer the
    // kind the route needs; logs accept either kind.
    const std::vector<Case> cases = {
        {"rdp passes over a selected SSH host to the first RDP host", {sshOnly, desk},
         [&](AppState& s) { s.setSelectedHostID(sshOnly.id); }, AppRoute::rdp, std::nullopt, desk.id},
        {"logs with nothing chosen take the first host", {desk, sshOnly}, none, AppRoute::logs, std::nullopt, desk.id},
        {"logs without hosts", {}, none, AppRoute::logs, std::nullopt, std::nullopt},
        {"the given host when it can open the route", {sshOnly, db}, none, AppRoute::terminal, db.id, db.id},
        {"a given host that cannot open the route is passed over", {desk, db}, none, AppRoute::terminal, desk.id,
         db.id},
        {"the active tab's host before the selected one", {sshOnly, db},
         [&](AppState& s) {
             // Opening db also selects it, so the next line selects another host to set the active
             // tab's host and the selected host apart.
             s.openHost(db, AppRoute::terminal, false);
             s.setSelectedHostID(sshOnly.id);
         },
         AppRoute::sftp, std::nullopt, db.id},
        {"the selected host before the catalogue order", {sshOnly, db},
         [&](AppState& s) { s.setSelectedHostID(db.id); }, AppRoute::portForward, std::nullopt, db.id},
        {"no host offers the kind", {sshOnly, db}, none, AppRoute::rdp, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.hosts);
        c.arrange(*state);
        const auto found = state->hostForRoute(c.route, c.given);
        // Compares ids and turns a missing host into an empty value, so rows that expect no host
        // need no branch of their own.
        EXPECT_EQ(found ? std::optional(found->id) : std::nullopt, c.expected);
    }
}

TEST_F(AppStateNavigation, FocusTerminalPrefersTheLastTerminalTabThenTheSelectedHostThenAnyTerminalTab) {
    const auto web = host("web", Host::Kind::ssh);
    const auto db = host("db", Host::Kind::ssh);
    const auto desk = host("desk", Host::Kind::rdp);
    struct Case {
        const char* name;
        // Returns the tab expected to be selected, none when a new terminal tab of the selected host is.
        std::function<std::optional<UUID>(AppState&)> arrange;
        // The host that must be selected after the call, which need not be the one selected before
        // it.
        std::optional<UUID> selectedHost;
    };
    const std::vector<Case> cases = {
        {"the last terminal tab, whatever host is selected",
         [&](AppState& s) {
             s.openHost(web, AppRoute::terminal, false);
             const auto id = s.activeTabID();
             // Selecting this tab moves the selection to db, so the test sees that focusing brings
             // back the tab of web and selects web again.
             s.selectTab(s.openRouteTab(AppRoute::sftp, db).id);
             s.navigate(AppRoute::logs);
             return id;
         },
         web.id},
        {"the selected SSH host opens in its terminal",
         [&](AppState& s) {
             s.setSelectedHostID(db.id);
             // This terminal tab without a host would be the next choice, so its presence shows
             // that a selected SSH host goes before it.
             s.routeTab(AppRoute::terminal);
             return std::optional<UUID>();
         },
         db.id},
        {"the first terminal tab without a selected SSH host",
         [&](AppState& s) {
             // An RDP host cannot open a terminal, so the search goes on to the terminal tab
             // without a host, and desk stays selected.
             s.setSelectedHostID(desk.id);
             return std::optional(s.routeTab(AppRoute::terminal).id);
         },
         desk.id},
        {"home without any terminal tab",
         [&](AppState& s) {
             s.navigate(AppRoute::dashboard);
             // The front tab is home, the last resort when there is neither a terminal tab nor a
             // selected SSH host.
             return std::optional(s.tabs().front().id);
         },
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start({web, db, desk});
        const auto expected = c.arrange(*state);
        state->focusTerminal();
        if (expected) {
            EXPECT_EQ(state->activeTabID(), expected);
        } else {
            // The id of a tab that is made during the call cannot be known beforehand, so the new
            // tab is recognised by its host and route.
            ASSERT_NE(activeTab(), nullptr);
            EXPECT_EQ(activeTab()->hostID, c.selectedHost);
            EXPECT_EQ(activeTab()->route, AppRoute::terminal);
        }
        EXPECT_EQ(state->route(), activeTab()->route);
        EXPECT_EQ(state->selectedHostID(), c.selectedHost);
    }
}

TEST_F(AppStateNavigation, NewConsoleFormOpensForANewOrAnExistingHost) {
    const auto web = host("web", Host::Kind::ssh);
    start({web});
    state->editHostInNewConsole(web.id, AppRoute::rdp);
    EXPECT_EQ(state->editingHostID(), web.id);
    EXPECT_EQ(state->viewFlags().editingHostPreferredRoute, AppRoute::rdp);
    EXPECT_TRUE(state->viewFlags().isNewConsoleOpen);

    // Closing also clears the host and the preferred route, so the next opening does not take them
    // over.
    state->showNewConsole(false);
    EXPECT_EQ(state->editingHostID(), std::nullopt);
    EXPECT_EQ(state->viewFlags().editingHostPreferredRoute, std::nullopt);
    EXPECT_FALSE(state->viewFlags().isNewConsoleOpen);

    state->editHostInNewConsole(web.id, std::nullopt);
    // The form is still open for web here. Opening it for a new host has to drop the edited host
    // and yet stay open.
    state->openNewConsole();
    EXPECT_EQ(state->editingHostID(), std::nullopt);
    EXPECT_TRUE(state->viewFlags().isNewConsoleOpen);
}

TEST_F(AppStateNavigation, MultiExecOnAFolderTakesItsSSHHostsOnly) {
    const auto web = host("web", Host::Kind::ssh);
    const auto db = host("db", Host::Kind::ssh);
    const auto desk = host("desk", Host::Kind::rdp);
    const auto other = host("other", Host::Kind::ssh);
    start({web, db, desk, other});
    const auto servers = state->createHostFolder("Servers");
    const auto desktops = state->createHostFolder("Desktops");
    // The folder values were copied before the hosts were moved, so the state must find the
    // members from its own data and not from the value handed to it.
    state->moveHostsToFolder({web.id, db.id}, servers.id);
    state->moveHostsToFolder({desk.id}, desktops.id);

    // Run first, while the route is still home, to show that a folder without SSH hosts neither
    // changes the route nor leaves hosts waiting.
    state->runMultiExecOnFolder(desktops);
    EXPECT_EQ(state->route(), AppRoute::home);
    EXPECT_TRUE(state->pendingMultiExecHostIDs().empty());

    state->runMultiExecOnFolder(servers);
    // The SSH host outside the folders is left out. The result is a set, so the order in which the
    // hosts were moved does not matter.
    EXPECT_EQ(state->pendingMultiExecHostIDs(), (std::set<UUID>{web.id, db.id}));
    EXPECT_EQ(state->route(), AppRoute::multiExec);
    ASSERT_NE(activeTab(), nullptr);
    EXPECT_EQ(activeTab()->hostID, std::nullopt);
}

TEST_F(AppStateNavigation, CommandHistoryOpensOnlyOverATerminalTab) {
    struct Case {
        const char* name;
        std::vector<Host> hosts;
        bool open;
    };
    const std::vector<Case> cases = {
        {"an SSH host to open", {host("web", Host::Kind::ssh)}, true},
        {"no terminal to show", {host("desk", Host::Kind::rdp)}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.hosts);
        state->updateViewFlags([](AppStateViewFlags& flags) { flags.isHistoryPanelOpen = !flags.isHistoryPanelOpen; });
        state->showCommandHistory();
        // The route becomes the terminal in both cases, even when there is no tab to show; the
        // panel is what differs.
        EXPECT_EQ(state->route(), AppRoute::terminal);
        EXPECT_EQ(state->viewFlags().isHistoryPanelOpen, c.open);
    }
}

// A state that makes real (unconnected) terminal sessions, whose reported states drive the tab states.
class AppStateTabSessions : public ::testing::Test {
protected:
    void start(const std::vector<Host>& hosts) {
        AppStateDependencies dependencies;
        runtime.provide(dependencies);
        // Set after the runtime has filled in its parts, so this store is the one the state reads.
        dependencies.preferencesDefaults = storeWith(hosts);
        state = AppState::make(std::move(dependencies), false);
    }

    // Returns the session of the tab just opened. It can be null, so callers assert on it before
    // use.
    std::shared_ptr<TerminalSessionViewModel> openTerminal(const Host& subject) {
        state->openHost(subject, AppRoute::terminal, false);
        return state->activeTerminalSessionModel();
    }

    // Declared before the state, so that it is still there when the fixture lets go of the state.
    test::TerminalSessionRuntime runtime;
    std::shared_ptr<AppState> state;
};

TEST_F(AppStateTabSessions, TabStatesFollowTheHostsConnectionStates) {
    using Case = SSHConnectionState::Case;
    using State = SessionTab::State;
    const auto web = host("web", Host::Kind::ssh);
    const auto desk = host("desk", Host::Kind::rdp);
    start({web, desk});
    const auto session = openTerminal(web);
    ASSERT_TRUE(session);

    // Every step from connecting to opening the shell shows as connecting. Idle, disconnected and
    // failed all show as disconnected, so a tab does not tell a failure from a closed connection.
    const std::vector<std::pair<SSHConnectionState, State>> ssh = {
        {Case::idle, State::disconnected},
        {Case::connecting, State::connecting},
        {Case::socketConnected, State::connecting},
        {Case::handshaking, State::connecting},
        {Case::verifyingHost, State::connecting},
        {Case::authenticating, State::connecting},
        {Case::openingShell, State::connecting},
        {Case::connected, State::connected},
        {Case::disconnected, State::disconnected},
        {SSHConnectionState::failed(SSHError::timeout()), State::disconnected},
    };
    for (const auto& [connection, expected] : ssh) {
        SCOPED_TRACE(toString(connection.stateCase()));
        // One session runs through all the states in turn. Setting its state is enough to change
        // the host's, and no server is involved.
        session->setConnectionState(connection);
        // The three SSH routes share the one connection state of the host, so they have to agree.
        for (const auto route : {AppRoute::terminal, AppRoute::sftp, AppRoute::portForward}) {
            EXPECT_EQ(state->tabState(web.id, route), expected);
        }
        EXPECT_EQ(state->sshTabState(web.id), expected);
    }
    EXPECT_EQ(state->sshTabState(desk.id), State::disconnected) << "a host without an SSH state";
    // The last state set was a failure, yet the dashboard counts as connected, because it does not
    // depend on a connection.
    EXPECT_EQ(state->tabState(web.id, AppRoute::dashboard), State::connected);

    using Status = RDPConnectionStatus;
    // Reconnecting counts as connecting; the failure statuses count as disconnected, as they do
    // for SSH.
    const std::vector<std::pair<Status, State>> rdp = {
        {Status::connected, State::connected},         {Status::connecting, State::connecting},
        {Status::reconnecting, State::connecting},     {Status::disconnected, State::disconnected},
        {Status::authenticationFailed, State::disconnected}, {Status::hostUnreachable, State::disconnected},
        {Status::timeout, State::disconnected},        {Status::unavailable, State::disconnected},
        {Status::sessionExpired, State::disconnected}, {Status::connectionLost, State::disconnected},
    };
    for (const auto& [status, expected] : rdp) {
        SCOPED_TRACE(std::string(rawValue(status)));
        // The event is handed straight to the state, so the statuses can be gone through without a
        // desktop connection.
        state->handleRDPTransportEvent(RDPTransportEvent{desk.id, status, "", std::nullopt});
        EXPECT_EQ(state->tabState(desk.id, AppRoute::rdp), expected);
    }
    EXPECT_EQ(state->tabState(web.id, AppRoute::rdp), State::disconnected) << "a host without a snapshot";
}

TEST_F(AppStateTabSessions, RefreshRetitlesTheHostsTabsAndReStatesOnlyItsConsoleTabs) {
    const auto web = host("web", Host::Kind::ssh);
    const auto desk = dualHost("desk", Host::Kind::rdp);
    start({web, desk});
    const auto session = openTerminal(web);
    ASSERT_TRUE(session);
    const auto terminalID = *state->activeTabID();
    // Made before the session connects, so its state is disconnected; that is what lets the test
    // see later that the refresh leaves it alone.
    const auto sftpID = state->openRouteTab(AppRoute::sftp, web).id;
    state->openHost(desk, AppRoute::rdp, false);
    const auto rdpID = *state->activeTabID();
    session->setConnectionState(SSHConnectionState::Case::connected);

    // A changed copy. The host inside the state keeps its old name, so the new titles can come
    // only from the value passed to the refresh.
    auto renamed = web;
    renamed.name = "web-2";
    int navigationChanges = 0;
    // The comparison adds 1 for a navigation change and 0 for any other field.
    state->changed.connect([&](AppStateField field) { navigationChanges += field == AppStateField::navigation; });
    state->refreshSessionTabs(renamed);
    // Returns a copy, and an empty tab for an unknown id, so a tab that went missing fails the
    // title check instead of crashing the test.
    const auto find = [&](const UUID& id) {
        for (const auto& tab : state->tabs()) {
            if (tab.id == id) return tab;
        }
        return SessionTab{};
    };
    EXPECT_EQ(find(terminalID).title, "web-2");
    EXPECT_EQ(find(terminalID).state, SessionTab::State::connected);
    EXPECT_EQ(find(sftpID).title, "web-2 SFTP");
    EXPECT_EQ(find(sftpID).state, SessionTab::State::disconnected) << "an sftp tab keeps its state";
    EXPECT_EQ(find(rdpID).title, "desk RDP");
    // Two tabs were given new titles, but the change is announced once for both.
    EXPECT_EQ(navigationChanges, 1);

    // An RDP host's snapshot takes the edited names.
    auto movedDesk = desk;
    movedDesk.name = "desk-2";
    movedDesk.address = "10.8.0.99";
    // The second announcement counted below depends on this host being selected, so the test stops
    // here if it is not.
    ASSERT_EQ(state->selectedHostID(), desk.id);
    navigationChanges = 0;
    state->refreshSessionTabs(movedDesk);
    // The suffix of the route is built anew from the new name, as it was for the SFTP tab.
    EXPECT_EQ(find(rdpID).title, "desk-2 RDP");
    EXPECT_EQ(state->rdpSessionSnapshotsByHostID().at(desk.id).hostname, "desk-2");
    EXPECT_EQ(state->rdpSessionSnapshotsByHostID().at(desk.id).ipAddress, "10.8.0.99");
    EXPECT_EQ(navigationChanges, 2) << "the tabs, then the selected host written again";
}

TEST_F(AppStateTabSessions, SnippetTargetIsTheSessionOfAHostsTerminalTab) {
    const auto web = host("web", Host::Kind::ssh);
    const auto desk = host("desk", Host::Kind::rdp);
    start({web, desk});
    state->openHost(web, AppRoute::terminal, false);
    const auto terminal = state->tabs().back();
    const auto target = state->terminalSessionTarget(terminal.id);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->first, web);
    // The map is searched with the tab's terminal session id and not with the tab's own id.
    EXPECT_EQ(target->second, state->terminalSessionsByTabID().at(*terminal.terminalSessionID));

    state->openHost(desk, AppRoute::rdp, false);
    const auto rdpID = *state->activeTabID();
    // None of these has a terminal session of its own. The SFTP tab is the telling one: its host
    // does have a session, but that belongs to the terminal tab.
    const std::vector<std::pair<const char*, UUID>> without = {
        {"unknown tab", UUID::random()},
        {"route tab", state->routeTab(AppRoute::snippets).id},
        {"sftp tab", state->openRouteTab(AppRoute::sftp, web).id},
        {"rdp tab", rdpID},
    };
    for (const auto& [name, id] : without) {
        EXPECT_EQ(state->terminalSessionTarget(id), std::nullopt) << name;
    }
}

}  // namespace app_state_navigation_test
}  // namespace kestrix
