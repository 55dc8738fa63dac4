#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QWidget>
#include <boost/signals2/connection.hpp>

#include "model/Host.hpp"
#include "ssh/core/SSHConnectionState.hpp"
#include "ui/terminal/TerminalViewRepresentable.hpp"
#include "ui/widgets/CoalescedRefresh.hpp"

class QLabel;

namespace kestrix {

class AppState;
class KestrixPill;
class TerminalSessionViewModel;
class TerminalTextView;

// The compact terminal of a split pane: the session's terminal under a one-line status strip, outlined in
// the accent colour while the pane is the active one. Connects its session when first shown.
class SplitTerminalPaneView : public QWidget {
    Q_OBJECT

public:
    SplitTerminalPaneView(AppState& state, Host host, std::shared_ptr<TerminalSessionViewModel> session,
                          std::function<void()> onActivate, QWidget* parent = nullptr);
    ~SplitTerminalPaneView() override;

    const std::shared_ptr<TerminalSessionViewModel>& session() const { return session_; }
    TerminalTextView* terminal() const { return view_; }
    KestrixPill* statusPill() const { return pill_; }
    bool isFocused() const { return focused_; }
    // Becoming the active pane moves the keyboard focus here once the session takes input.
    void setFocused(bool focused);
    void setHost(Host host);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    class Strip;
    class Outline;

    TerminalViewRepresentable representable() const;
    void refresh();
    void requestFocusIfReady();
    void runOnMainQueue(std::function<void(SplitTerminalPaneView&)> block);

    AppState& state_;
    Host host_;
    std::shared_ptr<TerminalSessionViewModel> session_;
    std::function<void()> onActivate_;
    bool focused_ = false;
    bool appeared_ = false;
    std::optional<SSHConnectionState::Case> seenStateCase_;
    UUID focusRequestID_;
    TerminalTextView* view_ = nullptr;
    TerminalViewRepresentable::Coordinator coordinator_;
    Strip* strip_ = nullptr;
    QLabel* title_ = nullptr;
    KestrixPill* pill_ = nullptr;
    // Why the connect waits, while it waits for a free connection.
    QLabel* wait_ = nullptr;
    Outline* outline_ = nullptr;
    CoalescedRefresh refresher_{this, [this] { refresh(); }};
    boost::signals2::scoped_connection sessionChanged_;
    boost::signals2::scoped_connection stateChanged_;
};

}  // namespace kestrix
