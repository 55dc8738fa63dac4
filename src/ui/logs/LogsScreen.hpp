#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QWidget>
#include <boost/signals2/connection.hpp>

#include "state/AppState.hpp"
#include "ui/logs/LogsScreenState.hpp"
#include "ui/widgets/CoalescedRefresh.hpp"

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QMenu;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace kestrix {

class KestrixCompactSelectLabel;
class KestrixPill;
class KestrixSearchField;
class KestrixSmallButton;

// The logs route: level chips, host and source menu, search, export and clear over the application log,
// a table of the visible rows (newest first) and the selected row's details on the right.
class LogsScreen : public QWidget {
    Q_OBJECT

public:
    explicit LogsScreen(AppState& state, QWidget* parent = nullptr);

    const LogsFilter& filter() const { return filter_; }
    void setFilter(LogsFilter filter);
    const std::optional<UUID>& selectedLogID() const { return selectedLogID_; }
    const std::optional<UUID>& hoveredLogID() const { return hoveredLogID_; }
    // The rows shown, newest first.
    std::vector<LogRow> visibleLogs() const { return filteredLogs(state_.logs(), filter_); }

    void selectRow(const UUID& id);
    void setHovered(const std::optional<UUID>& id);
    // Copies the row's line, or line and details, masked.
    void copyRow(const LogRow& row, bool full);
    // Opens the row's catalogue host in its console route; nothing without one.
    void openHost(const LogRow& row);
    void exportVisibleLogs();
    void clearVisibleLogs();
    // Whether the toolbar's buttons sit on a second row.
    bool toolbarIsCompact() const { return compact_; }
    // The menu the row's secondary click opens; the caller owns it.
    QMenu* makeRowMenu(const LogRow& row, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Table;
    class Chip;

    QWidget* makeToolbar();
    QWidget* makeColumnHeader();
    QWidget* makeEmptyState();
    QWidget* makeDetailPane();
    void refresh();
    void refreshDetail(const std::optional<LogRow>& row);
    void reconcileSelection();
    void updateToolbarArrangement();
    void showFilterMenu();
    QString text(std::string_view key) const;

    AppState& state_;
    LogsFilter filter_;
    std::optional<UUID> selectedLogID_;
    std::optional<UUID> hoveredLogID_;
    std::vector<UUID> lastLogIDs_;
    std::string lastSignature_;
    bool compact_ = false;
    CoalescedRefresh refresh_;
    boost::signals2::scoped_connection stateConnection_;

    std::vector<Chip*> chips_;
    KestrixCompactSelectLabel* filterMenuLabel_ = nullptr;
    KestrixSearchField* search_ = nullptr;
    KestrixSmallButton* export_ = nullptr;
    KestrixSmallButton* clear_ = nullptr;
    QWidget* buttons_ = nullptr;
    QHBoxLayout* firstRow_ = nullptr;
    QHBoxLayout* secondRow_ = nullptr;
    QWidget* secondRowHolder_ = nullptr;

    QStackedWidget* listStack_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    Table* table_ = nullptr;
    QLabel* emptyGlyph_ = nullptr;
    QLabel* emptyTitle_ = nullptr;
    QLabel* emptyText_ = nullptr;

    QStackedWidget* detailStack_ = nullptr;
    QLabel* detailGlyph_ = nullptr;
    QLabel* detailMessage_ = nullptr;
    KestrixPill* levelPill_ = nullptr;
    KestrixPill* categoryPill_ = nullptr;
    KestrixSmallButton* openHostButton_ = nullptr;
    QLabel* timestampValue_ = nullptr;
    QLabel* hostValue_ = nullptr;
    QLabel* sourceValue_ = nullptr;
    QLabel* categoryValue_ = nullptr;
    QWidget* sessionField_ = nullptr;
    QLabel* sessionValue_ = nullptr;
    QWidget* detailsBlock_ = nullptr;
    QLabel* detailsValue_ = nullptr;
    std::optional<LogRow> shownRow_;
};

}  // namespace kestrix
