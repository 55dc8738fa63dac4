#include "terminal/TerminalSessionKeyBytes.hpp"

#include <algorithm>
#include <array>

namespace kestrix {

std::string functionKeyEscapeSequence(std::int64_t number) {
    static const std::array<const char*, 12> sequences{
        "\x1bOP", "\x1bOQ", "\x1bOR", "\x1bOS", "\x1b[15~", "\x1b[17~",
        "\x1b[18~", "\x1b[19~", "\x1b[20~", "\x1b[21~", "\x1b[23~", "\x1b[24~",
    };
    if (number < 1 || number > 12) return {};
    return sequences[static_cast<std::size_t>(number - 1)];
}

TerminalSessionKeyBytes terminalSessionKeyBytes(const TerminalInputEvent& event, bool applicationCursorKeys) {
    using Kind = TerminalInputEvent::Kind;
    const auto cursor = [&](char final) {
        return std::string(applicationCursorKeys ? "\x1bO" : "\x1b[") + final;
    };
    switch (event.kind()) {
    case Kind::text: return {event.textValue(), true, std::nullopt, false};
    case Kind::function:
        return {functionKeyEscapeSequence(event.functionNumber()), true, "f" + std::to_string(event.functionNumber()), false};
    case Kind::mouse: {
        const auto& mouse = event.mouseEvent();
        return {mouse.usesSGREncoding ? mouse.sgrSequence() : mouse.legacySequence().value_or(std::string()), true,
                std::nullopt, false};
    }
    case Kind::enter: return {"\r", false, "enter", true};
    case Kind::tab: return {"\t", false, "tab", true};
    case Kind::shiftTab: return {"\x1b[Z", true, "shift-tab", true};
    case Kind::backspace: return {"\x7f", false, "backspace", false};
    case Kind::deleteForward: return {"\x1b[3~", true, "delete-forward", true};
    case Kind::insert: return {"\x1b[2~", true, "insert", true};
    case Kind::arrowUp: return {cursor('A'), true, "arrow-up", true};
    case Kind::arrowDown: return {cursor('B'), true, "arrow-down", true};
    case Kind::arrowRight: return {cursor('C'), true, "arrow-right", true};
    case Kind::arrowLeft: return {cursor('D'), true, "arrow-left", true};
    case Kind::home: return {cursor('H'), true, "home", true};
    case Kind::end: return {cursor('F'), true, "end", true};
    case Kind::pageUp: return {"\x1b[5~", true, "page-up", false};
    case Kind::pageDown: return {"\x1b[6~", true, "page-down", false};
    case Kind::escape: return {"\x1b", false, "escape", true};
    case Kind::clearScreen: return {"clear\n", true, "clear command", false};
    case Kind::focusIn: return {"\x1b[I", true, std::nullopt, false};
    case Kind::focusOut: return {"\x1b[O", true, std::nullopt, false};
    case Kind::interrupt: return {"\x03", false, std::nullopt, false};
    case Kind::eof: return {"\x04", false, std::nullopt, false};
    case Kind::paste: break;
    }
    return {event.pastePayload().sanitizedUTF8, false, std::nullopt, false};
}

namespace terminal_paste {

std::int64_t encodedByteCount(const TerminalPastePayload& payload, bool bracketed) {
    return payload.utf8ByteCount + (bracketed ? static_cast<std::int64_t>(startMarker.size() + endMarker.size()) : 0);
}

std::vector<std::string> chunks(const TerminalPastePayload& payload, bool bracketed, std::int64_t chunkLimit) {
    const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(chunkLimit, 1));
    const std::string& text = payload.sanitizedUTF8;
    std::vector<std::string> calls;
    if (bracketed && text.size() <= limit) {
        calls.push_back(std::string(startMarker) + text + std::string(endMarker));
        return calls;
    }
    if (bracketed) calls.emplace_back(startMarker);
    for (std::size_t offset = 0; offset < text.size(); offset += limit) {
        calls.push_back(text.substr(offset, limit));
    }
    if (bracketed) calls.emplace_back(endMarker);
    return calls;
}

}  // namespace terminal_paste

}  // namespace kestrix
