#pragma once

#include <functional>
#include <optional>
#include <string>

class QKeyEvent;

namespace kestrix {

// A key as the screens' key handlers see it; `command` carries the name of a command.
struct KestrixKeyPress {
    enum class Key { command, escape, enter, up, down, left, right, tab };
    Key key = Key::escape;
    std::string command;
    friend bool operator==(const KestrixKeyPress&, const KestrixKeyPress&) = default;
};

enum class KeyPressResult { handled, ignored };

// Escape, Return (or keypad Enter), the four arrows and Tab, whatever the modifiers; nothing for any other key.
std::optional<KestrixKeyPress> mappedKeyPress(int qtKey);

// Calls the handler for a mapped key and accepts the event; leaves any other key unaccepted for the next handler.
KeyPressResult handleMappedKeyPress(QKeyEvent& event, const std::function<void(const KestrixKeyPress&)>& handler);

}  // namespace kestrix
