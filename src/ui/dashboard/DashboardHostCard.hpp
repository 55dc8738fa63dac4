#pragma once

#include <QWidget>

#include "ui/dashboard/DashboardScreenState.hpp"
#include "ui/dashboard/DashboardWidgets.hpp"

class QMenu;

namespace kestrix {

class AppState;

// One host of the resource section: status dot, name and address, pills, environment tag, resource bars,
// services and checks, the probe notice, the footer figures and the buttons that open the host. Its colours
// follow the card's health bucket; its context menu offers the same actions.
class DashboardHostCard final : public DashboardPanel {
    Q_OBJECT

public:
    static constexpr int minimumCardHeight = 278;

    DashboardHostCard(AppState& state, QWidget* parent = nullptr);

    // Rebuilds the content for the card's latest snapshot, read at `now`.
    void apply(const DashboardHostCardSnapshot& card, Date now);
    const DashboardHostCardSnapshot& snapshot() const { return card_; }
    DashboardReachabilityState bucket() const { return bucket_; }

    // The context menu as it would open now; the caller owns it.
    QMenu* makeContextMenu(QWidget* parent);

    QSize minimumSizeHint() const override;

private:
    void build(Date now);

    AppState& state_;
    DashboardHostCardSnapshot card_;
    DashboardReachabilityState bucket_ = DashboardReachabilityState::online;
    QWidget* content_ = nullptr;
};

}  // namespace kestrix
