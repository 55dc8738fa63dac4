#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QWidget>

#include "model/Host.hpp"

class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace kestrix {

class AppState;
class KestrixPill;
class SplitTerminalPaneView;
class TerminalSessionViewModel;

// One column of the split screen: a header with the host picker and the close button over a body that
// shows the host's terminal, an RDP card with the host's real RDP state, or a placeholder.
class SplitTerminalPane : public QWidget {
    Q_OBJECT

public:
    enum class Body { placeholder, rdp, terminal };

    SplitTerminalPane(AppState& state, int index, std::function<void()> onActivate, std::function<void()> onClose,
                      QWidget* parent = nullptr);

    int index() const { return index_; }
    // Shows the host with its pooled split session (none yet for a new SSH host, none for an RDP host).
    // The terminal view is kept while the same session stays.
    void display(const std::optional<Host>& host, std::shared_ptr<TerminalSessionViewModel> session, bool focused);

    Body body() const { return body_; }
    QMenu* pickerMenu() const { return menu_; }
    SplitTerminalPaneView* terminalView() const { return terminal_; }
    QLabel* rdpStatusLabel() const { return rdpStatus_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class Header;

    void rebuildMenu();
    void showBody(QWidget* body, Body kind);
    QWidget* placeholder();
    QWidget* rdpCard(const Host& host);
    void refreshRDPStatus();

    AppState& state_;
    int index_;
    std::function<void()> onActivate_;
    std::function<void()> onClose_;
    std::optional<Host> host_;
    Body body_ = Body::placeholder;
    QWidget* bodyWidget_ = nullptr;
    SplitTerminalPaneView* terminal_ = nullptr;
    QLabel* rdpStatus_ = nullptr;
    QPushButton* picker_ = nullptr;
    QLabel* name_ = nullptr;
    KestrixPill* badge_ = nullptr;
    QMenu* menu_ = nullptr;
    QToolButton* close_ = nullptr;
};

}  // namespace kestrix
