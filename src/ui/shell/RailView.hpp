#pragma once

#include <array>
#include <string_view>
#include <vector>

#include <QAbstractButton>
#include <QWidget>
#include <boost/signals2/connection.hpp>

#include "model/AppRoute.hpp"
#include "ui/widgets/CoalescedRefresh.hpp"

namespace kestrix {

class AppState;

// One route button of the rail.
struct RailItem {
    AppRoute route;
    std::string_view icon;
    bool dot = false;
};

// Top to bottom; a separator follows `split`, a flexible space and a separator precede `settings`.
inline constexpr std::array<RailItem, 13> railItems{{
    {AppRoute::home, "🏠"},
    {AppRoute::terminal, "⌨"},
    {AppRoute::sftp, "📁"},
    {AppRoute::portForward, "🔀"},
    {AppRoute::rdp, "🖥"},
    {AppRoute::split, "⊞"},
    {AppRoute::multiExec, "⚡", true},
    {AppRoute::dashboard, "📊"},
    {AppRoute::macros, "🔧"},
    {AppRoute::recordings, "⏺"},
    {AppRoute::snippets, "📌"},
    {AppRoute::logs, "📋"},
    {AppRoute::settings, "⚙"},
}};

// A rail tile: the icon centred in 36 × 36, the accent ground when selected, an optional green dot.
class RailItemButton final : public QAbstractButton {
    Q_OBJECT

public:
    RailItemButton(const RailItem& item, QWidget* parent = nullptr);

    AppRoute route() const { return item_.route; }
    bool hasDot() const { return item_.dot; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RailItem item_;
    bool selected_ = false;
};

// The strip of route buttons along the window's leading edge; the current route's button is selected.
class RailView : public QWidget {
    Q_OBJECT

public:
    explicit RailView(AppState& state, QWidget* parent = nullptr);
    ~RailView() override;

    void selectRoute(AppRoute route);
    // Marks the current route's button now; changes of the state schedule it once per loop turn.
    void refresh();
    const std::vector<RailItemButton*>& buttons() const { return buttons_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void scheduleRefresh();

    AppState& state_;
    boost::signals2::scoped_connection stateChanged_;
    CoalescedRefresh refresher_{this, [this] { refresh(); }};
    std::vector<RailItemButton*> buttons_;
};

}  // namespace kestrix
