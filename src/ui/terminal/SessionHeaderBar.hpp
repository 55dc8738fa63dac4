#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QColor>
#include <QWidget>
#include <boost/signals2/connection.hpp>

#include "model/Host.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "ui/widgets/CoalescedRefresh.hpp"
#include "ui/widgets/KestrixSmallButton.hpp"

class QLabel;
class QHBoxLayout;

namespace kestrix {

class AppState;
class ActiveTerminalScreenState;
class KestrixPill;

// The first row of the session view: user and host, the status pill, what a running command does, the
// recording capsule, Connect or Stop and Disconnect, the AI button and the more-actions button.
class SessionHeaderBar : public QWidget {
    Q_OBJECT

public:
    struct Pill {
        std::string text;
        QColor foreground;
        QColor fill;
        QColor border;
        friend bool operator==(const Pill&, const Pill&) = default;
    };
    // A pending host-key decision shows the setting-up pill whatever the connection state says.
    static Pill statusPill(SSHConnectionState::Case state, bool isAwaitingPrompt, bool hostKeyPending);

    enum class Controls { connect, disconnect, stopAndDisconnect };
    // An automatic reconnect, waiting or under way, is stopped with Disconnect.
    static Controls connectionControls(SSHConnectionState::Case state, bool isAwaitingPrompt, bool reconnecting);

    struct AIButton {
        std::string title;
        KestrixSmallButton::Style style;
        friend bool operator==(const AIButton&, const AIButton&) = default;
    };
    static AIButton aiButton(bool localAIEnabled, bool isAIComposerOpen);

    // The activity text while a command runs without a known start: the interrupt status, else the hint.
    static std::string activityText(const AppState& state, const std::optional<std::string>& interruptStatusText);
    // A session whose shell's screen is still shown after its connection ended: that it is disconnected and how
    // it comes back. None otherwise.
    static std::optional<std::string> disconnectedText(const AppState& state, const TerminalSessionViewModel& session);

    // Pieces built elsewhere: the running command's details (shown while its start time is known) and the
    // more-actions button. Empty means absent.
    struct Parts {
        std::function<QWidget*(QWidget*)> streamingDetails;
        std::function<QWidget*(QWidget*)> moreActionsButton;
    };

    SessionHeaderBar(AppState& state, std::shared_ptr<TerminalSessionViewModel> session, ActiveTerminalScreenState& screen,
                     Host host, Parts parts, QWidget* parent = nullptr);

    void setHost(Host host);

    static constexpr int height = 34;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    AppState& state_;
    std::shared_ptr<TerminalSessionViewModel> session_;
    ActiveTerminalScreenState& screen_;
    Host host_;
    Parts parts_;
    QLabel* user_;
    QLabel* hostName_;
    KestrixPill* pill_;
    QWidget* streamingDetails_ = nullptr;
    QLabel* activity_;
    QWidget* recording_;
    KestrixSmallButton* stop_;
    KestrixSmallButton* disconnect_;
    KestrixSmallButton* connect_;
    KestrixSmallButton* ai_;
    CoalescedRefresh refresher_{this, [this] { refresh(); }};
    boost::signals2::scoped_connection sessionChanged_;
    boost::signals2::scoped_connection stateChanged_;
    boost::signals2::scoped_connection screenChanged_;
};

}  // namespace kestrix
