/*
 * Classifies transcript lines by keywords and tests raw output for control bytes, with no state
 * between calls.
 */
#include "shell/TerminalLogLineClassification.hpp"

#include <algorithm>
#include <initializer_list>
#include <string>

#include "platform/Text.hpp"

namespace kestrix {

namespace {

bool containsAny(std::string_view text, std::initializer_list<std::string_view> needles) {
    return std::any_of(needles.begin(), needles.end(),
                       [text](std::string_view needle) { return text.find(needle) != std::string_view::npos; });
}

// Bytes from 0x20 up count as plain, so DEL and the parts of a multi-byte UTF-8 character pass.
bool isControlOrEscapeByte(std::uint8_t byte) {
    return byte == 0x1B || (byte < 0x20 && byte != 0x09 && byte != 0x0A && byte != 0x0D);
}

}  // namespace

TerminalBuffer::Line::Kind classifyLogLineKind(std::string_view text) {
    using Kind = TerminalBuffer::Line::Kind;
    // Tested before the keywords, so "me@host:~$ ./failed.sh" is a prompt although it holds
    // "failed".
    if (text.find('$') != std::string_view::npos && text.find('@') != std::string_view::npos) return Kind::prompt;
    const std::string lowered = text::lowercased(text);
    // These are substring matches, so the order decides: "connection failed, still active" is an
    // error, not a success.
    if (containsAny(lowered, {"error", "failed", "denied"})) return Kind::error;
    if (containsAny(lowered, {"warning", "warn"})) return Kind::warning;
    if (containsAny(lowered, {"connected", "active", "success"})) return Kind::success;
    return Kind::output;
}

bool containsControlBytes(std::span<const std::uint8_t> bytes) {
    return std::any_of(bytes.begin(), bytes.end(), isControlOrEscapeByte);
}

bool containsControlBytes(std::string_view bytes) {
    return std::any_of(bytes.begin(), bytes.end(),
                       [](char c) { return isControlOrEscapeByte(static_cast<std::uint8_t>(c)); });
}

}  // namespace kestrix
