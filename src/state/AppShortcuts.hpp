#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "platform/RawValue.hpp"

namespace kestrix {

class PreferencesStore;

// The application commands a user can bind a key combination to, in settings-list order.
enum class AppShortcutAction { commandPalette, newConsole, multiExec, splitView, commandHistory, toggleRecording };

template <>
struct RawValues<AppShortcutAction> {
    static constexpr std::array table{
        std::pair{AppShortcutAction::commandPalette, std::string_view("commandPalette")},
        std::pair{AppShortcutAction::newConsole, std::string_view("newConsole")},
        std::pair{AppShortcutAction::multiExec, std::string_view("multiExec")},
        std::pair{AppShortcutAction::splitView, std::string_view("splitView")},
        std::pair{AppShortcutAction::commandHistory, std::string_view("commandHistory")},
        std::pair{AppShortcutAction::toggleRecording, std::string_view("toggleRecording")},
    };
};

// Stored modifier bits of a shortcut. The values are those of the stored form and keep their meaning
// on every platform; `shortcutKeyModifiers` says which keys a user holds for them here.
namespace shortcut_modifier {
inline constexpr std::int64_t shift = 2;
inline constexpr std::int64_t control = 4;
inline constexpr std::int64_t option = 8;
inline constexpr std::int64_t command = 16;
inline constexpr std::int64_t all = shift | control | option | command;
}  // namespace shortcut_modifier

// The physical keys held for a stored modifier set. The design's command key is Ctrl+Shift here, so
// that Ctrl+C, Ctrl+D, Ctrl+K and friends still reach the shell; option is Alt.
struct ShortcutKeyModifiers {
    bool control = false;
    bool shift = false;
    bool alt = false;

    friend bool operator==(const ShortcutKeyModifiers&, const ShortcutKeyModifiers&) = default;
};
ShortcutKeyModifiers shortcutKeyModifiers(std::int64_t modifierFlagsRawValue);
// The keys a user presses for a shortcut, named as this platform names them: "Ctrl+", "Alt+" and "Shift+"
// in that order, then "Space", "Enter", "Esc", "Tab", an upper-cased character, or a longer token unchanged
// ("Ctrl+Shift+K" for command and "k").
std::string shortcutDisplayLabel(std::string_view keyToken, std::int64_t modifierFlagsRawValue);

// "space", "return", "escape", "tab", or exactly one user-perceived character of valid UTF-8.
bool isShortcutKeyToken(std::string_view keyToken);

struct AppShortcutDefinition {
    AppShortcutAction action = AppShortcutAction::commandPalette;
    std::string title;
    std::string keyToken;
    std::int64_t modifierFlagsRawValue = 0;

    friend bool operator==(const AppShortcutDefinition&, const AppShortcutDefinition&) = default;
};

// The persisted form of one definition: no title.
struct StoredShortcutDefinition {
    AppShortcutAction action = AppShortcutAction::commandPalette;
    std::string keyToken;
    std::int64_t modifierFlagsRawValue = 0;

    friend bool operator==(const StoredShortcutDefinition&, const StoredShortcutDefinition&) = default;
};

// UTF-8 JSON array of {"action", "keyToken", "modifierFlagsRawValue"} objects.
std::string encodeStoredShortcutDefinitions(const std::vector<StoredShortcutDefinition>& definitions);
// Nothing when the text is not such an array; one unknown action fails the whole array.
std::optional<std::vector<StoredShortcutDefinition>> decodeStoredShortcutDefinitions(std::string_view json);

// The application's shortcut bindings: always one definition per action, in action order, saved to
// the preferences store after every change. Main thread only.
class AppShortcuts {
public:
    static constexpr std::string_view preferenceKey = "app.preferences.shortcuts.definitions";

    explicit AppShortcuts(PreferencesStore& preferences);

    static const std::vector<AppShortcutDefinition>& defaultShortcutDefinitions();
    // Stored entries over the defaults; entries whose key token names no key are ignored.
    static std::vector<AppShortcutDefinition> shortcutDefinitionsFromStored(const std::vector<StoredShortcutDefinition>& stored);

    const std::vector<AppShortcutDefinition>& shortcutDefinitions() const { return definitions_; }

    // Nothing on success, otherwise the refusal text; a refused change changes and saves nothing.
    std::optional<std::string> updateShortcut(AppShortcutAction action, const std::string& keyToken,
                                              std::int64_t modifierFlagsRawValue);
    void resetShortcut(AppShortcutAction action);
    // Defaults when nothing is stored or the stored list cannot be read; writes nothing back.
    void loadShortcutDefinitions();
    void saveShortcutDefinitions();
    // A restored configuration backup's list, already merged over the defaults.
    void setShortcutDefinitions(std::vector<AppShortcutDefinition> definitions);

    boost::signals2::signal<void()> changed;

private:
    PreferencesStore& preferences_;
    std::vector<AppShortcutDefinition> definitions_;
};

}  // namespace kestrix
