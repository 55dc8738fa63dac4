#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/TerminalInputEvent.hpp"
#include "terminal/TerminalPastePayload.hpp"

namespace kestrix {

// The bytes one input event puts on the shell channel, and how the session writes them.
struct TerminalSessionKeyBytes {
    std::string bytes;
    // True for the channel's send (text), false for write (bytes); the wire bytes are the same.
    bool usesSend = true;
    // What the debug line before the write names ("enter", "f5", "clear command"), when one is written.
    std::optional<std::string> logName;
    // The tracked prompt input is cleared after a successful write.
    bool clearsTrackedInput = false;

    friend bool operator==(const TerminalSessionKeyBytes&, const TerminalSessionKeyBytes&) = default;
};

// ESC O P ... ESC [ 2 4 ~ for F1 to F12; empty for other numbers.
std::string functionKeyEscapeSequence(std::int64_t number);

// The bytes of every event except paste, interrupt and end-of-file (those take their own paths).
TerminalSessionKeyBytes terminalSessionKeyBytes(const TerminalInputEvent& event, bool applicationCursorKeys);

// Bracketed-paste markers and the chunked write of a paste.
namespace terminal_paste {

inline constexpr std::string_view startMarker = "\x1b[200~";
inline constexpr std::string_view endMarker = "\x1b[201~";

// utf8ByteCount, plus the 12 marker bytes when bracketed.
std::int64_t encodedByteCount(const TerminalPastePayload& payload, bool bracketed);

// The writer calls in order: markers and payload joined when bracketed and within the limit; otherwise
// the start marker alone, the payload in chunks of at most `chunkLimit` (taken as at least 1) and the end
// marker alone; without bracketing only the chunks.
std::vector<std::string> chunks(const TerminalPastePayload& payload, bool bracketed, std::int64_t chunkLimit);

}  // namespace terminal_paste

}  // namespace kestrix
