#include "recording/RecordingRedaction.hpp"

#include <vector>

#include "ai/SensitiveTextMasking.hpp"
#include "platform/Text.hpp"
#include "shell/ShellIntegrationText.hpp"

namespace kestrix {

namespace {

constexpr std::size_t kMacroPreviewCharacters = 72;

std::string countLines(std::int64_t lines, std::int64_t bytes) {
    return "Output lines: " + std::to_string(lines) + "\nOutput bytes: " + std::to_string(bytes);
}

}  // namespace

std::string recordedCommandText(std::string_view command, bool maskSensitiveInput, bool& containsSecret) {
    const std::string normalized = normalizingLineEnds(command);
    const std::string_view trimmed = text::trimmingWhitespaceAndNewlines(normalized);
    containsSecret = !trimmed.empty() && commandContainsSecret(trimmed);
    if (trimmed.empty()) return {};
    if (containsSecret && maskSensitiveInput) return std::string(secretCommandMarker);
    return applySecretMaskingRules(trimmed);
}

std::optional<std::pair<std::int64_t, std::int64_t>> outputLineAndByteCounts(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    const std::string_view trimmed = text::trimmingWhitespaceAndNewlines(*text);
    if (trimmed.empty()) return std::nullopt;
    std::int64_t lines = 0;
    std::size_t pieceLength = 0;
    for (std::size_t i = 0; i < trimmed.size();) {
        const std::size_t lineBreak = text::lineBreakLength(trimmed.substr(i));
        if (lineBreak > 0) {
            if (pieceLength > 0) ++lines;
            pieceLength = 0;
            i += lineBreak;
        } else {
            ++pieceLength;
            ++i;
        }
    }
    if (pieceLength > 0) ++lines;
    return std::pair{lines, static_cast<std::int64_t>(trimmed.size())};
}

std::string macroStepLogDetails(std::string_view macroName, std::string_view stepName, std::string_view command,
                                std::optional<std::string_view> output) {
    std::vector<std::string> lines{"Macro: " + std::string(macroName), "Step: " + std::string(stepName)};
    const std::string_view trimmed = text::trimmingWhitespaceAndNewlines(command);
    if (!trimmed.empty()) {
        std::string preview;
        if (commandContainsSecret(trimmed)) {
            preview = secretCommandMarker;
        } else {
            preview = singleLineText(applySecretMaskingRules(trimmed));
            const std::size_t end = characterPrefixEnd(preview, kMacroPreviewCharacters);
            if (end < preview.size()) {
                preview.resize(end);
                preview += "...";
            }
        }
        lines.push_back("Command preview: " + preview);
    }
    if (const auto counts = outputLineAndByteCounts(output)) lines.push_back(countLines(counts->first, counts->second));
    std::string joined;
    for (const auto& line : lines) {
        if (!joined.empty()) joined += '\n';
        joined += line;
    }
    return joined;
}

std::string macroRunLogDetails(std::string_view macroName, std::optional<std::string_view> output) {
    std::string details = "Macro: " + std::string(macroName);
    if (const auto counts = outputLineAndByteCounts(output)) details += "\n" + countLines(counts->first, counts->second);
    return details;
}

}  // namespace kestrix
