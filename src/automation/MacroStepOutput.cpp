#include "automation/MacroStepOutput.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <vector>

#include "ai/TextPattern.hpp"
#include "automation/CommandPreview.hpp"
#include "platform/Text.hpp"
#include "recording/RecordingRedaction.hpp"
#include "shell/TerminalBuffer.hpp"

namespace kestrix {

namespace {

// Escape sequences and their remains, removed from every line in this order. The last one takes a "["
// remnant only with parameters, or as a lone letter that no word or closing bracket follows, so text like
// "[ERROR]" or "[INFO] done" keeps its brackets.
const std::array<TextPattern, 6>& escapePatterns() {
    static const std::array<TextPattern, 6> patterns{
        TextPattern(R"(\x{1B}\][^\x{07}\x{1B}]*(?:\x{07}|\x{1B}\\))"),
        TextPattern(R"(\x{1B}\[[0-9;?]*[ -/]*[@-~])"),
        TextPattern(R"(\x{1B}[PX^_].*?(?:\x{1B}\\))"),
        TextPattern(R"(\x{1B}[@-_])"),
        TextPattern(R"(\](?:0|633);[^\x{07}\n\r]*(?:\x{07}|\\))"),
        TextPattern(R"(\[(?:\?[0-9;]*|[0-9;]+)[A-Za-z]|\[[A-Za-z](?![A-Za-z0-9\]]))"),
    };
    return patterns;
}

constexpr std::string_view promptAlternatives =
    R"(^(?:\[[^\n]*?\][#$%]|[A-Za-z0-9._-]+@[A-Za-z0-9._-]+(?::[^\n]*)?[#$%]))";

std::string escapedForPattern(std::string_view text) {
    static constexpr std::string_view metacharacters = R"(\^$.|?*+()[]{}/-#&~)";
    std::string escaped;
    escaped.reserve(text.size() * 2);
    for (const char c : text) {
        if (metacharacters.find(c) != std::string_view::npos) escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::vector<std::string_view> splitAt(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find(separator, start);
        pieces.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return pieces;
        start = end + 1;
    }
}

}  // namespace

std::string sudoWrappedCommand(std::string_view command, bool runAsSudo) {
    const std::string trimmed = text::trimmed(command);
    if (!runAsSudo) return trimmed;
    const auto firstWordEnd = std::find_if(trimmed.begin(), trimmed.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; });
    if (text::lowercased(std::string_view(trimmed.data(), static_cast<std::size_t>(firstWordEnd - trimmed.begin()))) == "sudo") {
        return trimmed;
    }
    std::string quoted;
    quoted.reserve(trimmed.size() + 8);
    for (const char c : trimmed) {
        if (c == '\'') {
            quoted += R"('"'"')";
        } else {
            quoted += c;
        }
    }
    return "sudo -- sh -lc '" + quoted + "'";
}

std::string cleanedMacroStepOutput(std::string_view output, std::string_view command) {
    const auto escapedCommand = escapedForPattern(command);
    const TextPattern echoedWrapper(R"(\{\s*)" + escapedCommand + R"(\s*;\s*\};.*__kestrix_status.*)");
    const TextPattern promptAndCommand(std::string(promptAlternatives) + R"(\s*)" + escapedCommand + R"(\s*$)");
    const TextPattern barePrompt(std::string(promptAlternatives) + R"(\s*$)");
    // With its echo held back, a command's first output line follows the prompt on the prompt's line.
    static const TextPattern promptPrefix(
        R"(^(?:\[[^\n]*?\][#$%]|[A-Za-z0-9._-]+@[A-Za-z0-9._-]+(?::[^\n]*?)?[#$%])\s+)");

    const auto normalized = normalizingLineEnds(output);
    std::string cleaned;
    for (const auto rawLine : splitAt(normalized, '\n')) {
        std::string line(rawLine);
        for (const auto& pattern : escapePatterns()) line = pattern.removingAll(line);
        std::erase(line, '\a');
        auto kept = text::trimmingWhitespaceAndNewlines(line);
        if (kept.empty()) continue;
        if (echoedWrapper.matchesAnywhere(kept) || promptAndCommand.matchesAnywhere(kept) || barePrompt.matchesAnywhere(kept)) {
            continue;
        }
        // zsh's mark of a last line without a line feed.
        if (kept == "%" || kept == "#") continue;
        const auto withoutPrompt = promptPrefix.removingAll(kept);
        if (withoutPrompt.size() != kept.size()) {
            line = withoutPrompt;
            kept = text::trimmingWhitespaceAndNewlines(line);
            if (kept.empty()) continue;
        }
        if (kept.starts_with("633;") || kept.starts_with("?2004") || kept.starts_with("[?2004") ||
            kept.starts_with("]0;") || kept.starts_with("0;")) {
            continue;
        }
        if (text::containsText(kept, "__kestrix_status") || text::containsText(kept, "__kestrix_prompt") ||
            text::containsText(kept, "__kestrix_precmd_wrapper")) {
            continue;
        }
        if (!cleaned.empty()) cleaned += '\n';
        cleaned += kept;
    }
    return cleaned;
}

std::string compactMacroOutput(std::string_view text, std::int64_t maxCharacters, std::int64_t maxLines) {
    const auto normalized = normalizingLineEnds(text);
    const auto trimmed = text::trimmingWhitespaceAndNewlines(normalized);
    if (trimmed.empty()) return {};
    std::string joined;
    std::int64_t kept = 0;
    std::size_t position = 0;
    while (position <= trimmed.size() && kept < maxLines) {
        // The next line break of any kind.
        std::size_t end = position;
        std::size_t breakLength = 0;
        while (end < trimmed.size() && (breakLength = text::lineBreakLength(trimmed.substr(end))) == 0) ++end;
        const auto piece = text::trimmingWhitespaceAndNewlines(trimmed.substr(position, end - position));
        if (!piece.empty()) {
            if (kept > 0) joined += '\n';
            joined += piece;
            ++kept;
        }
        if (end >= trimmed.size()) break;
        position = end + breakLength;
    }
    bool cut = false;
    auto result = prefixOfTextElements(joined, static_cast<std::size_t>(std::max<std::int64_t>(maxCharacters, 0)), cut);
    if (cut) result += "...";
    return result;
}

bool matchesExpectedPattern(const Macro::Step& step, std::string_view output) {
    if (!step.expectedPattern) return true;
    const auto pattern = text::trimmingWhitespaceAndNewlines(*step.expectedPattern);
    if (pattern.empty()) return true;
    return text::containsText(text::lowercased(text::trimmingWhitespaceAndNewlines(output)), text::lowercased(pattern));
}

std::string expectedPatternCheck(bool succeeded, const Macro::Step& step, bool patternMatched, std::string_view output) {
    if (succeeded && step.successMessage && !step.successMessage->empty()) return *step.successMessage;
    if (!patternMatched && step.expectedPattern && !step.expectedPattern->empty()) {
        const auto reason = "Pattern lipsa: " + *step.expectedPattern;
        if (output.empty()) return reason;
        // One line fewer than usual, so the reason line always follows the output.
        const auto shown = compactMacroOutput(output, macroOutputCharacterLimit, macroOutputLineLimit - 1);
        return shown.empty() ? reason : shown + "\n" + reason;
    }
    if (!output.empty()) return compactMacroOutput(output, macroOutputCharacterLimit, macroOutputLineLimit);
    return succeeded ? "Comanda a rulat fara output." : "Comanda a esuat fara output.";
}

std::int64_t macroStepTimeLimitSeconds(std::int64_t timeout) {
    return std::clamp<std::int64_t>(timeout, 5, maximumMacroStepTimeLimitSeconds);
}

std::string macroDurationText(double seconds) {
    if (!std::isfinite(seconds)) return "—";
    // Far beyond any run; keeps the conversion to an integer defined.
    const double bounded = std::min(seconds, 1e15);
    const auto rounded = std::max<std::int64_t>(static_cast<std::int64_t>(std::round(bounded)), 1);
    if (rounded < 60) return std::to_string(rounded) + "s";
    if (rounded < 3600) return std::to_string(rounded / 60) + "m " + std::to_string(rounded % 60) + "s";
    return std::to_string(rounded / 3600) + "h " + std::to_string((rounded / 60) % 60) + "m";
}

MacroStepOutputWindow::MacroStepOutputWindow(const TerminalBuffer& buffer)
    : firstLine_(buffer.droppedLineCount + static_cast<std::int64_t>(buffer.lines.size())) {}

std::string MacroStepOutputWindow::text(const TerminalBuffer& buffer) const {
    const auto total = buffer.droppedLineCount + static_cast<std::int64_t>(buffer.lines.size());
    // A cleared transcript counts from zero again: all of it is new.
    const auto first = total < firstLine_ ? std::int64_t{0} : std::max<std::int64_t>(firstLine_ - buffer.droppedLineCount, 0);
    std::string joined;
    for (auto index = static_cast<std::size_t>(first); index < buffer.lines.size(); ++index) {
        if (index > static_cast<std::size_t>(first)) joined += '\n';
        joined += buffer.lines[index].text;
    }
    return joined;
}

}  // namespace kestrix
