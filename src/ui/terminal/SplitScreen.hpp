#pragma once

#include <optional>
#include <vector>

#include <QWidget>
#include <boost/signals2/connection.hpp>

#include "platform/UUID.hpp"
#include "ui/widgets/CoalescedRefresh.hpp"

class QHBoxLayout;

namespace kestrix {

class AppState;
class BroadcastBar;
class KestrixSmallButton;
class SplitTerminalPane;

// The split route's screen: a header with the broadcast switch and pane counts, two or three panes of
// pooled split sessions, and the command bar that runs a command in the active pane or in every SSH pane.
// It owns no session; the panes' sessions are made on the loop turn after a change is seen.
class SplitScreen : public QWidget {
    Q_OBJECT

public:
    explicit SplitScreen(AppState& state, QWidget* parent = nullptr);
    ~SplitScreen() override;

    std::optional<int> focusedPaneIndex() const { return focusedPaneIndex_; }
    const std::vector<SplitTerminalPane*>& panes() const { return panes_; }
    BroadcastBar* commandBar() const { return bar_; }

    // Sends the field's command to its receivers; a command no receiver can take stays with a reason.
    void runCommand();
    void activatePane(int index);
    void closePane(int index);

    // Rebuilds from the state now; changes schedule it once per loop turn.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void preparePaneSessions();
    void refreshHeader();

    AppState& state_;
    std::optional<int> focusedPaneIndex_ = 0;
    std::vector<SplitTerminalPane*> panes_;
    QWidget* header_ = nullptr;
    KestrixSmallButton* broadcast_ = nullptr;
    QWidget* row_ = nullptr;
    QHBoxLayout* rowLayout_ = nullptr;
    BroadcastBar* bar_ = nullptr;
    // What the last refresh saw, so only real changes prepare sessions.
    int seenLayout_ = 0;
    std::vector<std::optional<UUID>> seenSlots_;
    std::vector<UUID> seenHostIDs_;
    CoalescedRefresh refresher_{this, [this] { refresh(); }};
    boost::signals2::scoped_connection stateChanged_;
};

}  // namespace kestrix
