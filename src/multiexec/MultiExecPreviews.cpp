#include "multiexec/MultiExecPreviews.hpp"

#include "ai/SensitiveTextMasking.hpp"
#include "platform/Text.hpp"
#include "terminal/TextElement.hpp"

namespace kestrix {

namespace {

constexpr std::size_t previewTextElementLimit = 72;
constexpr std::string_view emptyPreview = "Command preview: [empty]";

std::string flattened(std::string text) {
    for (auto& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return text::trimmed(text);
}

std::string shortened(const std::string& text) {
    TextElementWalker walker(text);
    std::size_t position = 0;
    for (std::size_t taken = 0; taken < previewTextElementLimit && position < text.size(); ++taken) position = walker.next(position);
    if (position >= text.size()) return text;
    return text.substr(0, position) + "...";
}

// Pieces between line breaks of any kind (a CR LF pair is one break) that are not empty.
std::size_t nonEmptyLineCount(std::string_view output) {
    std::size_t lines = 0;
    bool lineHasText = false;
    for (std::size_t position = 0; position < output.size();) {
        const std::size_t breakLength = output.substr(position, 2) == "\r\n" ? 2 : text::lineBreakLength(output.substr(position));
        if (breakLength > 0) {
            if (lineHasText) ++lines;
            lineHasText = false;
            position += breakLength;
        } else {
            lineHasText = true;
            ++position;
        }
    }
    return lineHasText ? lines + 1 : lines;
}

}  // namespace

std::optional<std::string> multiExecCommandPreview(std::string_view command) {
    const auto trimmed = text::trimmingWhitespaceAndNewlines(command);
    if (trimmed.empty()) return std::nullopt;
    const auto masked = applySecretMaskingRules(trimmed);
    std::string preview;
    if (commandContainsSecret(trimmed)) {
        preview = redactedCommandPreview(std::string_view(masked)).value_or("[REDACTED]");
    } else {
        preview = shortened(flattened(masked));
    }
    return "Command preview: " + preview + "\nCommand bytes: " + std::to_string(trimmed.size());
}

std::string multiExecCommandPreviewWithHosts(std::string_view command, const std::vector<std::string>& hostNames) {
    auto text = multiExecCommandPreview(command).value_or(std::string(emptyPreview));
    text += "\nHosts: ";
    for (std::size_t index = 0; index < hostNames.size(); ++index) {
        if (index > 0) text += ", ";
        text += hostNames[index];
    }
    return text;
}

std::string multiExecHostResultPreview(std::string_view command, std::optional<int> exitCode, std::string_view output,
                                       std::string_view durationText) {
    auto text = multiExecCommandPreview(command).value_or(std::string(emptyPreview));
    text += "\nExit code: " + (exitCode ? std::to_string(*exitCode) : std::string("n/a"));
    text += "\nOutput lines: " + std::to_string(nonEmptyLineCount(output));
    text += "\nOutput bytes: " + std::to_string(output.size());
    text += "\nDuration: ";
    text += durationText;
    return text;
}

}  // namespace kestrix
