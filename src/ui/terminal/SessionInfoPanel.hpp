#pragma once

#include <array>
#include <memory>

#include <QWidget>
#include <boost/signals2/connection.hpp>

#include "ui/widgets/CoalescedRefresh.hpp"

class QLabel;

namespace kestrix {

class AppState;
class PanelButton;
class SessionDiagnosticsPanel;
class TerminalSessionViewModel;

// The side panel of a session: the server with its SSH, host-key and recording tiles, the quick actions
// and the diagnostics card.
class SessionInfoPanel : public QWidget {
    Q_OBJECT

public:
    SessionInfoPanel(AppState& state, std::shared_ptr<TerminalSessionViewModel> session, QWidget* parent = nullptr);
    ~SessionInfoPanel() override;

    void close();
    SessionDiagnosticsPanel* diagnostics() const { return diagnostics_; }

private:
    struct TileWidgets {
        QLabel* value = nullptr;
        QLabel* label = nullptr;
    };

    void refresh();

    AppState& state_;
    std::shared_ptr<TerminalSessionViewModel> session_;
    QLabel* name_ = nullptr;
    QLabel* address_ = nullptr;
    std::array<TileWidgets, 3> tiles_;
    PanelButton* connectionButton_ = nullptr;
    SessionDiagnosticsPanel* diagnostics_ = nullptr;
    CoalescedRefresh refresh_;
    boost::signals2::scoped_connection sessionConnection_;
    boost::signals2::scoped_connection stateConnection_;
};

}  // namespace kestrix
