#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <QKeySequence>

class QKeyEvent;

namespace kestrix {

// A key combination captured from a key press: the key token ("space", "return", "escape", "tab" or one
// lower-case character) and the stored modifier bits of `shortcut_modifier`.
struct CapturedShortcutCombination {
    std::string keyToken;
    std::int64_t modifiers = 0;

    friend bool operator==(const CapturedShortcutCombination&, const CapturedShortcutCombination&) = default;

    // Return and keypad Enter give "return", Tab "tab", Space "space"; otherwise the key's one printable
    // ASCII character, lower-cased; nothing for any other key.
    static std::optional<std::string> eventKeyToken(const QKeyEvent& event);
    // Ctrl+Shift is command, Ctrl alone control, Alt option, Shift alone shift. Nothing without command,
    // option or control, or for a key without a token.
    static std::optional<CapturedShortcutCombination> fromEvent(const QKeyEvent& event);
    // The Qt key of a token: the named keys, or the one character of a one-character token; nothing otherwise.
    static std::optional<int> keyEquivalent(std::string_view token);
    // The keys pressed here, as `shortcutDisplayLabel` names them: "Ctrl+Shift+K" for command and "k".
    static std::string displayLabel(std::string_view token, std::int64_t modifiers);
};

// The Qt modifiers a user holds for stored modifier bits.
Qt::KeyboardModifiers shortcutQtModifiers(std::int64_t modifierFlagsRawValue);

// The key sequence of a menu item bound to a definition's token and modifiers: K when the token has no key.
QKeySequence menuKeySequence(std::string_view keyToken, std::int64_t modifierFlagsRawValue);

}  // namespace kestrix
