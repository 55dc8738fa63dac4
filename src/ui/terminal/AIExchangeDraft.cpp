/*
 * Derives what an exchange card shows from one session exchange: the offered command with its risk
 * label, the kind label and the source line.
 */
#include "ui/terminal/AIExchangeDraft.hpp"

#include <QString>

#include "platform/Text.hpp"
#include "session/AIDraftCheck.hpp"

namespace kestrix {

std::optional<AIExchangeDraft> aiExchangeDraft(const TerminalSessionViewModel::AIExchange& exchange) {
    AIExchangeDraft draft;
    // A command drafted by the answer wins over one named in the prompt; the prompt is looked at
    // only when the answer has no draftCommand action.
    if (exchange.action && exchange.action->actionCase() == LocalAIResponse::Action::Case::draftCommand) {
        draft.command = exchange.action->text();
        draft.mode = AIExchangeDraft::Mode::draft;
    } else if (auto target = securityCheckTarget(exchange.prompt)) {
        draft.command = std::move(*target);
        draft.mode = AIExchangeDraft::Mode::checked;
    } else {
        return std::nullopt;
    }
    // The risk is rated on the trimmed text, the same text that gets inserted.
    draft.checkedCommand = std::string(text::trimmingWhitespaceAndNewlines(draft.command));
    draft.risk = LocalAIEngine::commandRiskLabel(draft.checkedCommand);
    return draft;
}

std::string aiExchangeKindLabel(std::string_view prompt) {
    const auto trimmed = text::trimmingWhitespaceAndNewlines(prompt);
    if (trimmed.empty()) return "CONTEXT";
    if (!trimmed.starts_with('/')) return "ASK";
    // A prompt of "  /explain ls " gives "/EXPLAIN LS".
    return QString::fromUtf8(trimmed.data(), static_cast<qsizetype>(trimmed.size())).toUpper().toStdString();
}

std::string aiExchangeSourceLine(const TerminalSessionViewModel::AIExchange& exchange) {
    auto line = exchange.displayHostName + " · " + exchange.providerName;
    if (exchange.model) line += " · " + *exchange.model;
    return line;
}

}  // namespace kestrix
