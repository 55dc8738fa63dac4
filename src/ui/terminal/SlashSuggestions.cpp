#include "ui/terminal/SlashSuggestions.hpp"

#include "ai/LocalAIEngine.hpp"
#include "platform/Text.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

std::vector<std::string> slashSuggestionCandidates(const std::set<LocalAICommand>& enabledCommands) {
    std::vector<std::string> candidates;
    for (const auto& [command, raw] : RawValues<LocalAICommand>::table) {
        if (enabledCommands.contains(command)) candidates.emplace_back(LocalAIEngine::slashWord(command));
    }
    for (const auto* always : {"/find ", "/copy-last", "/rerun", "/save-transcript", "/stop"}) candidates.emplace_back(always);
    return candidates;
}

std::vector<TerminalSuggestion> terminalSuggestions(bool localAIEnabled, const std::set<LocalAICommand>& enabledCommands,
                                                    std::string_view input) {
    std::vector<TerminalSuggestion> suggestions;
    if (!localAIEnabled) return suggestions;
    const auto trimmed = text::trimmingWhitespaceAndNewlines(input);
    if (trimmed.empty()) return suggestions;
    const auto lower = text::lowercased(trimmed);
    for (auto& candidate : slashSuggestionCandidates(enabledCommands)) {
        if (!candidate.starts_with(lower)) continue;
        suggestions.push_back({UUID::random(), candidate, candidate, "AI", KestrixTheme::accentLight()});
        if (suggestions.size() == maximumTerminalSuggestions) break;
    }
    return suggestions;
}

}  // namespace kestrix
