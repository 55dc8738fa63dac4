/*
 * Runs tables of inputs through the shortcut code and compares the results. A held key combination
 * goes in as a Qt key event and comes out as a token plus modifier bits; such pairs are then
 * turned into a Qt key, a readable label or a menu key sequence. The tests share no state, so a
 * new case is one more row in its table.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>

#include "state/AppShortcuts.hpp"
#include "ui/shell/CapturedShortcutCombination.hpp"

namespace kestrix {
namespace {

namespace m = shortcut_modifier;

// Ctrl+Shift is stored as the command bit without a shift bit of its own, while Alt+Shift keeps
// option and shift apart. The result is empty when no modifier but Shift is held, or when the key
// has no token.
TEST(CapturedShortcutCombination, FromEventMapsHeldKeysToStoredModifiers) {
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers held;
        QString text;
        std::optional<CapturedShortcutCombination> expected;
    };
    const Case cases[] = {
        {"shift alone is no shortcut", Qt::Key_A, Qt::ShiftModifier, "A", std::nullopt},
        {"plain letter", Qt::Key_A, Qt::NoModifier, "a", std::nullopt},
        {"ctrl+shift is command", Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier, "A", CapturedShortcutCombination{"a", m::command}},
        {"ctrl alone is control", Qt::Key_Return, Qt::ControlModifier, "\r", CapturedShortcutCombination{"return", m::control}},
        {"keypad enter is return", Qt::Key_Enter, Qt::ControlModifier | Qt::ShiftModifier | Qt::KeypadModifier, "\r",
         CapturedShortcutCombination{"return", m::command}},
        {"alt is option", Qt::Key_Space, Qt::AltModifier, " ", CapturedShortcutCombination{"space", m::option}},
        {"alt+shift keeps shift", Qt::Key_Tab, Qt::AltModifier | Qt::ShiftModifier, "\t",
         CapturedShortcutCombination{"tab", m::option | m::shift}},
        {"arrow has no token", Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier, "", std::nullopt},
        {"non-ASCII key has no token", 0xE9, Qt::ControlModifier, QString(QChar(0xE9)), std::nullopt},
        {"control letter text is ignored", Qt::Key_K, Qt::ControlModifier, "\x0b", CapturedShortcutCombination{"k", m::control}},
        {"punctuation", Qt::Key_Period, Qt::ControlModifier | Qt::AltModifier, ".",
         CapturedShortcutCombination{".", m::control | m::option}},
    };
    for (const auto& c : cases) {
        // Ctrl+K carries the text \x0b, yet the expected token is k, so there the token has to
        // come from the key code and not from the text.
        const QKeyEvent event(QEvent::KeyPress, c.key, c.held, c.text);
        EXPECT_EQ(CapturedShortcutCombination::fromEvent(event), c.expected) << c.name;
    }
}

// Single letters match in either case, but named tokens must be lower case: space gives a key,
// Space gives none. For é the code is 0xC9, the capital É, because Qt numbers Latin-1 letter keys
// by their capitals.
TEST(CapturedShortcutCombination, KeyEquivalentOfTokens) {
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"space", Qt::Key_Space}, {"return", Qt::Key_Return}, {"escape", Qt::Key_Escape}, {"tab", Qt::Key_Tab},
        {"A", Qt::Key_A},         {"k", Qt::Key_K},           {"é", 0xC9},               {".", Qt::Key_Period},
        {"Space", std::nullopt},  {"F5", std::nullopt},       {"", std::nullopt},
    };
    for (const auto& [token, key] : cases) EXPECT_EQ(CapturedShortcutCombination::keyEquivalent(token), key) << token;
}

// A shift bit beside command adds nothing, since command already reads Ctrl+Shift. A token without
// a display name, such as home, is shown unchanged.
TEST(CapturedShortcutCombination, DisplayLabelNamesTheKeysPressedHere) {
    // Command is Ctrl+Shift here; no key is named by a glyph of another platform.
    const std::tuple<const char*, std::int64_t, std::string> cases[] = {
        {"k", m::command, "Ctrl+Shift+K"},
        {"k", m::command | m::shift, "Ctrl+Shift+K"},
        {"k", m::control, "Ctrl+K"},
        {"return", m::control | m::option, "Ctrl+Alt+Enter"},
        {"space", 0, "Space"},
        {"a", 0, "A"},
        {"home", 0, "home"},
        {"tab", m::all, "Ctrl+Alt+Shift+Tab"},
        {"escape", m::option, "Alt+Esc"},
        {"ä", m::command, "Ctrl+Shift+Ä"},
    };
    for (const auto& [token, modifiers, label] : cases) {
        EXPECT_EQ(CapturedShortcutCombination::displayLabel(token, modifiers), label) << token;
    }
}

// A token with no key equivalent, here the capitalised Space, is replaced by K while its modifiers
// stay.
TEST(CapturedShortcutCombination, MenuKeySequenceFallsBackToK) {
    const std::tuple<const char*, std::int64_t, QKeySequence> cases[] = {
        {"k", m::command, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K)},
        {"m", m::command | m::shift, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M)},
        {"return", m::command, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Return)},
        {"Space", m::command, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K)},
        {"c", m::control, QKeySequence(Qt::CTRL | Qt::Key_C)},
        {"x", m::option, QKeySequence(Qt::ALT | Qt::Key_X)},
    };
    for (const auto& [token, modifiers, sequence] : cases) {
        EXPECT_EQ(menuKeySequence(token, modifiers), sequence) << token << " " << modifiers;
    }
}

}  // namespace
}  // namespace kestrix
