#include "ui/terminal/ActiveTerminalScreen.hpp"

#include <QWidget>

#include "platform/Text.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "state/AppState.hpp"

namespace kestrix {

bool canSendInput(const TerminalSessionViewModel& session) {
    return session.connectionState().stateCase() == SSHConnectionState::Case::connected &&
           !session.pendingHostKeyState() && session.shellChannel() != nullptr;
}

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
    if (trimmed.empty()) return PanelCommandOutcome::empty;
    if (!canSendInput(session)) return PanelCommandOutcome::refused;
    session.sendCommand(std::string(trimmed), TerminalSessionViewModel::CommandSummary::Origin::history);
    focusTerminalIfReady(from, session);
    return PanelCommandOutcome::sent;
}

std::string panelCommandRefusalText(const AppState& state) {
    return state.localizedText("Sesiunea nu poate primi comenzi acum.");
}

}  // namespace kestrix
