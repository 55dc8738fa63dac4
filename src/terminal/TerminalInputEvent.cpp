/*
 * Builds input events whose kind and payload agree, and names them for logs. The constructor sets
 * only the kind and leaves the payload as monostate; the four payload factories fill it straight
 * after, and key refuses their kinds. The typed accessors depend on this pairing, since std::get
 * throws when the variant holds another alternative.
 */
#include "terminal/TerminalInputEvent.hpp"

#include <stdexcept>
#include <utility>

namespace kestrix {

TerminalInputEvent TerminalInputEvent::text(std::string text) {
    TerminalInputEvent event(Kind::text);
    event.payload_.emplace<std::string>(std::move(text));
    return event;
}

TerminalInputEvent TerminalInputEvent::paste(TerminalPastePayload payload) {
    TerminalInputEvent event(Kind::paste);
    event.payload_.emplace<TerminalPastePayload>(std::move(payload));
    return event;
}

TerminalInputEvent TerminalInputEvent::function(std::int64_t number) {
    TerminalInputEvent event(Kind::function);
    event.payload_.emplace<std::int64_t>(number);
    return event;
}

TerminalInputEvent TerminalInputEvent::mouse(TerminalMouseEvent mouseEvent) {
    TerminalInputEvent event(Kind::mouse);
    event.payload_.emplace<TerminalMouseEvent>(mouseEvent);
    return event;
}

TerminalInputEvent TerminalInputEvent::key(Kind kind) {
    switch (kind) {
    case Kind::text:
    case Kind::paste:
    case Kind::function:
    case Kind::mouse:
        // An event built here would keep monostate, so textValue or its siblings would throw only
        // later, when the event is read.
        throw std::invalid_argument("terminal input event kind needs a payload");
    default:
        return TerminalInputEvent(kind);
    }
}

std::string TerminalInputEvent::logLabel() const {
    switch (kind_) {
    case Kind::text: return "text";
    case Kind::paste: return "paste";
    // The number is logged as stored: function(5) gives "f5".
    case Kind::function: return "f" + std::to_string(functionNumber());
    case Kind::mouse: return "mouse-" + std::string(TerminalMouseEvent::kindName(mouseEvent().kind));
    case Kind::enter: return "enter";
    case Kind::tab: return "tab";
    case Kind::shiftTab: return "shift-tab";
    case Kind::backspace: return "backspace";
    case Kind::deleteForward: return "delete-forward";
    case Kind::insert: return "insert";
    case Kind::arrowUp: return "arrow-up";
    case Kind::arrowDown: return "arrow-down";
    case Kind::arrowLeft: return "arrow-left";
    case Kind::arrowRight: return "arrow-right";
    case Kind::home: return "home";
    case Kind::end: return "end";
    case Kind::pageUp: return "page-up";
    case Kind::pageDown: return "page-down";
    case Kind::escape: return "escape";
    case Kind::clearScreen: return "clear-screen";
    case Kind::interrupt: return "interrupt";
    case Kind::eof: return "eof";
    case Kind::focusIn: return "focus-in";
    case Kind::focusOut: return "focus-out";
    }
    // Reached only when kind_ matches no enumerator, such as a cast integer, which key's default
    // branch lets through. With no default above, compilers can warn when a new Kind lacks a
    // label.
    return "unknown";
}

}  // namespace kestrix
