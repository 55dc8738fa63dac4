/*
 * Exercises the command palette's contents and its model without any widgets. Hosts are written as
 * JSON into an in-memory preferences store, an AppState is built on that store, and the item
 * functions and CommandPaletteModel read from the state. Running an item changes the state's
 * route, selected host or view flags, and the tests look there for the outcome. Since a run item
 * also closes the palette, tests that run several on one state set the open flag again where
 * closing is checked.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/JSONCoding.hpp"
#include "platform/PreferencesStore.hpp"
#include "state/AppState.hpp"
#include "ui/shell/CommandPaletteItems.hpp"

namespace kestrix {
namespace {

// The expected Romanian, English and German texts come from the shipped tables, so changing a
// translation there can break the queries and titles below.
const std::filesystem::path shippedTables =
    std::filesystem::path(KESTRIX_TEST_DATA_DIR) / "../../../share/kestrix/localization";

// The port is left at the Host default, which the expected hints show to be 22. Without a list of
// kinds the hint names just the host's own kind; with one it names them in list order, as in
// SSH/RDP.
Host paletteHost(const std::string& name, const std::string& user, const std::string& address, Host::Kind kind,
                 std::optional<std::vector<Host::Kind>> kinds = std::nullopt) {
    Host host;
    host.id = UUID::random();
    host.name = name;
    host.user = user;
    host.address = address;
    host.kind = kind;
    host.supportedKinds = std::move(kinds);
    return host;
}

// Builds a state that has loaded the given hosts and has its palette open. Opening it here is what
// lets a later check for a closed palette prove that something closed it.
std::shared_ptr<AppState> paletteState(const std::vector<Host>& hosts) {
    auto store = std::make_shared<InMemoryPreferencesStore>();
    // The hosts go into the store before the state is made, so they arrive as saved preferences
    // and keep the order of the vector.
    const auto saved = arrayToJSON(hosts, DateCoding::secondsSinceReferenceDate).dump();
    store->setValue("app.preferences.hosts.saved", std::vector<std::uint8_t>(saved.begin(), saved.end()));
    AppStateDependencies dependencies;
    dependencies.preferencesDefaults = store;
    dependencies.localizationTablesFolder = shippedTables;
    auto state = AppState::make(std::move(dependencies), false);
    state->updateViewFlags([](AppStateViewFlags& flags) { flags.isCommandPaletteOpen = true; });
    return state;
}

// Keeps the order of the items, so comparing the result checks the sequence as well as the
// membership.
std::vector<std::string> ids(const std::vector<CommandPaletteItem>& items) {
    std::vector<std::string> result;
    for (const auto& item : items) result.push_back(item.id);
    return result;
}

// Listed in display order. The blank queries append this list after the hosts, and the action test
// compares it with the full list of entries.
const std::vector<std::string> allActionIDs{"action-new-console", "action-multiexec", "action-split", "action-dashboard",
                                            "action-history",     "action-recordings", "action-macros", "action-settings"};

// GoogleTest creates a new fixture object for each test, so a route, flag or language set in one
// test does not reach the next.
class CommandPaletteItems : public ::testing::Test {
protected:
    // Six hosts the palette shows and a seventh it never does.
    void SetUp() override {
        hosts = {
            paletteHost("web-01", "deploy", "10.0.0.1", Host::Kind::ssh),
            paletteHost("Brașov Ștefan", "root", "bv.example.ro", Host::Kind::ssh),
            paletteHost("win-desk", "admin", "10.0.0.3", Host::Kind::rdp),
            paletteHost("both-ssh", "ops", "10.0.0.4", Host::Kind::ssh, std::vector{Host::Kind::ssh, Host::Kind::rdp}),
            paletteHost("both-rdp", "ops", "10.0.0.4", Host::Kind::rdp, std::vector{Host::Kind::rdp, Host::Kind::ssh}),
            paletteHost("db-primary", "postgres", "db.internal", Host::Kind::ssh),
            paletteHost("seventh-host", "late", "10.0.0.7", Host::Kind::ssh),
        };
        // Same user and address as the host before it: the port tells them apart.
        hosts[4].port = 2204;
        // Comes after the port change because the hosts are serialised here; a later edit of the
        // vector would not reach the state.
        state = paletteState(hosts);
    }

    // Takes a position in the stored list. For 0 to 5 that is also the row's position in an
    // unfiltered palette.
    std::string hostID(std::size_t index) const { return "host-" + hosts[index].id.uuidString(); }

    std::vector<Host> hosts;
    std::shared_ptr<AppState> state;
};

TEST_F(CommandPaletteItems, HostEntriesAreTheFirstSixInStoredOrderWithRouteIconAndAccountHint) {
    // A host offering both kinds whose remembered console is RDP connects there.
    state->rememberPreferredConsoleRoute(AppRoute::rdp, hosts[3].id);

    struct Expected {
        std::string icon;
        std::string hint;
        std::optional<std::string> keyHint;
    };
    // The icon follows the route the host will open in, while the hint keeps the stored order of
    // kinds. So both-ssh, with RDP remembered, has the screen icon next to SSH/RDP. The return
    // sign belongs to the first entry alone.
    const std::vector<Expected> expected{
        {"⌨", "deploy@10.0.0.1:22 · SSH", "↵"},
        {"⌨", "root@bv.example.ro:22 · SSH", std::nullopt},
        {"🖥", "admin@10.0.0.3:22 · RDP", std::nullopt},
        {"🖥", "ops@10.0.0.4:22 · SSH/RDP", std::nullopt},
        {"🖥", "ops@10.0.0.4:2204 · RDP/SSH", std::nullopt},
        {"⌨", "postgres@db.internal:22 · SSH", std::nullopt},
    };
    const auto items = commandPaletteHostItems(*state);
    // Has to stop the test on a mismatch, because the loop uses the item index to read the
    // expected list.
    ASSERT_EQ(items.size(), expected.size());
    for (std::size_t index = 0; index < items.size(); ++index) {
        SCOPED_TRACE(hosts[index].name);
        EXPECT_EQ(items[index].id, hostID(index));
        EXPECT_EQ(items[index].title, hosts[index].name);
        EXPECT_EQ(items[index].icon, expected[index].icon);
        EXPECT_EQ(items[index].hint, expected[index].hint);
        EXPECT_EQ(items[index].keyHint, expected[index].keyHint);
    }
}

TEST_F(CommandPaletteItems, HostEntryOpensTheHostInItsConsoleRouteAndClosesThePalette) {
    struct Case {
        std::size_t host;
        AppRoute route;
    };
    for (const auto& c : std::vector<Case>{{0, AppRoute::terminal}, {2, AppRoute::rdp}, {4, AppRoute::rdp}}) {
        SCOPED_TRACE(hosts[c.host].name);
        // The action of the previous case closed the palette. Without reopening it, the last check
        // of the loop would pass even if this action left the flag alone.
        state->updateViewFlags([](AppStateViewFlags& flags) { flags.isCommandPaletteOpen = true; });
        // The items are built anew from the current state, and the host number serves as the index
        // because the six shown hosts keep their stored order.
        commandPaletteHostItems(*state)[c.host].action();
        EXPECT_EQ(state->route(), c.route);
        EXPECT_EQ(state->selectedHostID(), hosts[c.host].id);
        EXPECT_FALSE(state->viewFlags().isCommandPaletteOpen);
    }
}

// Blanks are trimmed at both ends, no-break spaces included, but those inside the query count: two
// spaces in "split  view" match nothing. Case folding has to cover Romanian letters, so ȘTEFAN
// finds Ștefan. Ids, icons and key hints take no part in the search.
TEST_F(CommandPaletteItems, QueriesAreTrimmedCaseBlindAndSearchTitlesThenHints) {
    struct Case {
        const char* name;
        std::string query;
        std::vector<std::string> expected;  // host positions as "host-N", then action ids
    };
    // The query rdp/ssh finds host 4 and not host 3, whose hint lists the same kinds as SSH/RDP.
    // The matching is thus on the hint as displayed, not on a set of kinds.
    const std::vector<Case> cases{
        {"empty query keeps everything", "", {"host-0", "host-1", "host-2", "host-3", "host-4", "host-5"}},
        {"blank query keeps everything", " \t\n ", {"host-0", "host-1", "host-2", "host-3", "host-4", "host-5"}},
        {"capitals with blanks around", "  SPLIT  ", {"action-split"}},
        {"line breaks and no-break spaces around", "\n\u00A0split view\u00A0\r\n", {"action-split"}},
        {"blank inside is kept", "split  view", {}},
        {"hint only", "serverele", {"action-multiexec", "action-dashboard"}},
        {"ids are not searched", "action", {}},
        {"icons are not searched", "⚙", {}},
        {"key hints are not searched", "ctrl+shift", {}},
        {"romanian lower case", "consolă", {"action-new-console"}},
        {"romanian capitals", "  CONSOLĂ NOUĂ ", {"action-new-console"}},
        {"romanian capital with comma below", "SETĂRI", {"action-settings"}},
        {"romanian hint in capitals", "\tÎNREGISTRATE\n", {"action-recordings"}},
        {"romanian host name in capitals", "ȘTEFAN", {"host-1"}},
        {"host hint", "@db.internal", {"host-5"}},
        {"host kinds in the hint", "rdp/ssh", {"host-4"}},
        {"matches in both sections keep hosts first", "ssh", {"host-0", "host-1", "host-3", "host-4", "host-5", "action-new-console"}},
        {"the seventh host never appears", "seventh", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> expected;
        for (const auto& entry : c.expected) {
            // Host ids are random, so the table names positions: "host-5" gives substr(5) = "5"
            // and then the id of hosts[5]. Action ids are passed on as they are.
            expected.push_back(entry.starts_with("host-") ? hostID(std::stoul(entry.substr(5))) : entry);
        }
        // The rows for blank queries list just the hosts, and the eight actions are added here. An
        // empty string also yields npos, so it takes this branch too.
        if (c.query.find_first_not_of(" \t\n") == std::string::npos) {
            expected.insert(expected.end(), allActionIDs.begin(), allActionIDs.end());
        }
        // The same expectation is checked along two paths: filtering both lists by hand and
        // joining them hosts first, then letting the model do it from the query.
        auto items = commandPaletteFiltered(commandPaletteHostItems(*state), c.query);
        const auto actions = commandPaletteFiltered(commandPaletteActionItems(*state), c.query);
        items.insert(items.end(), actions.begin(), actions.end());
        EXPECT_EQ(ids(items), expected);

        CommandPaletteModel model(*state);
        model.setQuery(c.query);
        EXPECT_EQ(ids(model.visibleItems()), expected);
    }
}

// Two actions do more than change the route: the new console opens its flag and stays on home, and
// the history action goes to the terminal with its panel open.
TEST_F(CommandPaletteItems, EachActionGoesWhereItSaysAndClosesThePalette) {
    struct Case {
        std::string id;
        AppRoute route;
        bool newConsoleOpen;
        bool historyPanelOpen;
    };
    const std::vector<Case> cases{
        {"action-new-console", AppRoute::home, true, false},
        {"action-multiexec", AppRoute::multiExec, false, false},
        {"action-split", AppRoute::split, false, false},
        {"action-dashboard", AppRoute::dashboard, false, false},
        {"action-history", AppRoute::terminal, false, true},
        {"action-recordings", AppRoute::recordings, false, false},
        {"action-macros", AppRoute::macros, false, false},
        {"action-settings", AppRoute::settings, false, false},
    };
    // Ties the table to the real list, so an action added to the palette stops this test until the
    // expected ids are extended.
    ASSERT_EQ(ids(commandPaletteActionItems(*state)), allActionIDs);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // A new state for each action starts with the flags unset and the palette open, so the
        // effect of one action cannot be taken for that of another.
        auto fresh = paletteState({});
        for (const auto& item : commandPaletteActionItems(*fresh)) {
            if (item.id == c.id) item.action();
        }
        EXPECT_EQ(fresh->route(), c.route);
        EXPECT_EQ(fresh->viewFlags().isNewConsoleOpen, c.newConsoleOpen);
        EXPECT_EQ(fresh->viewFlags().isHistoryPanelOpen, c.historyPanelOpen);
        EXPECT_FALSE(fresh->viewFlags().isCommandPaletteOpen);
    }
}

// The hints spell command as Ctrl+Shift, the keys held on this platform. They are fixed to the
// default bindings: after newConsole is bound to J, its entry still reads Ctrl+Shift+N.
TEST_F(CommandPaletteItems, KeyHintsNameTheDefaultShortcutsAsHeldHere) {
    std::map<std::string, std::optional<std::string>> keyHints;
    for (const auto& item : commandPaletteActionItems(*state)) keyHints[item.id] = item.keyHint;
    EXPECT_EQ(keyHints["action-new-console"], "Ctrl+Shift+N");
    EXPECT_EQ(keyHints["action-multiexec"], "Ctrl+Shift+M");
    EXPECT_EQ(keyHints["action-split"], "Ctrl+Shift+D");
    EXPECT_EQ(keyHints["action-history"], "Ctrl+Shift+H");
    EXPECT_EQ(keyHints["action-dashboard"], std::nullopt);
    EXPECT_EQ(keyHints["action-settings"], std::nullopt);

    // A user's own binding does not change the label.
    ASSERT_EQ(state->appShortcuts().updateShortcut(AppShortcutAction::newConsole, "j", shortcut_modifier::command), std::nullopt);
    EXPECT_EQ(commandPaletteActionItems(*state).front().keyHint, "Ctrl+Shift+N");
}

TEST_F(CommandPaletteItems, ActionTextsFollowTheInterfaceLanguageAndAreSearchedAsShown) {
    struct Case {
        AppLanguage language;
        std::string query;
        std::string title;
    };
    const std::vector<Case> cases{
        {AppLanguage::romanian, "setări", "Setări"},
        {AppLanguage::english, "settings", "Settings"},
        {AppLanguage::german, "EINSTELLUNGEN", "Einstellungen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        state->setAppLanguage(c.language);
        // Built after the language change, because items carry finished texts. The query is then
        // compared with the words of that language, which is why EINSTELLUNGEN is tried under
        // German.
        const auto items = commandPaletteFiltered(commandPaletteActionItems(*state), c.query);
        ASSERT_EQ(ids(items), std::vector<std::string>{"action-settings"});
        EXPECT_EQ(items.front().title, c.title);
    }
}

TEST_F(CommandPaletteItems, UpAndDownAreClampedAndTypingHighlightsTheFirstEntryAgain) {
    using Key = KestrixKeyPress::Key;
    // One input and the highlight expected after it. If key is set, query is ignored.
    struct Step {
        std::optional<Key> key;            // a key, or else a new query
        std::string query;
        std::size_t selection;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // Fourteen entries are six hosts and eight actions, so the last index is 13; the final Down in
    // that case starts at 13 and stays. With two matches the limit is 1, and with no match the
    // highlight rests at 0 instead of wrapping below zero.
    const std::vector<Case> cases{
        {"up on the first entry stays", {{Key::up, {}, 0}, {Key::up, {}, 0}}},
        {"down stops at the last of fourteen",
         {{Key::down, {}, 1}, {Key::down, {}, 2}, {Key::up, {}, 1}, {Key::down, {}, 2}, {Key::down, {}, 3},
          {Key::down, {}, 4}, {Key::down, {}, 5}, {Key::down, {}, 6}, {Key::down, {}, 7}, {Key::down, {}, 8},
          {Key::down, {}, 9}, {Key::down, {}, 10}, {Key::down, {}, 11}, {Key::down, {}, 12}, {Key::down, {}, 13},
          {Key::down, {}, 13}}},
        {"down on two matches", {{std::nullopt, "serverele", 0}, {Key::down, {}, 1}, {Key::down, {}, 1}}},
        {"down on no match stays at zero", {{std::nullopt, "nothing like it", 0}, {Key::down, {}, 0}, {Key::up, {}, 0}}},
        {"typing resets", {{Key::down, {}, 1}, {Key::down, {}, 2}, {std::nullopt, "e", 0}}},
        {"other keys are left alone", {{Key::down, {}, 1}, {Key::left, {}, 1}, {Key::tab, {}, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model starts with an empty query and the first entry highlighted, so the cases do
        // not depend on their order.
        CommandPaletteModel model(*state);
        for (const auto& step : c.steps) {
            if (step.key) {
                // Left and Tab must come back as ignored, which tells the caller that the palette
                // did not use the key.
                const bool palettesKey = *step.key != Key::left && *step.key != Key::tab;
                EXPECT_EQ(model.handleKeyPress({*step.key, {}}),
                          palettesKey ? KeyPressResult::handled : KeyPressResult::ignored);
            } else {
                model.setQuery(step.query);
            }
            EXPECT_EQ(model.selection(), step.selection);
        }
        EXPECT_TRUE(state->viewFlags().isCommandPaletteOpen);
    }
}

// The blocks share one state except for the one without hosts, so their order matters: each begins
// with the route and flags left by the one before.
TEST_F(CommandPaletteItems, ReturnRunsTheHighlightedEntryAndNothingWithoutOne) {
    using Key = KestrixKeyPress::Key;
    {
        SCOPED_TRACE("first host");
        CommandPaletteModel model(*state);
        EXPECT_TRUE(model.isSelected(commandPaletteHostItems(*state).front()));
        EXPECT_EQ(model.handleKeyPress({Key::enter, {}}), KeyPressResult::handled);
        EXPECT_EQ(state->selectedHostID(), hosts[0].id);
        EXPECT_EQ(state->route(), AppRoute::terminal);
        EXPECT_FALSE(state->viewFlags().isCommandPaletteOpen);
    }
    {
        SCOPED_TRACE("no hosts: the first entry is the new console");
        // Needs its own state, since the fixture's hosts would come before the actions.
        auto empty = paletteState({});
        CommandPaletteModel model(*empty);
        EXPECT_EQ(model.visibleItems().front().id, "action-new-console");
        EXPECT_EQ(model.handleKeyPress({Key::enter, {}}), KeyPressResult::handled);
        EXPECT_TRUE(empty->viewFlags().isNewConsoleOpen);
        EXPECT_FALSE(empty->viewFlags().isCommandPaletteOpen);
    }
    {
        SCOPED_TRACE("only actions match: the first matching action");
        CommandPaletteModel model(*state);
        // The leading blanks are trimmed for the search. With the host section empty, index 0 of
        // the visible entries is an action, and Return runs that.
        model.setQuery("  dashboard");
        EXPECT_EQ(model.visibleSections().hosts.size(), 0u);
        EXPECT_EQ(model.handleKeyPress({Key::enter, {}}), KeyPressResult::handled);
        EXPECT_EQ(state->route(), AppRoute::dashboard);
    }
    {
        SCOPED_TRACE("nothing matches");
        // The earlier blocks closed the palette, so it is opened again to show that Return without
        // a match leaves it open.
        state->updateViewFlags([](AppStateViewFlags& flags) { flags.isCommandPaletteOpen = true; });
        const auto route = state->route();
        CommandPaletteModel model(*state);
        model.setQuery("zzz");
        // The key is reported as handled although nothing runs.
        EXPECT_EQ(model.handleKeyPress({Key::enter, {}}), KeyPressResult::handled);
        EXPECT_EQ(state->route(), route);
        EXPECT_TRUE(state->viewFlags().isCommandPaletteOpen);
    }
}

TEST_F(CommandPaletteItems, ClickHighlightsTheEntryAndRunsItInOneStep) {
    CommandPaletteModel model(*state);
    // The first host's hint begins with deploy and so matches "e". The history entry therefore
    // sits above index 0, and the highlight has to move for the check below to hold.
    model.setQuery("e");
    const auto items = model.visibleItems();
    const auto history = std::find_if(items.begin(), items.end(), [](const auto& item) { return item.id == "action-history"; });
    ASSERT_NE(history, items.end());
    // Stays empty if the action does not run, which keeps that apart from running before the
    // highlight has moved.
    std::optional<bool> selectedWhenRun;
    auto clicked = *history;
    // The wrapper looks at the highlight at the moment of running, then calls the original action,
    // which it holds as its own copy. It also refers to locals of this test, so it must not
    // outlive them.
    clicked.action = [&, action = history->action] {
        selectedWhenRun = model.isSelected(*history);
        action();
    };
    model.activate(clicked);
    EXPECT_EQ(model.selection(), static_cast<std::size_t>(history - items.begin()));
    EXPECT_EQ(selectedWhenRun, true);
    EXPECT_EQ(state->route(), AppRoute::terminal);
    EXPECT_TRUE(state->viewFlags().isHistoryPanelOpen);
    EXPECT_FALSE(state->viewFlags().isCommandPaletteOpen);
}

// Escape closes the palette and resets the model as well, so reopening with the same model starts
// from the full list.
TEST_F(CommandPaletteItems, EscapeClosesAndForgetsTheQuery) {
    CommandPaletteModel model(*state);
    model.setQuery("split");
    EXPECT_EQ(model.handleKeyPress({KestrixKeyPress::Key::escape, {}}), KeyPressResult::handled);
    EXPECT_FALSE(state->viewFlags().isCommandPaletteOpen);
    EXPECT_EQ(model.query(), "");
    EXPECT_EQ(model.selection(), 0u);
}

// The query is trimmed for searching but quoted here with its blanks and markup untouched. One
// model serves the three languages, so the text has to be looked up at each call and not kept from
// the first.
TEST_F(CommandPaletteItems, NoResultsTextCarriesTheQueryAsTypedInEachLanguage) {
    struct Case {
        AppLanguage language;
        std::string expected;
    };
    const std::vector<Case> cases{
        {AppLanguage::romanian, "Niciun rezultat pentru „  <b>Ășa</b> ”"},
        {AppLanguage::english, "No results for “  <b>Ășa</b> ”"},
        {AppLanguage::german, "Keine Ergebnisse für „  <b>Ășa</b> “"},
    };
    CommandPaletteModel model(*state);
    model.setQuery("  <b>Ășa</b> ");
    for (const auto& c : cases) {
        state->setAppLanguage(c.language);
        EXPECT_EQ(model.noResultsText(), c.expected);
    }
}

}  // namespace
}  // namespace kestrix
