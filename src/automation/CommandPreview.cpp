/*
 * Turns commands and their results into short texts for the log. A command is masked first, then
 * reduced to a stub when it names a secret, or else flattened and cut; a result is reduced to its
 * exit code and two counts, so none of the output is repeated.
 */
#include "automation/CommandPreview.hpp"

#include "ai/SensitiveTextMasking.hpp"
#include "platform/Text.hpp"
#include "terminal/TextElement.hpp"

namespace kestrix {

namespace {

constexpr std::size_t previewCharacterLimit = 96;

std::string replacingAll(std::string text, char from, char to) {
    for (auto& c : text) {
        if (c == from) c = to;
    }
    return text;
}

}  // namespace

// Steps over whole text elements, so a cut does not split a multi-byte character. With a count of
// 3, "abcd" gives "abc" and sets cut; "abc" comes back whole and clears it.
std::string prefixOfTextElements(std::string_view text, std::size_t count, bool& cut) {
    TextElementWalker walker(text);
    std::size_t position = 0;
    for (std::size_t taken = 0; taken < count && position < text.size(); ++taken) position = walker.next(position);
    cut = position < text.size();
    return std::string(text.substr(0, position));
}

std::optional<std::string> commandPreviewText(std::string_view command) {
    const auto trimmed = text::trimmingWhitespaceAndNewlines(command);
    if (trimmed.empty()) return std::nullopt;
    const auto masked = redactSensitiveText(trimmed);
    // Asks about the unmasked text, since masking may already have taken out what this check looks
    // for.
    if (commandContainsSecret(trimmed)) {
        return redactedCommandPreview(std::string_view(masked)).value_or("[REDACTED]");
    }
    const auto flattened = text::trimmed(replacingAll(replacingAll(masked, '\n', ' '), '\r', ' '));
    bool cut = false;
    auto preview = prefixOfTextElements(flattened, previewCharacterLimit, cut);
    if (cut) preview += "...";
    return preview;
}

std::string commandPreviewDetails(std::string_view summary, std::string_view command) {
    auto details = redactSensitiveText(summary);
    if (const auto preview = commandPreviewText(command)) details += "\nCommand preview: " + *preview;
    return details;
}

std::string commandResultSummary(std::int64_t exitCode, std::string_view output) {
    auto summary = "Exit " + std::to_string(exitCode);
    const auto trimmed = text::trimmingWhitespaceAndNewlines(output);
    if (trimmed.empty()) return summary;
    // Counts a line once it holds anything but its break: "a\n\nb" gives 2, while a line of spaces
    // between them would count too.
    std::int64_t lines = 0;
    bool lineHasText = false;
    for (std::size_t position = 0; position < trimmed.size();) {
        // A CR LF pair counts as one break, like any other single line break.
        std::size_t breakLength = trimmed.substr(position, 2) == "\r\n" ? 2 : text::lineBreakLength(trimmed.substr(position));
        if (breakLength > 0) {
            if (lineHasText) ++lines;
            lineHasText = false;
            position += breakLength;
        } else {
            lineHasText = true;
            ++position;
        }
    }
    // The trimmed text does not end in a break, so the last line is counted here.
    if (lineHasText) ++lines;
    summary += "\nOutput lines: " + std::to_string(lines);
    summary += "\nOutput bytes: " + std::to_string(trimmed.size());
    return summary;
}

}  // namespace kestrix
