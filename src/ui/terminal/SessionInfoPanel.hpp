#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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
    // Shows the key's text now and again whenever the interface language changes.
    void localize(std::string key, std::function<void(const QString&)> apply);

    AppState& state_;
    std::shared_ptr<TerminalSessionViewModel> session_;
    QLabel* name_ = nullptr;
    QLabel* address_ = nullptr;
    std::array<TileWidgets, 3> tiles_;
    PanelButton* connectionButton_ = nullptr;
    SessionDiagnosticsPanel* diagnostics_ = nullptr;
    std::vector<std::pair<std::string, std::function<void(const QString&)>>> localized_;
    CoalescedRefresh refresh_;
    boost::signals2::scoped_connection sessionConnection_;
    boost::signals2::scoped_connection stateConnection_;
};

}  // namespace kestrix
