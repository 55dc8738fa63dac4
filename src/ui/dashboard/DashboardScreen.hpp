#pragma once

#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <QTimer>
#include <QWidget>
#include <boost/signals2/connection.hpp>

#include "model/AppLanguage.hpp"
#include "platform/UUID.hpp"
#include "ui/dashboard/DashboardScreenState.hpp"
#include "ui/widgets/CoalescedRefresh.hpp"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace kestrix {

class AppState;
class DashboardGridLayout;
class DashboardHostCard;
class DashboardListRow;
class DashboardPanel;
class DashboardToastCard;

// The dashboard route: a header with the age of the last refresh, the alert rules and refresh buttons; five
// summary tiles, the active incidents, one live card per host and the rule panel; the newest alerts as
// toasts stacked in the top-trailing corner. Every refresh makes the view state again; only the cards and rows
// whose data changed are built again, the figures and ages of the others are set in place.
class DashboardScreen final : public QWidget {
    Q_OBJECT

public:
    explicit DashboardScreen(AppState& state, QWidget* parent = nullptr);
    ~DashboardScreen() override;

    const DashboardViewState& viewState() const { return view_; }
    // The cards, incident rows and rule rows in display order.
    std::vector<DashboardHostCard*> hostCards() const;
    std::vector<DashboardListRow*> incidentRows() const;
    std::vector<DashboardListRow*> ruleRows() const;
    // The toast cards on view, newest first; the first card is there, hidden, while no toast shows.
    const std::vector<DashboardToastCard*>& toastCards() const { return toasts_; }
    DashboardToastCard* toastCard() const { return toasts_.front(); }
    // The line under the stack that counts the toasts not on view; hidden while all are.
    QWidget* toastSummary() const { return toastMore_; }
    QScrollArea* scrollArea() const { return scroll_; }

    // Rebuilds at once, every card and row, without waiting for the next turn of the loop.
    void refreshNow();
    // False while cards or rows wait for a later turn of the loop to be built.
    bool isUpToDate() const { return !waiting_ && !refresh_.isScheduled(); }

    // A turn builds cards and rows for this long, and at least this many.
    static constexpr std::chrono::milliseconds buildTimePerTurn{16};
    static constexpr int leastBuiltPerTurn = 4;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildTiles(QWidget* parent);
    QLabel* sectionTitle(const QString& text, QWidget* parent);
    DashboardPanel* emptyCard(const QString& objectName, QWidget* parent, QLabel** text);
    void refresh(bool all = false);
    std::pair<AppLanguage, int> shownStyle() const;
    void restyle();
    // Whether this turn's share of the building is spent; the rest then waits for the next turn.
    bool turnSpent();
    // Whether this turn may build one more card or row, counting it.
    bool mayBuild();
    void refreshIncidents(Date now);
    void refreshCards(Date now);
    void refreshRules();
    void refreshToasts();
    void placeToasts();
    void makeRoomForToasts(int stackLeft, int stackHeight);
    void startRefresh();

    // What an incident row is built from, apart from the age it shows (a pass stamps each alert anew).
    struct IncidentFace {
        DashboardAlertItem::Severity severity = DashboardAlertItem::Severity::warning;
        std::string message;
        Host host;
        AppRoute route = AppRoute::terminal;
        friend bool operator==(const IncidentFace&, const IncidentFace&) = default;
    };

    AppState& state_;
    DashboardViewState view_;
    bool appeared_ = false;
    std::pair<AppLanguage, int> style_;
    bool stateChanged_ = false;
    bool buildAll_ = false;
    int builtThisTurn_ = 0;
    bool waiting_ = false;
    std::chrono::steady_clock::time_point turnDeadline_;

    QLabel* updated_ = nullptr;
    QWidget* tiles_ = nullptr;
    std::map<std::string, QLabel*> tileValues_;
    QScrollArea* scroll_ = nullptr;

    QWidget* incidentSection_ = nullptr;
    QWidget* incidentList_ = nullptr;
    QVBoxLayout* incidentLayout_ = nullptr;
    DashboardPanel* incidentEmpty_ = nullptr;
    std::map<std::string, DashboardListRow*> incidentRows_;
    std::map<std::string, IncidentFace> incidentFaces_;
    std::vector<std::string> incidentOrder_;

    QWidget* cardGrid_ = nullptr;
    DashboardGridLayout* cardLayout_ = nullptr;
    DashboardPanel* noHosts_ = nullptr;
    std::map<UUID, DashboardHostCard*> cards_;
    std::vector<UUID> cardOrder_;

    QLabel* ruleTitle_ = nullptr;
    QWidget* ruleList_ = nullptr;
    QVBoxLayout* ruleLayout_ = nullptr;
    DashboardPanel* ruleEmpty_ = nullptr;
    QLabel* ruleEmptyText_ = nullptr;
    std::map<std::string, DashboardListRow*> ruleRows_;
    std::map<std::string, DashboardRuleSnapshot> ruleFaces_;
    std::vector<std::string> ruleOrder_;

    std::vector<DashboardToastCard*> toasts_;
    QWidget* toastMore_ = nullptr;
    QLabel* toastMoreText_ = nullptr;

    CoalescedRefresh refresh_{this, [this] { refresh(); }};
    // The next share of the building: a timer, so that input and paints come in between.
    QTimer continuation_;
    boost::signals2::scoped_connection stateConnection_;
};

}  // namespace kestrix
