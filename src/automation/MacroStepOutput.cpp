#include "automation/MacroStepOutput.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "automation/CommandPreview.hpp"
#include "platform/Text.hpp"
#include "recording/RecordingRedaction.hpp"
#include "shell/TerminalBuffer.hpp"

namespace kestrix {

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
