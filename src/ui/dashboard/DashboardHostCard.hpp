#pragma once

#include <optional>
#include <utility>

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

    // Shows the card's latest snapshot, read at `now`: the content is built again only when more than its
    // figures (bars, uptime, latency, age) changed, the figures are set in place; nothing changes for the
    // same snapshot.
    void apply(const DashboardHostCardSnapshot& card, Date now);
    // Whether apply would build the content again for that snapshot.
    bool needsBuild(const DashboardHostCardSnapshot& card) const;
    // The next apply builds the content again (the language or the accent changed).
    void restyle() {
        restyle_ = true;
        pending_.reset();
    }
    const DashboardHostCardSnapshot& snapshot() const { return card_; }
    DashboardReachabilityState bucket() const { return bucket_; }

    // The context menu as it would open now; the caller owns it.
    QMenu* makeContextMenu(QWidget* parent);

    QSize minimumSizeHint() const override;

private:
    // What the content is built from, apart from its figures.
    struct Face {
        Host host;
        AppRoute route = AppRoute::terminal;
        DashboardReachabilityState bucket = DashboardReachabilityState::online;
        std::vector<DashboardScreenState::Pill> pills;
        DashboardScreenState::ChecksSection checks;
        std::optional<std::string> notice;
        bool noticeIsWarning = false;
        friend bool operator==(const Face&, const Face&) = default;
    };

    Face faceOf(const DashboardHostCardSnapshot& card) const;
    const Face& pendingFace(const DashboardHostCardSnapshot& card) const;
    void build();
    void showFigures(Date now);

    AppState& state_;
    DashboardHostCardSnapshot card_;
    DashboardReachabilityState bucket_ = DashboardReachabilityState::online;
    Face face_;
    mutable std::optional<std::pair<DashboardHostCardSnapshot, Face>> pending_;
    bool restyle_ = false;
    QWidget* content_ = nullptr;
    DashboardResourceBar* bars_[3] = {};
    QLabel* barValues_[3] = {};
    QLabel* footer_[3] = {};
};

}  // namespace kestrix
