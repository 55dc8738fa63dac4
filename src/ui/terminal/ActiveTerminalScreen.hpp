#pragma once

#include <string>
#include <string_view>

class QWidget;

namespace kestrix {

class AppState;
class TerminalSessionViewModel;

// The one rule for terminal input, focus requests and the commands of panels and menus: the session is
// connected, no host-key decision is pending and its shell channel is open.
bool canSendInput(const TerminalSessionViewModel& session);

// A widget showing a terminal that can be asked to hand keyboard focus to it (the session view, a split pane).
// Panels find the nearest one above them through their parent chain.
class TerminalFocusHost {
public:
    virtual ~TerminalFocusHost() = default;
    virtual void requestTerminalFocus() = 0;
};

// Asks the nearest TerminalFocusHost at or above `from` to focus its terminal when `session` can take input;
// otherwise does nothing.
void focusTerminalIfReady(QWidget* from, const TerminalSessionViewModel& session);

enum class PanelCommandOutcome {
    sent,
    empty,    // nothing left after trimming; nothing sent
    refused,  // the session cannot take input; nothing sent, the caller keeps the text and shows the reason
};

// A command chosen in a panel or menu: trimmed, sent with the origin `history`, then the terminal takes focus.
// Refused while the session cannot take input, so it never waits for a later reconnect.
PanelCommandOutcome runPanelCommand(QWidget* from, TerminalSessionViewModel& session, std::string_view command);

// The short reason a caller shows beside a refused command, in the interface language.
std::string panelCommandRefusalText(const AppState& state);

}  // namespace kestrix
