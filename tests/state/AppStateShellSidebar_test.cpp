#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/PreferencesStore.hpp"
#include "state/AppState.hpp"
#include "AppStateTestSupport.hpp"

namespace kestrix {
namespace {

std::shared_ptr<AppState> stateWith(const std::vector<Host>& hosts) {
    auto store = std::make_shared<InMemoryPreferencesStore>();
    store->setValue("app.preferences.hosts.saved",
                    test::jsonBytes(arrayToJSON(hosts, DateCoding::secondsSinceReferenceDate)));
    return test::makeState(store);
}

// A folder's multi-exec from the sidebar starts with the folder's SSH hosts the search left on view.
TEST(AppStateShellSidebar, FolderMultiExecTakesOnlyTheListedSSHHostsOfTheFolder) {
    const auto web = test::savedHost("web", "web.example");
    const auto db = test::savedHost("db", "db.example");
    const auto desk = test::savedHost("desk", "desk.example", "root", 3389, Host::Kind::rdp);
    const auto outside = test::savedHost("outside", "outside.example");
    const auto state = stateWith({web, db, desk, outside});
    const auto servers = state->createHostFolder("Servers");
    state->moveHostsToFolder({web.id, db.id, desk.id}, servers.id);

    struct Case {
        const char* name;
        std::set<UUID> shown;
        std::set<UUID> expected;
    };
    const std::vector<Case> cases = {
        {"search left one host", {web.id}, {web.id}},
        {"an RDP host and a host of no folder are not taken", {db.id, desk.id, outside.id}, {db.id}},
        {"everything shown", {web.id, db.id, desk.id}, {web.id, db.id}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state->navigate(AppRoute::home);
        state->runMultiExecOnFolderHosts(servers, c.shown);
        EXPECT_EQ(state->pendingMultiExecHostIDs(), c.expected);
        EXPECT_EQ(state->route(), AppRoute::multiExec);
    }
}

TEST(AppStateShellSidebar, FolderMultiExecWithNoListedSSHHostChangesNothing) {
    const auto web = test::savedHost("web", "web.example");
    const auto desk = test::savedHost("desk", "desk.example", "root", 3389, Host::Kind::rdp);
    const auto state = stateWith({web, desk});
    const auto servers = state->createHostFolder("Servers");
    state->moveHostsToFolder({web.id, desk.id}, servers.id);

    state->runMultiExecOnFolderHosts(servers, {desk.id});
    EXPECT_EQ(state->route(), AppRoute::home);
    EXPECT_TRUE(state->pendingMultiExecHostIDs().empty());
}

}  // namespace
}  // namespace kestrix
