/*
 * Checks that the parts owned by the state work through it: their changes reach its changed
 * signal, their stored values are loaded when it is made, and log rows get host names from its
 * saved hosts. Each test fills an in-memory preferences store where it needs stored values, makes
 * a state over it and looks from outside. The store must be filled first, since the state reads it
 * while being made.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "model/JSONCoding.hpp"
#include "state/AppState.hpp"
#include "support/TestEnvironment.hpp"
#include "AppStateTestSupport.hpp"

namespace kestrix {
namespace {

TEST(AppStateComponents, EachComponentsChangeIsAnnouncedWithItsField) {
    struct Case {
        std::string name;
        // Reaches the component through the state's own accessor, the same path other callers use.
        std::function<void(AppState&)> change;
        AppStateField field;
    };
    const std::vector<Case> cases = {
        {"log row", [](AppState& s) { s.appendLog(AppLogEvent{}); }, AppStateField::logs},
        {"shortcut", [](AppState& s) { s.appShortcuts().resetShortcut(AppShortcutAction::splitView); },
         AppStateField::shortcuts},
        {"AI provider mode", [](AppState& s) { s.aiProviderSettings().setAIProviderMode(AIProviderMode::hybrid); },
         AppStateField::aiProviders},
        {"training statistics", [](AppState& s) { s.localAITrainingCapture().reloadLocalAITrainingStats(); },
         AppStateField::localAITrainingStats},
        {"notification bell", [](AppState& s) { s.notificationCenter().toggleNotifications(); },
         AppStateField::notifications},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new state for each case keeps one component's announcements out of the next case's
        // list.
        const auto state = test::makeState(std::make_shared<InMemoryPreferencesStore>());
        std::vector<AppStateField> announced;
        // Connected after the state is made, so announcements during loading are not recorded.
        state->changed.connect([&](AppStateField field) { announced.push_back(field); });
        c.change(*state);
        // Asks only that the field is among those announced; a change may announce others too, in
        // whatever order.
        EXPECT_NE(std::find(announced.begin(), announced.end(), c.field), announced.end());
    }
}

TEST(AppStateComponents, StoredShortcutsAndFoldersAreLoadedWithThePreferences) {
    test::TemporaryDirectory recordings("recordings");
    auto store = std::make_shared<InMemoryPreferencesStore>();
    // Stores a definition for a single action. The size check below then shows that stored entries
    // are laid over the defaults and do not replace the list.
    const auto shortcuts =
        encodeStoredShortcutDefinitions({{AppShortcutAction::splitView, "j", shortcut_modifier::command}});
    // Shortcuts are stored as encoded bytes, while the folder below is stored as a plain path
    // string.
    store->setValue(std::string(AppShortcuts::preferenceKey), std::vector<std::uint8_t>(shortcuts.begin(), shortcuts.end()));
    store->setValue(std::string(StorageFolderLocations::recordingsPathKey), recordings.path().string());
    const auto state = test::makeState(store);

    const auto& definitions = state->shortcutDefinitions();
    ASSERT_EQ(definitions.size(), AppShortcuts::defaultShortcutDefinitions().size());
    const auto split = std::find_if(definitions.begin(), definitions.end(),
                                    [](const auto& d) { return d.action == AppShortcutAction::splitView; });
    // Stops the test before the iterator is dereferenced if the action is missing.
    ASSERT_NE(split, definitions.end());
    EXPECT_EQ(split->keyToken, "j");
    EXPECT_EQ(state->storageFolderLocations().recordingsStorageDirectoryOverrideURL(), recordings.path());
}

TEST(AppStateComponents, LogRowsNameTheHostFromTheCatalogue) {
    Host host;
    host.id = UUID::random();
    host.name = "db-primary";
    host.address = "192.0.2.7";
    auto store = std::make_shared<InMemoryPreferencesStore>();
    store->setValue("app.preferences.hosts.saved",
                    test::jsonBytes(arrayToJSON(std::vector<Host>{host}, DateCoding::secondsSinceReferenceDate)));
    const auto state = test::makeState(store);
    // The event carries the host's id and no name, so the name in the row must come from a lookup
    // among the saved hosts.
    AppLogEvent event;
    event.hostID = host.id;
    event.message = "connected";
    state->appendLog(event);
    ASSERT_FALSE(state->logs().empty());
    EXPECT_EQ(state->logs().front().hostName, "db-primary");
}

}  // namespace
}  // namespace kestrix
