#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <boost/signals2/signal.hpp>

#include "session/TerminalSessionViewModel.hpp"

class QWidget;

namespace kestrix {

class AppState;

// The one rule for terminal input, focus requests and the commands of panels and menus: the session is
// connected, no host-key decision is pending and its shell channel is open.
bool canSendInput(const TerminalSessionViewModel& session);

// The session view's own state, read and changed by the pieces placed in it; every change is announced.
// `aiInput` and `historyQuery` carry over when the session view is built anew; the rest starts afresh.
class ActiveTerminalScreenState {
public:
    struct Values {
        std::string aiInput;
        std::string historyQuery;
        bool isSearchOpen = false;
        bool isAIComposerOpen = false;
        bool aiInputFocused = false;
        std::optional<TerminalSessionViewModel::AIExchange> aiExchange;
        bool isAISending = false;

        friend bool operator==(const Values&, const Values&) = default;
    };

    const Values& values() const { return values_; }
    // Applies the change and announces it when something changed.
    void change(const std::function<void(Values&)>& edit);
    // Forgets everything but the two texts, as a new session view does.
    void startAfresh();

    // The AI button: opens the composer with its input focused, or closes it; with local AI off it asks to go
    // to the settings instead (`openSettings`) and changes nothing here.
    void toggleAIComposer(bool localAIEnabled, const std::function<void()>& openSettings);
    // Local AI was turned off: composer closed, its text emptied, the exchange forgotten.
    void localAIDisabled();
    // A new exchange of the session replaces the shown one; none leaves it.
    void sessionExchangeChanged(const std::optional<TerminalSessionViewModel::AIExchange>& exchange);
    // A query set from anywhere opens the search bar; an emptied one does not close it.
    void sessionSearchQueryChanged(std::string_view query);

    boost::signals2::signal<void()> changed;

private:
    Values values_;
};

// A widget showing a terminal that can be asked to hand keyboard focus to it (the session view, a split pane).
// Panels find the nearest one above them through their parent chain.
class TerminalFocusHost {
public:
    virtual ~TerminalFocusHost() = default;
    virtual void requestTerminalFocus() = 0;
    // The session view's state, where there is one.
    virtual ActiveTerminalScreenState* screenState() { return nullptr; }
};

// The state of the session view at or above `from`; none outside one.
ActiveTerminalScreenState* activeTerminalScreenState(QWidget* from);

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
