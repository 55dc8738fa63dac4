/*
 * Checks how AppShortcuts keeps, validates, saves and reloads its list of key bindings, using an
 * in-memory preferences store. The list and the store are separate states: loading merges stored
 * JSON bytes over the defaults, while an accepted update or a reset changes the list and writes it
 * out. Persistence is therefore checked by building a second AppShortcuts on the same store,
 * calling its load and comparing the two lists. The update and load rules sit in tables of cases,
 * and each case gets a fresh store so that no binding leaks into the next one.
 */
#include "state/AppShortcuts.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/PreferencesStore.hpp"

namespace kestrix {
namespace {

using namespace shortcut_modifier;

// Shared by the helpers and the direct store checks, so both look at the same entry that
// AppShortcuts reads and writes.
const std::string key(AppShortcuts::preferenceKey);

// Stores the text as a byte vector, the form in which the list is loaded. Passing the string
// itself to setValue stores a value of another type, which loading does not accept.
void storeText(PreferencesStore& store, const std::string& text) {
    store.setValue(key, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// An absent key and a stored empty value both come back as an empty string, so tests that care
// about the difference also call store.contains.
std::string storedText(const PreferencesStore& store) {
    const auto data = store.data(key);
    return data ? std::string(data->begin(), data->end()) : std::string();
}

// Constructing the object and reading its definitions must not write to the store; the key stays
// absent until something is saved.
TEST(AppShortcutsTest, StartsWithTheSixDefaultsInActionOrder) {
    InMemoryPreferencesStore store;
    const AppShortcuts shortcuts(store);
    // The order matters beyond this test: vectors compare element by element, and later tests
    // reach into the list by position, with newConsole at 1, multiExec at 2 and splitView at 3.
    const std::vector<AppShortcutDefinition> expected{
        {AppShortcutAction::commandPalette, "Command Palette", "k", 16},
        {AppShortcutAction::newConsole, "Consolă Nouă", "n", 16},
        {AppShortcutAction::multiExec, "Multi-Exec", "m", 18},
        {AppShortcutAction::splitView, "Split View", "d", 16},
        {AppShortcutAction::commandHistory, "Command History", "h", 18},
        {AppShortcutAction::toggleRecording, "Toggle Recording", "r", 18},
    };
    EXPECT_EQ(shortcuts.shortcutDefinitions(), expected);
    EXPECT_EQ(AppShortcuts::defaultShortcutDefinitions(), expected);
    EXPECT_FALSE(store.contains(key));
}

// The three booleans of ShortcutKeyModifiers are control, shift and option in that order. Command
// has no slot of its own: it sets the first two, so adding shift to it changes nothing, while
// adding option sets the third.
TEST(AppShortcutsTest, CommandIsHeldAsControlAndShift) {
    struct Case {
        std::int64_t flags;
        ShortcutKeyModifiers keys;
    };
    const std::vector<Case> cases{
        {command, {true, true, false}},
        {command | shift, {true, true, false}},
        {command | option, {true, true, true}},
        {control, {true, false, false}},
        {option | shift, {false, true, true}},
        {0, {false, false, false}},
    };
    for (const auto& c : cases) EXPECT_EQ(shortcutKeyModifiers(c.flags), c.keys) << c.flags;
}

// A refusal must leave the list, the store and the change signal untouched. An accepted update
// must change one binding, emit once and be readable by a second object.
TEST(AppShortcutsTest, UpdateRefusesOrAppliesInTheCheckOrder) {
    struct Case {
        const char* name;
        AppShortcutAction action;
        std::string token;
        std::int64_t flags;
        // The exact message returned by updateShortcut; nullopt means the update was accepted.
        std::optional<std::string> refusal;
        // May differ from flags, because bits outside the known modifiers are dropped: command |
        // (1 << 20) | 1 is saved as plain command.
        std::int64_t savedFlags;  // when accepted
    };
    const std::string unsupported = "Combinația selectată nu este suportată.";
    const std::string needsModifier = "Shortcut-ul trebuie să includă cel puțin Ctrl sau Alt.";
    const std::string pasteboardRefusal = "Combinația este folosită pentru Copiere, Lipire sau Selectează tot.";
    // The token is checked first, then the modifiers, then conflicts: "F5" with shift reports the
    // token, and "k" with shift reports the modifier although another action uses "k". Conflicts
    // compare the keys actually held and ignore letter case. For example, command and command |
    // shift both mean control plus shift, so "n" with command | shift collides with Consolă Nouă,
    // while "n" with control alone is free. An action never conflicts with its own binding. Length
    // is counted in visible characters, so an emoji of several code points is one key.
    const std::vector<Case> cases{
        {"taken by another action", AppShortcutAction::multiExec, "k", command, "Combinația este deja folosită de Command Palette.", 0},
        {"command+shift is the same keys as command here", AppShortcutAction::commandPalette, "n", command | shift,
         "Combinația este deja folosită de Consolă Nouă.", 0},
        {"conflict found after dropping foreign flags", AppShortcutAction::splitView, "m", command | shift | (1 << 20),
         "Combinația este deja folosită de Multi-Exec.", 0},
        {"named key outside the four", AppShortcutAction::splitView, "F5", command, unsupported, 0},
        {"empty token", AppShortcutAction::splitView, "", command, unsupported, 0},
        {"two characters", AppShortcutAction::splitView, "ab", command, unsupported, 0},
        {"a byte that is not UTF-8", AppShortcutAction::splitView, "\xff", command, unsupported, 0},
        {"unsupported token checked before modifiers", AppShortcutAction::splitView, "F5", shift, unsupported, 0},
        {"shift alone", AppShortcutAction::splitView, "a", shift, needsModifier, 0},
        {"no modifier", AppShortcutAction::splitView, "a", 0, needsModifier, 0},
        {"only a foreign flag", AppShortcutAction::splitView, "a", 1 << 20, needsModifier, 0},
        {"modifier checked before conflicts", AppShortcutAction::multiExec, "k", shift, needsModifier, 0},
        {"option with command differs from command", AppShortcutAction::commandPalette, "n", command | option, std::nullopt,
         command | option},
        {"control alone differs from command", AppShortcutAction::commandPalette, "n", control, std::nullopt, control},
        {"same combination as its own", AppShortcutAction::multiExec, "m", command | shift, std::nullopt, command | shift},
        {"a key is the same key in either case", AppShortcutAction::multiExec, "K", command,
         "Combinația este deja folosită de Command Palette.", 0},
        {"named key", AppShortcutAction::splitView, "space", option, std::nullopt, option},
        {"one non-ASCII character", AppShortcutAction::splitView, "ș", command, std::nullopt, command},
        {"one character of several code points", AppShortcutAction::splitView, "👍🏽", command, std::nullopt, command},
        {"command-C is the window's copy", AppShortcutAction::splitView, "c", command, pasteboardRefusal, 0},
        {"control-shift-V is the window's paste", AppShortcutAction::splitView, "V", control | shift, pasteboardRefusal, 0},
        {"command-shift-A is the window's select all", AppShortcutAction::splitView, "a", command | shift, pasteboardRefusal, 0},
        {"command-option-C is free", AppShortcutAction::splitView, "c", command | option, std::nullopt, command | option},
        {"control-C is the terminal's, not the window's", AppShortcutAction::splitView, "c", control, std::nullopt, control},
        {"foreign flags are dropped", AppShortcutAction::splitView, "x", command | (1 << 20) | 1, std::nullopt, command},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InMemoryPreferencesStore store;
        AppShortcuts shortcuts(store);
        int changes = 0;
        // Connected before the update, so the counter sees any signal it emits, including an
        // unwanted one on refusal.
        shortcuts.changed.connect([&] { ++changes; });

        const auto result = shortcuts.updateShortcut(c.action, c.token, c.flags);

        EXPECT_EQ(result, c.refusal);
        // The refused branch ends here with continue; the checks further down apply to accepted
        // updates alone.
        if (c.refusal) {
            EXPECT_EQ(shortcuts.shortcutDefinitions(), AppShortcuts::defaultShortcutDefinitions());
            EXPECT_FALSE(store.contains(key));
            EXPECT_EQ(changes, 0);
            continue;
        }
        auto expected = AppShortcuts::defaultShortcutDefinitions();
        // The expected list is the defaults with one entry replaced, so a change to any other
        // action's binding also fails the comparison.
        for (auto& definition : expected) {
            if (definition.action != c.action) continue;
            definition.keyToken = c.token;
            definition.modifierFlagsRawValue = c.savedFlags;
        }
        EXPECT_EQ(shortcuts.shortcutDefinitions(), expected);
        // One signal is expected even when the new combination equals the old one, as in the
        // multiExec case with "m".
        EXPECT_EQ(changes, 1);
        // A new object on the same store proves that updateShortcut saved by itself, since no save
        // is called here.
        AppShortcuts reloaded(store);
        reloaded.loadShortcutDefinitions();
        EXPECT_EQ(reloaded.shortcutDefinitions(), expected);
    }
}

TEST(AppShortcutsTest, ResetRestoresOneActionAndSaves) {
    InMemoryPreferencesStore store;
    AppShortcuts shortcuts(store);
    // Assertions that stop the test are used because a refused update would leave nothing to
    // reset. Two actions are changed so that the reset can be seen to affect only one of them.
    ASSERT_EQ(shortcuts.updateShortcut(AppShortcutAction::splitView, "x", command | option), std::nullopt);
    ASSERT_EQ(shortcuts.updateShortcut(AppShortcutAction::newConsole, "t", control), std::nullopt);

    shortcuts.resetShortcut(AppShortcutAction::splitView);

    auto expected = AppShortcuts::defaultShortcutDefinitions();
    expected[1].keyToken = "t";
    expected[1].modifierFlagsRawValue = control;
    EXPECT_EQ(shortcuts.shortcutDefinitions(), expected);
    // Before the reset the store held "x" for splitView, so a reset that changed memory but
    // skipped saving would show up here.
    AppShortcuts reloaded(store);
    reloaded.loadShortcutDefinitions();
    EXPECT_EQ(reloaded.shortcutDefinitions(), expected);
}

TEST(AppShortcutsTest, SavedFormHasNoTitleAndTitlesComeBackFromTheDefaults) {
    InMemoryPreferencesStore store;
    AppShortcuts shortcuts(store);
    shortcuts.saveShortcutDefinitions();

    const auto saved = nlohmann::json::parse(storedText(store));
    // Shape and size are asserted before indexing, since reading saved[2] from a shorter list
    // would be invalid.
    ASSERT_TRUE(saved.is_array());
    ASSERT_EQ(saved.size(), 6u);
    // Object equality ignores key order but not extra keys, so this entry must hold exactly these
    // three fields.
    EXPECT_EQ(saved[2], (nlohmann::json{{"action", "multiExec"}, {"keyToken", "m"}, {"modifierFlagsRawValue", 18}}));
    for (const auto& entry : saved) EXPECT_FALSE(entry.contains("title"));

    AppShortcuts reloaded(store);
    reloaded.loadShortcutDefinitions();
    EXPECT_EQ(reloaded.shortcutDefinitions(), AppShortcuts::defaultShortcutDefinitions());
}

// Bad input is handled at two levels. An entry with an unusable token is skipped and its
// neighbours still apply: "F5" is dropped while "tab" is kept. An unknown action, a missing key or
// a wrong value type rejects the whole list, including valid entries before it.
TEST(AppShortcutsTest, LoadMergesStoredEntriesOverTheDefaults) {
    struct Case {
        const char* name;
        std::optional<std::string> stored;  // nothing: key absent
        // Lists just the actions that end up different from the defaults; an empty list means the
        // load yields the defaults.
        std::vector<std::pair<AppShortcutAction, std::pair<std::string, std::int64_t>>> changedFromDefaults;
    };
    // Loading is more lenient than updateShortcut about modifiers. The value 1048592 is (1 << 20)
    // + 16 and is kept whole, although an update would drop the high bit.
    const std::vector<Case> cases{
        {"nothing stored", std::nullopt, {}},
        {"one entry", R"([{"action":"splitView","keyToken":"x","modifierFlagsRawValue":18}])",
         {{AppShortcutAction::splitView, {"x", 18}}}},
        {"a later entry for the same action wins",
         R"([{"action":"splitView","keyToken":"x","modifierFlagsRawValue":18},
             {"action":"splitView","keyToken":"y","modifierFlagsRawValue":4}])",
         {{AppShortcutAction::splitView, {"y", 4}}}},
        {"a long token leaves its action on the default",
         R"([{"action":"splitView","keyToken":"F5","modifierFlagsRawValue":16},
             {"action":"newConsole","keyToken":"tab","modifierFlagsRawValue":8}])",
         {{AppShortcutAction::newConsole, {"tab", 8}}}},
        {"an empty token is ignored", R"([{"action":"splitView","keyToken":"","modifierFlagsRawValue":16}])", {}},
        {"one character of several bytes is a key", R"([{"action":"splitView","keyToken":"ș","modifierFlagsRawValue":16}])",
         {{AppShortcutAction::splitView, {"ș", 16}}}},
        {"stored modifiers are taken as stored",
         R"([{"action":"commandHistory","keyToken":"h","modifierFlagsRawValue":2},
             {"action":"toggleRecording","keyToken":"r","modifierFlagsRawValue":1048592}])",
         {{AppShortcutAction::commandHistory, {"h", 2}}, {AppShortcutAction::toggleRecording, {"r", 1048592}}}},
        {"unknown keys in an entry are ignored",
         R"([{"action":"splitView","keyToken":"x","modifierFlagsRawValue":16,"title":"Other"}])",
         {{AppShortcutAction::splitView, {"x", 16}}}},
        {"an unknown action fails the whole list",
         R"([{"action":"splitView","keyToken":"x","modifierFlagsRawValue":18},
             {"action":"openSettings","keyToken":"s","modifierFlagsRawValue":16}])",
         {}},
        {"a missing key fails the whole list",
         R"([{"action":"splitView","keyToken":"x","modifierFlagsRawValue":18},{"action":"newConsole","keyToken":"t"}])", {}},
        {"a wrongly typed value fails the whole list",
         R"([{"action":"splitView","keyToken":"x","modifierFlagsRawValue":"18"}])", {}},
        {"not an array", R"({"action":"splitView","keyToken":"x","modifierFlagsRawValue":18})", {}},
        {"not JSON", "[{\"action\":", {}},
        {"an empty list", "[]", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InMemoryPreferencesStore store;
        if (c.stored) storeText(store, *c.stored);
        AppShortcuts shortcuts(store);
        shortcuts.loadShortcutDefinitions();

        auto expected = AppShortcuts::defaultShortcutDefinitions();
        for (const auto& [action, binding] : c.changedFromDefaults) {
            for (auto& definition : expected) {
                if (definition.action != action) continue;
                definition.keyToken = binding.first;
                definition.modifierFlagsRawValue = binding.second;
            }
        }
        EXPECT_EQ(shortcuts.shortcutDefinitions(), expected);
        // Loading never writes back, so an unreadable list stays as it was.
        EXPECT_EQ(store.contains(key), c.stored.has_value());
        if (c.stored) {
            EXPECT_EQ(storedText(store), *c.stored);
        }
    }
}

TEST(AppShortcutsTest, ValueOfAnotherTypeUnderTheKeyLoadsTheDefaults) {
    InMemoryPreferencesStore store;
    const std::string text = R"([{"action":"splitView","keyToken":"x","modifierFlagsRawValue":18}])";
    // This is valid list text, but stored as a string instead of bytes. Had it been read,
    // splitView would end up as "x" with 18.
    store.setValue(key, text);
    AppShortcuts shortcuts(store);
    // The list is moved away from the defaults first; otherwise a load that did nothing would pass
    // as well.
    auto modified = AppShortcuts::defaultShortcutDefinitions();
    modified[3].keyToken = "q";
    shortcuts.setShortcutDefinitions(modified);

    shortcuts.loadShortcutDefinitions();

    EXPECT_EQ(shortcuts.shortcutDefinitions(), AppShortcuts::defaultShortcutDefinitions());
    EXPECT_EQ(store.string(key), text);
}

TEST(AppShortcutsTest, AListThatCannotBeWrittenLeavesTheStoredOneAlone) {
    InMemoryPreferencesStore store;
    AppShortcuts shortcuts(store);
    shortcuts.saveShortcutDefinitions();
    const auto before = storedText(store);
    auto broken = AppShortcuts::defaultShortcutDefinitions();
    // A lone lead byte with no continuation byte, which the JSON library refuses to serialize. It
    // is put in through setShortcutDefinitions because updateShortcut rejects tokens that are not
    // UTF-8.
    broken[0].keyToken = "\xc3";  // JSON text must be UTF-8
    shortcuts.setShortcutDefinitions(broken);

    // The failure must not escape as an exception, and the earlier stored list must survive byte
    // for byte.
    shortcuts.saveShortcutDefinitions();

    EXPECT_EQ(storedText(store), before);
}

}  // namespace
}  // namespace kestrix
