/*
 * Converts between key presses, stored token and modifier pairs, and Qt key sequences, keeping no
 * state. A captured press goes through fromEvent into the stored form; menuKeySequence takes the
 * stored form back to Qt by way of keyEquivalent and shortcutQtModifiers.
 */
#include "ui/shell/CapturedShortcutCombination.hpp"

#include <QKeyEvent>
#include <QString>

#include "state/AppShortcuts.hpp"

namespace kestrix {

std::optional<std::string> CapturedShortcutCombination::eventKeyToken(const QKeyEvent& event) {
    switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return "return";
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as Backtab, so both give the same token.
    case Qt::Key_Backtab:
        return "tab";
    case Qt::Key_Space:
        return "space";
    default:
        break;
    }
    // Qt names a printable ASCII key by its character (letters upper-case) whatever the modifiers.
    const int key = event.key();
    // Leaves 0x21 to 0x7E, which also fits a char. Escape, arrows and function keys have far
    // larger codes and give no token.
    if (key <= 0x20 || key >= 0x7F) return std::nullopt;
    auto character = static_cast<char>(key);
    if (character >= 'A' && character <= 'Z') character = static_cast<char>(character - 'A' + 'a');
    return std::string(1, character);
}

std::optional<CapturedShortcutCombination> CapturedShortcutCombination::fromEvent(const QKeyEvent& event) {
    using namespace shortcut_modifier;
    const auto held = event.modifiers();
    const bool control = held.testFlag(Qt::ControlModifier);
    const bool shiftKey = held.testFlag(Qt::ShiftModifier);
    std::int64_t modifiers = 0;
    // Ctrl and Shift together become the single command bit, and shift is not stored beside it:
    // Ctrl+Shift+K gives "k" with command, and holding Alt too adds option.
    if (control && shiftKey) {
        modifiers |= command;
    } else if (control) {
        // Qualified because the local bool of the same name hides the constant.
        modifiers |= shortcut_modifier::control;
    } else if (shiftKey) {
        modifiers |= shift;
    }
    if (held.testFlag(Qt::AltModifier)) modifiers |= option;
    // Shift alone or no modifier is ordinary typing, so it is refused.
    if ((modifiers & (command | option | shortcut_modifier::control)) == 0) return std::nullopt;
    auto token = eventKeyToken(event);
    if (!token) return std::nullopt;
    return CapturedShortcutCombination{std::move(*token), modifiers};
}

std::optional<int> CapturedShortcutCombination::keyEquivalent(std::string_view token) {
    if (token == "space") return Qt::Key_Space;
    if (token == "return") return Qt::Key_Return;
    if (token == "escape") return Qt::Key_Escape;
    if (token == "tab") return Qt::Key_Tab;
    const auto text = QString::fromUtf8(token.data(), static_cast<qsizetype>(token.size()));
    const auto codePoints = text.toUcs4();
    // Counts code points, not UTF-16 units, so a character stored as a surrogate pair still counts
    // as one; an empty token gives nothing.
    if (codePoints.size() != 1) return std::nullopt;
    // Qt keys of letters are their upper-case code points; the menu matches either case.
    const char32_t codePoint = codePoints.front();
    const auto upper = QString::fromUcs4(&codePoint, 1).toLower().toUpper().toUcs4();
    // Upper-casing can lengthen a text: "ß" becomes "SS", which is no single key.
    if (upper.size() != 1) return std::nullopt;
    return static_cast<int>(upper.front());
}

std::string CapturedShortcutCombination::displayLabel(std::string_view token, std::int64_t modifiers) {
    return shortcutDisplayLabel(token, modifiers);
}

Qt::KeyboardModifiers shortcutQtModifiers(std::int64_t modifierFlagsRawValue) {
    const auto keys = shortcutKeyModifiers(modifierFlagsRawValue);
    Qt::KeyboardModifiers modifiers;
    if (keys.control) modifiers |= Qt::ControlModifier;
    if (keys.shift) modifiers |= Qt::ShiftModifier;
    if (keys.alt) modifiers |= Qt::AltModifier;
    return modifiers;
}

QKeySequence menuKeySequence(std::string_view keyToken, std::int64_t modifierFlagsRawValue) {
    // An empty token, for example, ends up as K with the given modifiers.
    const int key = CapturedShortcutCombination::keyEquivalent(keyToken).value_or(Qt::Key_K);
    return QKeySequence(QKeyCombination(shortcutQtModifiers(modifierFlagsRawValue), static_cast<Qt::Key>(key)));
}

}  // namespace kestrix
