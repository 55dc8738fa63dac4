#pragma once

#include <map>
#include <string>
#include <vector>

#include <QWidget>
#include <boost/signals2/connection.hpp>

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
// toasts stacked in the top-trailing corner. It keeps no state of its own: every refresh rebuilds the view state.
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
    QScrollArea* scrollArea() const { return scroll_; }

    // Rebuilds at once, without waiting for the next turn of the loop.
    void refreshNow();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildTiles(QWidget* parent);
    QLabel* sectionTitle(const QString& text, QWidget* parent);
    DashboardPanel* emptyCard(const QString& objectName, QWidget* parent, QLabel** text);
    void refresh();
    void refreshIncidents(Date now);
    void refreshCards(Date now);
    void refreshRules();
    void refreshToasts();
    void placeToasts();
    void startRefresh();

    AppState& state_;
    DashboardViewState view_;
    bool appeared_ = false;

    QLabel* updated_ = nullptr;
    std::map<std::string, QLabel*> tileValues_;
    QScrollArea* scroll_ = nullptr;

    QWidget* incidentList_ = nullptr;
    QVBoxLayout* incidentLayout_ = nullptr;
    DashboardPanel* incidentEmpty_ = nullptr;
    std::map<std::string, DashboardListRow*> incidentRows_;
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
    std::vector<std::string> ruleOrder_;

    std::vector<DashboardToastCard*> toasts_;

    CoalescedRefresh refresh_{this, [this] { refresh(); }};
    boost::signals2::scoped_connection stateConnection_;
};

}  // namespace kestrix
