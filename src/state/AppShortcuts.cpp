/*
 * Keeps one key combination per application command, checks a change against what the user would
 * really press, and stores the list as JSON bytes under one preferences key. A combination has two
 * forms: the stored modifier bits, and the physical keys that shortcutKeyModifiers derives from
 * them; labels and conflict checks work on the physical form, storage on the bits. Loading starts
 * from the defaults and lays the stored entries over them, so an unreadable or partial list still
 * leaves a definition for every action in the default table. An update or a reset changes the list
 * in memory, saves it and then emits changed, in that order.
 */
#include "state/AppShortcuts.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "model/JSONCoding.hpp"
#include "platform/JSONText.hpp"
#include "platform/PreferencesStore.hpp"
#include "platform/Text.hpp"
#include "shell/ShellIntegrationText.hpp"

namespace kestrix {

namespace {

// These tokens are longer than one character, so isShortcutKeyToken would refuse them without this
// exact, case-sensitive match.
bool isNamedKeyToken(std::string_view token) {
    return token == "space" || token == "return" || token == "escape" || token == "tab";
}

// The search result is dereferenced without an end check, so every action needs a row in the
// default table.
AppShortcutDefinition defaultDefinition(AppShortcutAction action) {
    const auto& defaults = AppShortcuts::defaultShortcutDefinitions();
    return *std::find_if(defaults.begin(), defaults.end(), [&](const auto& entry) { return entry.action == action; });
}

}  // namespace

// Bits add up and overlap: command alone (16) and command with shift (16 | 2 = 18) both give
// Ctrl+Shift, and command with option (16 | 8 = 24) gives Ctrl+Shift+Alt. Bits outside the four
// named ones change nothing.
ShortcutKeyModifiers shortcutKeyModifiers(std::int64_t modifierFlagsRawValue) {
    ShortcutKeyModifiers keys;
    if ((modifierFlagsRawValue & shortcut_modifier::command) != 0) keys.control = keys.shift = true;
    if ((modifierFlagsRawValue & shortcut_modifier::control) != 0) keys.control = true;
    if ((modifierFlagsRawValue & shortcut_modifier::shift) != 0) keys.shift = true;
    if ((modifierFlagsRawValue & shortcut_modifier::option) != 0) keys.alt = true;
    return keys;
}

std::string shortcutDisplayLabel(std::string_view keyToken, std::int64_t modifierFlagsRawValue) {
    const auto keys = shortcutKeyModifiers(modifierFlagsRawValue);
    std::string label;
    if (keys.control) label += "Ctrl+";
    if (keys.alt) label += "Alt+";
    if (keys.shift) label += "Shift+";
    if (keyToken == "space") return label + "Space";
    if (keyToken == "return") return label + "Enter";
    if (keyToken == "escape") return label + "Esc";
    if (keyToken == "tab") return label + "Tab";
    // The first character's end equals the size only for a one-character token, so a letter of
    // several bytes is still treated as one key. A longer token falls through to the last line.
    if (!keyToken.empty() && characterPrefixEnd(keyToken, 1) == keyToken.size()) return label + text::uppercased(keyToken);
    return label + std::string(keyToken);
}

bool isShortcutKeyToken(std::string_view keyToken) {
    if (isNamedKeyToken(keyToken)) return true;
    // The order matters: an empty token and broken UTF-8 are turned away before the characters are
    // measured. "ab" fails because its first character ends at 1 while the size is 2.
    return !keyToken.empty() && text::isValidUTF8(keyToken) && characterPrefixEnd(keyToken, 1) == keyToken.size();
}

// The default palette entry becomes
// {"action":"commandPalette","keyToken":"k","modifierFlagsRawValue":16}. dump() throws a json
// exception on a string that is not valid UTF-8; the caller has to catch it, as
// saveShortcutDefinitions does.
std::string encodeStoredShortcutDefinitions(const std::vector<StoredShortcutDefinition>& definitions) {
    auto array = nlohmann::json::array();
    for (const auto& definition : definitions) {
        JSONObjectWriter writer(DateCoding::secondsSinceReferenceDate);
        writer.set("action", definition.action);
        writer.set("keyToken", definition.keyToken);
        writer.set("modifierFlagsRawValue", definition.modifierFlagsRawValue);
        array.push_back(writer.take());
    }
    return array.dump();
}

// All or nothing: entries already read are discarded when a later one fails. An empty array is a
// valid result and differs from nothing, though after the merge both lead to the defaults.
std::optional<std::vector<StoredShortcutDefinition>> decodeStoredShortcutDefinitions(std::string_view json) {
    try {
        const auto document = parseWholeJSONText(json);
        if (!document.is_array()) return std::nullopt;
        std::vector<StoredShortcutDefinition> result;
        result.reserve(document.size());
        for (const auto& element : document) {
            // The reader asks for a date coding, but no field read here is a date.
            const JSONObjectReader reader(element, DateCoding::secondsSinceReferenceDate, "StoredShortcutDefinition");
            result.push_back({reader.enumeration<AppShortcutAction>("action"), reader.string("keyToken"),
                              reader.integer("modifierFlagsRawValue")});
        }
        return result;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    } catch (const JSONDecodingError&) {
        return std::nullopt;
    }
}

// Starts on the defaults without touching the store; the user's own bindings appear only after
// loadShortcutDefinitions().
AppShortcuts::AppShortcuts(PreferencesStore& preferences)
    : preferences_(preferences), definitions_(defaultShortcutDefinitions()) {}

const std::vector<AppShortcutDefinition>& AppShortcuts::defaultShortcutDefinitions() {
    using namespace shortcut_modifier;
    // Since command already holds Shift, adding shift gives no new combination here: every row
    // means Ctrl+Shift plus its letter. The letters must therefore differ from each other, and
    // from the C, V and A that updateShortcut reserves.
    static const std::vector<AppShortcutDefinition> defaults{
        {AppShortcutAction::commandPalette, "Command Palette", "k", command},
        {AppShortcutAction::newConsole, "Consolă Nouă", "n", command},
        {AppShortcutAction::multiExec, "Multi-Exec", "m", command | shift},
        {AppShortcutAction::splitView, "Split View", "d", command},
        {AppShortcutAction::commandHistory, "Command History", "h", command | shift},
        {AppShortcutAction::toggleRecording, "Toggle Recording", "r", command | shift},
    };
    return defaults;
}

std::vector<AppShortcutDefinition> AppShortcuts::shortcutDefinitionsFromStored(
    const std::vector<StoredShortcutDefinition>& stored) {
    auto definitions = defaultShortcutDefinitions();
    // Titles stay those of the defaults, as the stored form has none. When an action is stored
    // twice, the later entry wins.
    for (const auto& entry : stored) {
        if (!isShortcutKeyToken(entry.keyToken)) continue;
        for (auto& definition : definitions) {
            if (definition.action != entry.action) continue;
            definition.keyToken = entry.keyToken;
            definition.modifierFlagsRawValue = entry.modifierFlagsRawValue;
        }
    }
    return definitions;
}

// Checks run from the cheapest to those that need the whole list, and the first refusal returns
// before anything is changed.
std::optional<std::string> AppShortcuts::updateShortcut(AppShortcutAction action, const std::string& keyToken,
                                                        std::int64_t modifierFlagsRawValue) {
    using namespace shortcut_modifier;
    if (!isShortcutKeyToken(keyToken)) return "Combinația selectată nu este suportată.";
    // Bits outside the known four are dropped here, so they reach neither the comparison nor the
    // store.
    const std::int64_t modifiers = modifierFlagsRawValue & all;
    // Shift alone is refused: 2 & (16 | 8 | 4) is 0. Without a Ctrl or Alt part, a plain typed
    // character would trigger the command.
    if ((modifiers & (command | option | control)) == 0) return "Shortcut-ul trebuie să includă cel puțin Ctrl sau Alt.";
    // Command is Ctrl+Shift here, so command and command+shift are one key combination, and a menu key
    // ignores the case of its character: compare what the user presses, not the stored text and bits,
    // or two menu items would share a key and neither would fire.
    const auto keys = shortcutKeyModifiers(modifiers);
    // Lower case serves the comparison alone; the token is stored as it was given.
    const auto key = text::lowercased(keyToken);
    // Ctrl+Shift+C, V and A are the window's copy, paste and select-all: a menu key on them would take
    // copying and pasting away from the terminal.
    const ShortcutKeyModifiers pasteboardKeys{.control = true, .shift = true, .alt = false};
    if (keys == pasteboardKeys && (key == "c" || key == "v" || key == "a")) {
        return "Combinația este folosită pentru Copiere, Lipire sau Selectează tot.";
    }
    for (const auto& definition : definitions_) {
        // An action does not conflict with itself, so choosing its present combination again is
        // accepted.
        if (definition.action == action) continue;
        // "K" with command and "k" with command | shift both come down to k with Ctrl+Shift, so
        // the second is refused although the stored text and bits differ.
        if (text::lowercased(definition.keyToken) == key && shortcutKeyModifiers(definition.modifierFlagsRawValue) == keys) {
            return "Combinația este deja folosită de " + definition.title + ".";
        }
    }
    const auto entry = std::find_if(definitions_.begin(), definitions_.end(), [&](const auto& d) { return d.action == action; });
    if (entry == definitions_.end()) return "Shortcut-ul selectat nu mai există.";
    entry->keyToken = keyToken;
    entry->modifierFlagsRawValue = modifiers;
    saveShortcutDefinitions();
    changed();
    return std::nullopt;
}

// Saves and announces even when the definition already was the default; an action that is not in
// the list is left alone.
void AppShortcuts::resetShortcut(AppShortcutAction action) {
    const auto entry = std::find_if(definitions_.begin(), definitions_.end(), [&](const auto& d) { return d.action == action; });
    if (entry == definitions_.end()) return;
    *entry = defaultDefinition(action);
    saveShortcutDefinitions();
    changed();
}

void AppShortcuts::loadShortcutDefinitions() {
    std::vector<AppShortcutDefinition> loaded = defaultShortcutDefinitions();
    if (const auto data = preferences_.data(std::string(preferenceKey))) {
        // The view borrows the bytes held by `data`, which stays alive until the end of this if
        // block.
        const std::string_view text(reinterpret_cast<const char*>(data->data()), data->size());
        if (const auto stored = decodeStoredShortcutDefinitions(text)) loaded = shortcutDefinitionsFromStored(*stored);
    }
    // Loading what is already in memory announces nothing, so a first load with an empty store is
    // silent.
    if (loaded == definitions_) return;
    definitions_ = std::move(loaded);
    changed();
}

void AppShortcuts::saveShortcutDefinitions() {
    std::vector<StoredShortcutDefinition> stored;
    stored.reserve(definitions_.size());
    for (const auto& definition : definitions_) {
        stored.push_back({definition.action, definition.keyToken, definition.modifierFlagsRawValue});
    }
    std::string text;
    try {
        text = encodeStoredShortcutDefinitions(stored);
    } catch (const nlohmann::json::exception&) {
        return;  // what is stored stays as it was
    }
    preferences_.setValue(std::string(preferenceKey), std::vector<std::uint8_t>(text.begin(), text.end()));
}

// Replaces the list in memory and announces it without writing to the store; a caller that wants
// it kept calls saveShortcutDefinitions().
void AppShortcuts::setShortcutDefinitions(std::vector<AppShortcutDefinition> definitions) {
    if (definitions == definitions_) return;
    definitions_ = std::move(definitions);
    changed();
}

}  // namespace kestrix
