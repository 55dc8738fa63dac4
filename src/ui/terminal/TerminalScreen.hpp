#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QWidget>
#include <boost/signals2/connection.hpp>

#include "model/Host.hpp"
#include "ui/terminal/ActiveTerminalScreen.hpp"
#include "ui/widgets/CoalescedRefresh.hpp"

class QStackedLayout;

namespace kestrix {

class AppState;
class TerminalSessionViewModel;

// The pieces the session view places, each built for one session. An empty factory leaves its slot out.
struct TerminalScreenParts {
    using Factory = std::function<QWidget*(AppState&, std::shared_ptr<TerminalSessionViewModel>, QWidget*)>;
    Factory moreActionsMenu;   // the header's last item
    Factory streamingDetails;  // the header's activity slot while a command with a known start runs
    Factory searchBar;         // under the trust bar while the search is open
    Factory aiExchangeCard;    // over the bottom of the terminal while an exchange is shown
    Factory aiComposer;        // the suggestion strip and the composer bar, while the composer is open
    Factory historyPanel;      // the drawer under the terminal while the history panel is open
    Factory infoPanel;         // the side panel at the right while the right panel is open
};

// The terminal route's screen: the session of the active tab with its header, trust bar, terminal and the
// panels around it, or an invitation to pick a host when the tab has no host or no session.
class TerminalScreen : public QWidget {
    Q_OBJECT

public:
    TerminalScreen(AppState& state, TerminalScreenParts parts, QWidget* parent = nullptr);
    ~TerminalScreen() override;

    // The host of the active tab; none without an active tab, a tab host or a saved host of that id.
    static std::optional<Host> activeHost(const AppState& state);

    const std::shared_ptr<TerminalSessionViewModel>& currentSession() const { return currentSession_; }
    // The session view; none while the empty state is shown.
    QWidget* sessionView() const { return sessionView_; }
    ActiveTerminalScreenState& screenState() { return screenState_; }

private:
    void refreshCurrentSession();
    void refresh();

    AppState& state_;
    TerminalScreenParts parts_;
    std::shared_ptr<TerminalSessionViewModel> currentSession_;
    ActiveTerminalScreenState screenState_;
    QStackedLayout* stack_;
    QWidget* empty_;
    QWidget* sessionView_ = nullptr;
    std::shared_ptr<TerminalSessionViewModel> shownSession_;
    // The state came from the application's composer draft and no session view has been built since.
    bool restoredFromDraft_ = true;
    CoalescedRefresh refresher_{this, [this] { refresh(); }};
    boost::signals2::scoped_connection stateChanged_;
    boost::signals2::scoped_connection screenChanged_;
};

}  // namespace kestrix
