/*
 * Prepares clipboard text for the terminal and decides whether the user is asked first.
 * makeTerminalPastePayload() walks the text twice, once raw to count controls and once after
 * repair and sanitizing to build the output. The payload it fills then drives both the decision
 * and the wording of the question.
 */
#include "terminal/TerminalPasteText.hpp"

#include <vector>

#include "platform/LocalizedFormat.hpp"
#include "terminal/TerminalControlSequenceSanitizer.hpp"
#include "terminal/TextElement.hpp"

namespace kestrix {

namespace {

bool isCountedControl(char32_t c) {
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F || (c >= 0x80 && c <= 0x9F);
}

}  // namespace

TerminalPastePayload makeTerminalPastePayload(std::string_view text) {
    TerminalPastePayload payload;
    // Counted on the raw text, before sanitize() can take a control away. Tab, LF and CR pass
    // uncounted.
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 0;
        if (isCountedControl(decodeUTF8Scalar(text, i, length))) ++payload.removedControlCharacterCount;
        i += length;
    }
    TerminalControlSequenceSanitizer sanitizer;
    const auto cleaned = sanitizer.sanitize(repairUTF8(text));
    auto& out = payload.sanitizedUTF8;
    out.reserve(cleaned.size());
    bool pendingCR = false;
    auto lineBreak = [&] {
        out.push_back('\n');
        payload.containsNewline = true;
        // The first break also counts the line before it, even an empty one: "\n" alone gives 2,
        // and "a\nb" gives 2 as well.
        payload.lineCount = std::max<std::int64_t>(payload.lineCount, 1) + 1;
        ++payload.unicodeScalarCount;
    };
    for (std::size_t i = 0; i < cleaned.size();) {
        std::size_t length = 0;
        const auto c = decodeUTF8Scalar(cleaned, i, length);
        const auto bytes = std::string_view(cleaned).substr(i, length);
        i += length;
        // The CR has already produced the break, so the LF of a CR LF pair is dropped; "a\r\nb"
        // comes out as "a\nb", while two LFs in a row stay two breaks.
        if (c == '\n' && pendingCR) {
            pendingCR = false;
            continue;
        }
        pendingCR = c == '\r';
        if (c == '\r' || c == '\n') {
            lineBreak();
        } else if (c == 0x7F || (c >= 0x80 && c <= 0x9F) || (c < 0x20 && c != '\t')) {
            continue;
        } else {
            out.append(bytes);
            ++payload.unicodeScalarCount;
            payload.lineCount = std::max<std::int64_t>(payload.lineCount, 1);
        }
    }
    payload.utf8ByteCount = static_cast<std::int64_t>(out.size());
    if (out.empty()) payload.lineCount = 0;
    return payload;
}

// One ground is enough to ask: a removed control, a line break, or a size that reaches the limit
// (exactly 1,048,576 bytes already asks).
bool terminalPasteNeedsConfirmation(const TerminalPastePayload& payload) {
    return payload.removedControlCharacterCount != 0 || payload.containsNewline ||
           payload.utf8ByteCount >= terminalPasteConfirmationByteLimit;
}

std::string terminalPasteConfirmationText(const TerminalPastePayload& payload, std::string_view formattedSize,
                                          const std::function<std::string(std::string_view key)>& text) {
    std::vector<std::string> parts;
    if (payload.lineCount >= 2) parts.push_back(formatLocalized(text("%d linii"), {std::int64_t{payload.lineCount}}));
    if (payload.removedControlCharacterCount > 0) {
        parts.push_back(formatLocalized(text("%d caractere de control eliminate"),
                                        {static_cast<std::int64_t>(payload.removedControlCharacterCount)}));
    }
    if (payload.utf8ByteCount >= terminalPasteConfirmationByteLimit) parts.emplace_back(formattedSize);
    std::string joined;
    // Joined from left to right through the translated pattern, so three parts read "A și B și C"
    // and a single part stays as it is.
    for (const auto& part : parts) joined = joined.empty() ? part : formatLocalized(text("%@ și %@"), {joined, part});
    return formatLocalized(text("Clipboardul conține %@. Trimite doar dacă ai verificat conținutul."), {joined});
}

}  // namespace kestrix
