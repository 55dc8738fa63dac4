#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QWidget>
#include <boost/signals2/connection.hpp>

#include "platform/Date.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "ui/widgets/CoalescedRefresh.hpp"

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace kestrix {

class AppState;
class KestrixSmallButton;

// The strip over a session waiting for a host-key decision: what was received (and what was trusted before),
// a copy button for the received fingerprint and one action: trust and reconnect an unknown key, or go to the
// settings for a changed one, which is never trusted from here.
class HostKeyTrustBar : public QWidget {
    Q_OBJECT

public:
    using PendingHostKeyState = TerminalSessionViewModel::PendingHostKeyState;

    struct Presentation {
        enum class ActionStyle { amber, danger };
        std::string title;
        std::string message;
        std::vector<std::string> detailLines;
        std::string actionTitle;
        ActionStyle actionStyle = ActionStyle::amber;
        friend bool operator==(const Presentation&, const Presentation&) = default;
    };

    static Presentation presentation(const AppState& state, const PendingHostKeyState& pending, const Date& now);
    // The key the server presented, as the state holds it.
    static const SSHHostKey& receivedKey(const PendingHostKeyState& pending);

    // `pending` is the decision shown; the bar never re-reads the session's.
    HostKeyTrustBar(AppState& state, std::shared_ptr<TerminalSessionViewModel> session, PendingHostKeyState pending,
                    QWidget* parent = nullptr);

    const PendingHostKeyState& pending() const { return pending_; }
    // Unknown key: trusts the shown key and reconnects; false when the session has another key pending by now.
    // Changed key: opens the settings on their SSH keys page and returns false.
    bool runAction();
    void copyReceivedFingerprint();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    AppState& state_;
    std::shared_ptr<TerminalSessionViewModel> session_;
    PendingHostKeyState pending_;
    QLabel* title_;
    QLabel* message_;
    QVBoxLayout* details_;
    std::vector<QLabel*> detailLabels_;
    QToolButton* copy_;
    KestrixSmallButton* action_;
    CoalescedRefresh refresher_{this, [this] { refresh(); }};
    boost::signals2::scoped_connection stateChanged_;
};

}  // namespace kestrix
