#pragma once

#include <cstdint>
#include <string>

namespace kestrix {

// Pasted or inserted text after cleaning, as the terminal view hands it to the session.
struct TerminalPastePayload {
    std::string sanitizedUTF8;  // UTF-8 bytes with escape sequences and control characters removed
    std::int64_t removedControlCharacterCount = 0;
    std::int64_t lineCount = 0;
    bool containsNewline = false;
    std::int64_t utf8ByteCount = 0;
    std::int64_t unicodeScalarCount = 0;

    friend bool operator==(const TerminalPastePayload&, const TerminalPastePayload&) = default;
};

}  // namespace kestrix
