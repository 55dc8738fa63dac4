#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "terminal/TerminalMouseEvent.hpp"
#include "terminal/TerminalPastePayload.hpp"

namespace kestrix {

// One user input on its way to the remote shell; the session turns it into bytes.
class TerminalInputEvent {
public:
    enum class Kind {
        text, paste, function, mouse,
        enter, tab, shiftTab, backspace, deleteForward, insert,
        arrowUp, arrowDown, arrowLeft, arrowRight,
        home, end, pageUp, pageDown,
        escape, clearScreen, interrupt, eof, focusIn, focusOut,
    };

    static TerminalInputEvent text(std::string text);
    static TerminalInputEvent paste(TerminalPastePayload payload);
    static TerminalInputEvent function(std::int64_t number);
    static TerminalInputEvent mouse(TerminalMouseEvent event);
    // A case without payload; throws std::invalid_argument for text, paste, function and mouse.
    static TerminalInputEvent key(Kind kind);

    Kind kind() const { return kind_; }
    // The payload of the matching case; throws std::bad_variant_access for any other case.
    const std::string& textValue() const { return std::get<std::string>(payload_); }
    const TerminalPastePayload& pastePayload() const { return std::get<TerminalPastePayload>(payload_); }
    std::int64_t functionNumber() const { return std::get<std::int64_t>(payload_); }
    const TerminalMouseEvent& mouseEvent() const { return std::get<TerminalMouseEvent>(payload_); }

    // Names the event for debug logs without any typed or pasted content.
    std::string logLabel() const;

    friend bool operator==(const TerminalInputEvent&, const TerminalInputEvent&) = default;

private:
    using Payload = std::variant<std::monostate, std::string, TerminalPastePayload, std::int64_t, TerminalMouseEvent>;

    explicit TerminalInputEvent(Kind kind) : kind_(kind) {}

    Kind kind_;
    Payload payload_;
};

}  // namespace kestrix
