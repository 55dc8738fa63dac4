#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/JSONCoding.hpp"
#include "state/AppState.hpp"
#include "AppStateTestSupport.hpp"

namespace kestrix {
namespace {

Host host(const std::string& name, Host::Kind kind) {
    Host host;
    host.id = UUID::random();
    host.name = name;
    host.address = "10.8.0." + std::to_string(name.size());
    host.user = "ops";
    host.kind = kind;
    return host;
}

class AppStateNavigation : public ::testing::Test {
protected:
    void start(const std::vector<Host>& hosts) {
        store = std::make_shared<InMemoryPreferencesStore>();
        store->setValue("app.preferences.hosts.saved",
                        test::jsonBytes(arrayToJSON(hosts, DateCoding::secondsSinceReferenceDate)));
        AppStateHooks hooks;
        hooks.startTabConnection = [this](AppState&, const SessionTab& tab) { connected.push_back(tab.id); };
        state = test::makeState(store, hooks);
    }

    const SessionTab* activeTab() const {
        for (const auto& tab : state->tabs()) {
            if (tab.id == state->activeTabID()) return &tab;
        }
        return nullptr;
    }

    std::shared_ptr<InMemoryPreferencesStore> store;
    std::shared_ptr<AppState> state;
    std::vector<UUID> connected;
};

TEST_F(AppStateNavigation, TerminalForAnRDPOnlyHostOpensTheFirstSSHHostInstead) {
    const auto desk = host("desk", Host::Kind::rdp);
    const auto web = host("web", Host::Kind::ssh);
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
    EXPECT_EQ(connected, std::vector<UUID>{tab->id});
    EXPECT_TRUE(state->logs().empty());
    EXPECT_EQ(test::storedJSON(*store, "app.preferences.hosts.preferredConsoleRoutes"),
              nlohmann::json({{web.id.uuidString(), "terminal"}}));

    // Opening it again reuses its tab.
    state->navigate(AppRoute::dashboard);
    state->navigate(AppRoute::terminal, web.id);
    EXPECT_EQ(state->tabs().size(), 3u);
    EXPECT_EQ(activeTab()->hostID, web.id);
}

TEST_F(AppStateNavigation, RoutesWithoutAnEligibleHostFallBackToTheirScreens) {
    const auto desk = host("desk", Host::Kind::rdp);
    start({desk});

    state->navigate(AppRoute::terminal, desk.id);
    EXPECT_EQ(state->route(), AppRoute::terminal);
    EXPECT_EQ(state->activeTabID(), std::nullopt);

    state->navigate(AppRoute::sftp);
    const auto* sftp = activeTab();
    ASSERT_NE(sftp, nullptr);
    EXPECT_EQ(sftp->route, AppRoute::sftp);
    EXPECT_EQ(sftp->hostID, std::nullopt);
    EXPECT_EQ(sftp->title, "SFTP");
    const auto sftpID = sftp->id;
    state->navigate(AppRoute::home);
    state->navigate(AppRoute::sftp);
    EXPECT_EQ(state->activeTabID(), sftpID);

    state->navigate(AppRoute::rdp);
    const auto* rdp = activeTab();
    ASSERT_NE(rdp, nullptr);
    EXPECT_EQ(rdp->hostID, desk.id);
    EXPECT_EQ(rdp->title, "desk RDP");
    EXPECT_EQ(state->route(), AppRoute::rdp);
    EXPECT_TRUE(connected.size() == 1 && connected[0] == rdp->id);
    EXPECT_EQ(state->tabs().size(), 3u);  // Home, SFTP, the RDP tab; no terminal tab was made
}

TEST_F(AppStateNavigation, ScreenRoutesIgnoreTheHostAndHomeReturnsToTheHomeTab) {
    const auto web = host("web", Host::Kind::ssh);
    start({web});
    const auto homeID = state->tabs().front().id;

    state->navigate(AppRoute::dashboard, web.id);
    const auto* dashboard = activeTab();
    ASSERT_NE(dashboard, nullptr);
    EXPECT_EQ(dashboard->route, AppRoute::dashboard);
    EXPECT_EQ(dashboard->hostID, std::nullopt);
    EXPECT_EQ(dashboard->title, "Dashboard");
    EXPECT_EQ(state->selectedHostID(), std::nullopt);
    EXPECT_TRUE(connected.empty());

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
    const auto webTab = *state->activeTabID();
    state->navigate(AppRoute::terminal, db.id);
    const auto dbTab = *state->activeTabID();

    // The active tab already shows the route: kept, though the web tab comes first.
    state->setRoute(AppRoute::terminal);
    EXPECT_EQ(state->activeTabID(), dbTab);

    state->navigate(AppRoute::logs);
    state->setSelectedHostID(web.id);
    state->setRoute(AppRoute::terminal);
    EXPECT_EQ(state->activeTabID(), webTab);

    // A selected host without a terminal tab leaves no active tab, even with other terminal tabs open.
    state->navigate(AppRoute::logs);
    state->setSelectedHostID(cache.id);
    state->setRoute(AppRoute::terminal);
    EXPECT_EQ(state->activeTabID(), std::nullopt);
}

TEST_F(AppStateNavigation, SelectionLookUpsFindOnlyExistingHosts) {
    const auto web = host("web", Host::Kind::ssh);
    start({web});
    state->setSelectedHostID(web.id);
    state->setEditingHostID(UUID::random());
    EXPECT_EQ(state->selectedHost(), web);
    EXPECT_EQ(state->editingHost(), std::nullopt);
    state->setSelectedHostID(UUID::random());
    EXPECT_EQ(state->selectedHost(), std::nullopt);
}

}  // namespace
}  // namespace kestrix
