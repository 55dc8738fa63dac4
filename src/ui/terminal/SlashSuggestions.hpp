#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <QColor>

#include "ai/LocalAIConfiguration.hpp"
#include "platform/UUID.hpp"

namespace kestrix {

// One chip of the composer's suggestion strip.
struct TerminalSuggestion {
    UUID id;
    std::string title;
    std::string value;
    std::string badge;
    QColor badgeColor;
};

inline constexpr std::size_t maximumTerminalSuggestions = 4;

// The enabled local commands in their fixed order, then the session's own slash commands.
std::vector<std::string> slashSuggestionCandidates(const std::set<LocalAICommand>& enabledCommands);

// The candidates that begin with the trimmed, lower-cased input, at most four; none while local AI is off or
// the input is blank.
std::vector<TerminalSuggestion> terminalSuggestions(bool localAIEnabled, const std::set<LocalAICommand>& enabledCommands,
                                                    std::string_view input);

}  // namespace kestrix
