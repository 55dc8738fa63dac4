#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>
#include <boost/signals2/connection.hpp>

#include "model/Host.hpp"
#include "platform/UUID.hpp"
#include "ui/widgets/CoalescedRefresh.hpp"

class QHBoxLayout;
class QLabel;

namespace kestrix {

class AppState;

// The level of a status bar item: its colour.
enum class StatusBarLevel { ok, warn, crit };

// One host of the status bar. Keyed by the host's id, so two hosts sharing a name stay apart.
struct StatusBarItem {
    UUID hostID;
    std::string name;
    std::string value;
    StatusBarLevel level = StatusBarLevel::ok;

    friend bool operator==(const StatusBarItem&, const StatusBarItem&) = default;
};

// RDP state first (for a host offering RDP), then SSH state, then a warn or crit alert text; else none.
std::optional<StatusBarItem> statusBarItem(const AppState& state, const Host& host);
// The first three hosts in catalogue order that have an item.
std::vector<StatusBarItem> statusBarActiveItems(const AppState& state);

// The strip along the bottom of the window: hosts worth noticing on the left, version and host count on
// the right. Display only.
class StatusBarView : public QWidget {
    Q_OBJECT

public:
    explicit StatusBarView(AppState& state, QWidget* parent = nullptr);
    ~StatusBarView() override;

    // Rebuilds from the state now; changes of the state schedule it once per loop turn.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class ItemChip;

    void scheduleRefresh();

    AppState& state_;
    boost::signals2::scoped_connection stateChanged_;
    CoalescedRefresh refresher_{this, [this] { refresh(); }};
    QHBoxLayout* itemsLayout_ = nullptr;
    QLabel* empty_ = nullptr;
    QLabel* summary_ = nullptr;
    std::map<UUID, ItemChip*> chips_;
};

}  // namespace kestrix
