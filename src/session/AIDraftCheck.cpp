#include "session/AIDraftCheck.hpp"

#include <algorithm>

#include "platform/Text.hpp"
#include "terminal/TextElement.hpp"

namespace kestrix {

namespace {

constexpr std::size_t maximumDraftCharacters = 800;
constexpr std::string_view securityCheckWord = "/security-check";

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Compared byte by byte, so no non-ASCII letter can fold into the slash word.
bool startsWithSlashWord(std::string_view text) {
    if (text.size() < securityCheckWord.size()) return false;
    return std::equal(securityCheckWord.begin(), securityCheckWord.end(), text.begin(),
                      [](char wanted, char actual) { return wanted == asciiLower(actual); });
}

}  // namespace

bool isSafeAIDraft(std::string_view command) {
    if (command.empty() || !text::isValidUTF8(command)) return false;
    // Scalars below 32 and 127 are exactly these single bytes in UTF-8.
    const bool hasControl = std::any_of(command.begin(), command.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
    if (hasControl) return false;
    // C1 controls and the Unicode line and paragraph separators break a line too.
    for (std::size_t offset = 0; offset < command.size();) {
        const auto scalar = text::decodeUTF8Scalar(command, offset);
        if ((scalar.value >= 0x80 && scalar.value <= 0x9f) || text::lineBreakLength(command.substr(offset)) > 0) return false;
        offset += scalar.length;
    }
    return command.size() <= maximumDraftCharacters || countTextElements(command) <= maximumDraftCharacters;
}

std::optional<std::string> securityCheckTarget(std::string_view prompt) {
    const auto trimmedPrompt = text::trimmingWhitespaceAndNewlines(prompt);
    if (!startsWithSlashWord(trimmedPrompt)) return std::nullopt;
    const auto rest = trimmedPrompt.substr(securityCheckWord.size());
    if (!rest.empty() && !text::isWhitespace(text::decodeUTF8Scalar(rest, 0).value)) return std::nullopt;
    const auto command = text::trimmingWhitespaceAndNewlines(rest);
    if (!isSafeAIDraft(command)) return std::nullopt;
    return std::string(command);
}

}  // namespace kestrix
