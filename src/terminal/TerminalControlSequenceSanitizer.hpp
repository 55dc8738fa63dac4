#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kestrix {

// Removes escape sequences and stray control characters from terminal output text. A sequence cut off at
// the end of a chunk is held back in `pending` until the next call completes it.
struct TerminalControlSequenceSanitizer {
    static constexpr std::size_t maximumPendingCharacters = 16'384;

    std::string pending;
    // Keeps what edits the current line in place: backspace and the CSI sequences that move along the line or
    // erase in it (final byte C, D, K or P, plain numeric parameters), for a reader that replays them.
    bool keepsLineEdits = false;

    std::string sanitize(std::string_view text);

    friend bool operator==(const TerminalControlSequenceSanitizer&, const TerminalControlSequenceSanitizer&) = default;
};

// What an OSC payload asks for; `other` carries the command text.
struct OSCCommandKind {
    enum class Case { clipboard, hyperlink, other };

    Case kind = Case::other;
    std::string command;  // only for other

    static OSCCommandKind clipboard() { return {Case::clipboard, {}}; }
    static OSCCommandKind hyperlink() { return {Case::hyperlink, {}}; }
    static OSCCommandKind other(std::string command) { return {Case::other, std::move(command)}; }

    friend bool operator==(const OSCCommandKind&, const OSCCommandKind&) = default;
};

struct OSCCommandParts {
    OSCCommandKind kind;
    std::string payload;  // the whole payload, trimmed

    friend bool operator==(const OSCCommandParts&, const OSCCommandParts&) = default;
};

// The text without the line edits a sanitizer that keeps them let through.
std::string withoutLineEdits(std::string_view sanitized);

// What a row shows left of the cursor once its carriage returns and the line edits a sanitizer that keeps them
// let through are carried out; each code point takes one column.
std::string rowLeftOfCursor(std::string_view sanitizedRow);

// Classifies the payload between ESC ] and the terminator by its leading number.
OSCCommandParts oscCommandParts(std::string_view payload);

// A picture of raw output for debug logs: control bytes spelled out, runs of other bytes only counted.
std::string escapedControlText(std::span<const std::uint8_t> bytes);
std::string escapedControlText(std::string_view bytes);

// Two lower-case hex digits per byte.
std::string hexEncodedString(std::span<const std::uint8_t> bytes);
std::string hexEncodedString(std::string_view bytes);

}  // namespace kestrix
