#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ai/LocalAIEngine.hpp"
#include "session/TerminalSessionViewModel.hpp"

namespace kestrix {

// The command an exchange card offers: drafted by the answer, or named by a "/security-check" prompt.
struct AIExchangeDraft {
    enum class Mode { draft, checked };
    std::string command;         // as shown and copied
    Mode mode = Mode::draft;
    std::string checkedCommand;  // trimmed; what is rated and inserted
    LocalAIEngine::RiskLabel risk;
    friend bool operator==(const AIExchangeDraft&, const AIExchangeDraft&) = default;
};

std::optional<AIExchangeDraft> aiExchangeDraft(const TerminalSessionViewModel::AIExchange& exchange);

// "CONTEXT" for a blank prompt, the whole trimmed slash prompt in capitals, otherwise "ASK".
std::string aiExchangeKindLabel(std::string_view prompt);

// Host and provider, then the model when there is one, joined with " · ".
std::string aiExchangeSourceLine(const TerminalSessionViewModel::AIExchange& exchange);

// The confirmation's explanatory text from the format key, the label, the host's name and the command.
inline constexpr std::string_view aiDraftConfirmationKey = "terminal.aiDraftConfirmation";

}  // namespace kestrix
