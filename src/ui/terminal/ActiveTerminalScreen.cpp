/*
 * Holds the session view's state and the helpers panels use to reach its terminal. Every
 * transition edits the values through change, which announces real differences only. The helpers
 * climb the parent chain to find a host, and commands and focus requests both pass canSendInput
 * first.
 */
#include "ui/terminal/ActiveTerminalScreen.hpp"

#include <QWidget>

#include "platform/Text.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "state/AppState.hpp"

namespace kestrix {

void ActiveTerminalScreenState::change(const std::function<void(Values&)>& edit) {
    // The edit works on a copy, so it can be compared with the current values. The new values are
    // stored before the signal, so listeners read the new state.
    auto next = values_;
    edit(next);
    if (next == values_) return;
    values_ = std::move(next);
    changed();
}

void ActiveTerminalScreenState::startAfresh() {
    change([](Values& values) {
        Values fresh;
        // Moving out of the copy leaves values_ intact for the comparison in change.
        fresh.aiInput = std::move(values.aiInput);
        fresh.historyQuery = std::move(values.historyQuery);
        values = std::move(fresh);
    });
}

void ActiveTerminalScreenState::toggleAIComposer(bool localAIEnabled, const std::function<void()>& openSettings) {
    if (!localAIEnabled) {
        if (openSettings) openSettings();
        return;
    }
    change([](Values& values) {
        values.isAIComposerOpen = !values.isAIComposerOpen;
        values.aiInputFocused = values.isAIComposerOpen;
    });
}

void ActiveTerminalScreenState::localAIDisabled() {
    change([](Values& values) {
        values.isAIComposerOpen = false;
        values.aiInputFocused = false;
        values.aiInput.clear();
        values.aiExchange.reset();
    });
}

void ActiveTerminalScreenState::sessionExchangeChanged(const std::optional<TerminalSessionViewModel::AIExchange>& exchange) {
    if (!exchange) return;
    change([&](Values& values) { values.aiExchange = exchange; });
}

void ActiveTerminalScreenState::sessionSearchQueryChanged(std::string_view query) {
    if (text::trimmingWhitespaceAndNewlines(query).empty()) return;
    change([](Values& values) { values.isSearchOpen = true; });
}

ActiveTerminalScreenState* activeTerminalScreenState(QWidget* from) {
    for (QWidget* widget = from; widget != nullptr; widget = widget->parentWidget()) {
        if (auto* host = dynamic_cast<TerminalFocusHost*>(widget)) {
            // A host without a state is passed over and the climb goes on, whereas
            // focusTerminalIfReady stops at the first host.
            if (auto* state = host->screenState()) return state;
        }
    }
    return nullptr;
}

bool canSendInput(const TerminalSessionViewModel& session) { return session.isReadyForInput(); }

void focusTerminalIfReady(QWidget* from, const TerminalSessionViewModel& session) {
    if (!canSendInput(session)) return;
    for (QWidget* widget = from; widget != nullptr; widget = widget->parentWidget()) {
        if (auto* host = dynamic_cast<TerminalFocusHost*>(widget)) {
            host->requestTerminalFocus();
            return;
        }
    }
}

PanelCommandOutcome runPanelCommand(QWidget* from, TerminalSessionViewModel& session, std::string_view command) {
    const auto trimmed = text::trimmingWhitespaceAndNewlines(command);
    // Tested before the session, so a blank command counts as empty even while input is refused.
    if (trimmed.empty()) return PanelCommandOutcome::empty;
    if (!canSendInput(session)) return PanelCommandOutcome::refused;
    session.sendCommand(std::string(trimmed), TerminalSessionViewModel::CommandSummary::Origin::history);
    // Checks the session again, as sending may have changed it.
    focusTerminalIfReady(from, session);
    return PanelCommandOutcome::sent;
}

std::string panelCommandRefusalText(const AppState& state) {
    return state.localizedText("Sesiunea nu poate primi comenzi acum.");
}

}  // namespace kestrix
