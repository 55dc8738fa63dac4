#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QString>
#include <QWidget>
#include <boost/signals2/connection.hpp>

#include "platform/UUID.hpp"
#include "shell/CommandTracking.hpp"
#include "ui/widgets/CoalescedRefresh.hpp"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace kestrix {

class AppState;
class KestrixSearchField;
class PanelButton;
class TerminalSessionViewModel;

// The drawer of the commands run in a session, newest first: filter, copy, run again, clear, close.
class CommandHistoryPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int listHeight = 270;

    CommandHistoryPanel(AppState& state, std::shared_ptr<TerminalSessionViewModel> session, QWidget* parent = nullptr);
    ~CommandHistoryPanel() override;

    // The filter text. The terminal screen keeps it while the drawer is closed and hands it back.
    QString historyQuery() const;
    void setHistoryQuery(const QString& query);

    // Sends the command again with the origin `history` and closes the drawer; while the session cannot
    // take input nothing is sent, the drawer stays open and says why. A destructive command is asked about
    // first and sent only when the user chooses to run it.
    void rerunHistoryEntry(const HistoryEntry& entry);
    // Marks the row of the entry as the one Enter runs; selecting runs nothing.
    void selectHistoryEntry(const UUID& id);
    std::optional<UUID> selectedHistoryEntryID() const;
    void copyHistoryCommand(const HistoryEntry& entry);
    void clearHistory();
    void close();

    // The reason shown after a refused run; empty when none is shown.
    QString refusalText() const;
    // The row widgets in display order.
    std::vector<QWidget*> rowWidgets() const;

signals:
    void historyQueryChanged(const QString& query);
    // A command went out; the screen hands keyboard focus back to the terminal.
    void terminalFocusRequested();

private:
    class Row;

    void refresh();
    bool confirmDestructiveRun(const HistoryEntry& entry);
    // Shows the key's text now and again whenever the interface language changes.
    void localize(std::string key, std::function<void(const QString&)> apply);

    AppState& state_;
    std::shared_ptr<TerminalSessionViewModel> session_;
    KestrixSearchField* search_ = nullptr;
    PanelButton* clearButton_ = nullptr;
    QLabel* refusal_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* emptyState_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    std::map<UUID, Row*> rows_;
    std::optional<UUID> selectedEntryID_;
    std::vector<std::pair<std::string, std::function<void(const QString&)>>> localized_;
    CoalescedRefresh refresh_;
    boost::signals2::scoped_connection sessionConnection_;
    boost::signals2::scoped_connection stateConnection_;
};

}  // namespace kestrix
