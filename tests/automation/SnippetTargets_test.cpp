#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AutomationTestSupport.hpp"
#include "automation/SnippetDispatch.hpp"
#include "session/TerminalSessionViewModel.hpp"

namespace kestrix {
namespace snippet_targets_test {

using test::uuid;

const UUID web = uuid("A1000000-0000-4000-8000-000000000001");
const UUID db = uuid("A1000000-0000-4000-8000-000000000002");
const UUID desk = uuid("A1000000-0000-4000-8000-000000000003");

struct TargetsFixture : test::SavedHostsState {
    TargetsFixture()
        : SavedHostsState(nlohmann::json::array({test::sshHostJSON(web, "web-1", "127.0.0.1", 1, "deploy", {"LINUX", "DOCKER"}),
                                                 test::sshHostJSON(db, "db-1", "127.0.0.1", 1, "admin"),
                                                 test::hostJSON(desk, "win-desk", "rdp")})) {}

    Snippet snippet(std::vector<Snippet::HostKind> kinds = {}) {
        Snippet snippet;
        snippet.id = UUID::random();
        snippet.title = "Disk";
        snippet.command = "df -h";
        snippet.supportedHostKinds = std::move(kinds);
        return snippet;
    }

    SnippetDispatchResult dispatch(const Snippet& snippet, const UUID& tabID, bool execute) {
        return test::runToEnd(runtime, *state, dispatchSnippet(state, snippet, tabID, execute)).value();
    }

};

TEST(SnippetTargets, OneTargetPerTerminalTabOfAnSSHHostNumberedPerHost) {
    TargetsFixture fixture;
    auto& state = *fixture.state;
    EXPECT_TRUE(snippetExecutionTargets(state).empty());
    EXPECT_FALSE(defaultSnippetExecutionTarget(state));

    state.openHost(fixture.host(web), AppRoute::terminal, false);
    state.openHost(fixture.host(db), AppRoute::terminal, false);
    state.openAdditionalTab(fixture.host(web), AppRoute::terminal, false);
    state.selectTab(state.openRouteTab(AppRoute::sftp, fixture.host(web)).id);
    state.openHost(fixture.host(desk), AppRoute::rdp, false);

    const auto targets = snippetExecutionTargets(state);
    ASSERT_EQ(targets.size(), 3u);
    EXPECT_EQ(targets[0].title, "web-1 · sesiunea 1");
    EXPECT_EQ(targets[0].detail, "deploy@127.0.0.1:1 · LINUX · DOCKER");
    EXPECT_EQ(targets[1].title, "db-1");
    EXPECT_EQ(targets[1].detail, "admin@127.0.0.1:1 · LINUX");
    EXPECT_EQ(targets[2].title, "web-1 · sesiunea 2");
    EXPECT_EQ(targets[2].hostID, web);
    // The session's number is said in the language the targets are listed in.
    for (const auto& [language, title] : {std::pair{AppLanguage::english, "web-1 · session 2"},
                                          std::pair{AppLanguage::german, "web-1 · Sitzung 2"}}) {
        state.setAppLanguage(language);
        EXPECT_EQ(snippetExecutionTargets(state)[2].title, title);
    }
    state.setAppLanguage(AppLanguage::romanian);
    for (const auto& target : targets) {
        const auto tab = std::find_if(state.tabs().begin(), state.tabs().end(), [&](const SessionTab& t) { return t.id == target.id; });
        ASSERT_NE(tab, state.tabs().end());
        EXPECT_EQ(tab->route, AppRoute::terminal);
        EXPECT_EQ(tab->hostID, target.hostID);
    }
}

TEST(SnippetTargets, TheDefaultIsTheLastTerminalTabThenTheSelectedHostThenTheFirst) {
    TargetsFixture fixture;
    auto& state = *fixture.state;
    // Tabs made without being selected: no last terminal tab yet.
    const auto webTab = state.openRouteTab(AppRoute::terminal, fixture.host(web)).id;
    const auto dbTab = state.openRouteTab(AppRoute::terminal, fixture.host(db)).id;
    ASSERT_FALSE(state.lastTerminalTabID());
    EXPECT_EQ(defaultSnippetExecutionTarget(state)->id, webTab);
    state.setSelectedHostID(db);
    EXPECT_EQ(defaultSnippetExecutionTarget(state)->id, dbTab);
    state.setSelectedHostID(desk);
    EXPECT_EQ(defaultSnippetExecutionTarget(state)->id, webTab);

    // The last terminal tab wins over the selected host.
    state.selectTab(webTab);
    state.selectTab(state.openRouteTab(AppRoute::sftp, fixture.host(db)).id);
    ASSERT_EQ(state.lastTerminalTabID(), webTab);
    state.setSelectedHostID(db);
    EXPECT_EQ(defaultSnippetExecutionTarget(state)->id, webTab);
}

TEST(SnippetTargets, TogglingAFavouriteSavesTheListAndAnUnknownIDWritesNothing) {
    TargetsFixture fixture;
    auto& state = *fixture.state;
    auto snippet = fixture.snippet();
    snippet.updatedAt = Date{5};
    state.updateSnippets([&](std::vector<Snippet>& list) { list = {snippet}; });
    toggleSnippetFavorite(state, UUID::random());
    EXPECT_FALSE(fixture.store->data("app.preferences.snippets.saved"));
    toggleSnippetFavorite(state, snippet.id);
    ASSERT_EQ(state.snippets().size(), 1u);
    EXPECT_TRUE(state.snippets()[0].isFavorite);
    EXPECT_GT(state.snippets()[0].updatedAt.secondsSinceReferenceDate, 5);
    const auto stored = test::storedJSON(*fixture.store, "app.preferences.snippets.saved");
    ASSERT_TRUE(stored.is_array());
    EXPECT_EQ(stored[0]["isFavorite"], true);
    toggleSnippetFavorite(state, snippet.id);
    EXPECT_FALSE(state.snippets()[0].isFavorite);
    EXPECT_EQ(test::storedJSON(*fixture.store, "app.preferences.snippets.saved")[0]["isFavorite"], false);
}

TEST(SnippetTargets, DispatchRefusesAGoneTabMissingCapabilitiesAndASessionThatCannotConnect) {
    TargetsFixture fixture;
    auto& state = *fixture.state;
    state.openHost(fixture.host(db), AppRoute::terminal, false);
    state.selectTab(state.openRouteTab(AppRoute::sftp, fixture.host(web)).id);
    const auto dbTab = snippetExecutionTargets(state).at(0).id;
    const auto sftpTab = state.tabs().back().id;
    ASSERT_EQ(state.tabs().back().route, AppRoute::sftp);

    struct Row {
        std::string name;
        std::vector<Snippet::HostKind> kinds;
        UUID tab;
        SnippetDispatchResult result;
        std::string log;
        std::string details;
    };
    const std::vector<Row> rows = {
        {"unknown tab", {}, UUID::random(),
         {false, "Sesiunea selectată nu mai este disponibilă. Alege alt server din toolbar."}, "Snippet dispatch blocked",
         "Tab target unavailable for Disk."},
        {"a tab of another route", {}, sftpTab,
         {false, "Sesiunea selectată nu mai este disponibilă. Alege alt server din toolbar."}, "Snippet dispatch blocked",
         "Tab target unavailable for Disk."},
        {"missing kinds in the snippet's order", {Snippet::HostKind::kubernetes, Snippet::HostKind::linux, Snippet::HostKind::docker},
         dbTab, {false, "Serverul db-1 nu suportă acest snippet. Lipsesc: K8S, DOCKER."}, "Snippet requirements not met",
         "Disk requires: K8S, DOCKER"},
        // Nothing listens on port 1: the connection fails and the wait ends at once.
        {"no connection", {Snippet::HostKind::linux}, dbTab, {false, "Sesiunea db-1 nu este pregătită pentru execuție."},
         "Snippet dispatch timed out", "Disk"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto logCount = test::logRowsOf(state, "Snippets").size();
        EXPECT_EQ(fixture.dispatch(fixture.snippet(row.kinds), row.tab, true), row.result);
        const auto rowsAfter = test::logRowsOf(state, "Snippets");
        ASSERT_EQ(rowsAfter.size(), logCount + 1);
        EXPECT_EQ(rowsAfter.back().message, row.log);
        EXPECT_EQ(rowsAfter.back().level, LogRow::Level::warn);
        EXPECT_EQ(rowsAfter.back().category, LogRow::Category::snippets);
        EXPECT_EQ(rowsAfter.back().details, row.details);
    }
    const auto session = state.terminalSessionsByTabID().begin()->second;
    EXPECT_EQ(session->totalCommandsStarted(), 0);
}

TEST(SnippetTargets, ATabWhoseHostWasDeletedIsNoTarget) {
    TargetsFixture fixture;
    auto& state = *fixture.state;
    state.openHost(fixture.host(db), AppRoute::terminal, false);
    state.openHost(fixture.host(web), AppRoute::terminal, false);
    ASSERT_EQ(snippetExecutionTargets(state).size(), 2u);
    const auto webTab = snippetExecutionTargets(state)[1].id;
    state.deleteHost(fixture.host(web));
    const auto targets = snippetExecutionTargets(state);
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].hostID, db);
    EXPECT_FALSE(fixture.dispatch(fixture.snippet(), webTab, false).delivered);
}

}  // namespace snippet_targets_test
}  // namespace kestrix
