/*
 * Declares the host card and the list that owns the row of them: the list computes icon, status
 * and colour from AppState, and the card only stores and paints what setContent() gave it.
 */
#pragma once

#include <map>
#include <vector>

#include <QWidget>
#include <boost/signals2/connection.hpp>

#include "model/Host.hpp"
#include "ui/home/HomeButtonStyles.hpp"
#include "ui/home/RecentHostsState.hpp"
#include "ui/widgets/CoalescedRefresh.hpp"

class QGridLayout;
class QStackedLayout;

namespace kestrix {

class AppState;

// One recent host: icon, name, address:port and the status line; opens the host when pressed.
class RecentHostCard : public RecentCardButton {
    Q_OBJECT

public:
    // Lower bound of sizeHint(); larger fonts can still make the card taller.
    static constexpr int minimumHeight = 104;

    explicit RecentHostCard(QWidget* parent = nullptr);

    void setContent(const Host& host, const QString& icon, const RecentHostStatus& status, const QColor& statusColour);
    // Refers to the card's own copy, which the next setContent() overwrites.
    const Host& host() const { return host_; }
    QString icon() const { return icon_; }
    QString statusText() const { return statusText_; }
    QColor statusColour() const { return statusColour_; }

    QSize sizeHint() const override;

protected:
    void paintContent(QPainter& painter, const QRectF& box) override;

private:
    Host host_;
    QString icon_;
    QString statusText_;
    QColor statusColour_;
};

// The "RECENTE" section: up to three host cards, or the notice for an empty catalogue.
class RecentHostsList : public QWidget {
    Q_OBJECT

public:
    explicit RecentHostsList(AppState& state, QWidget* parent = nullptr);
    ~RecentHostsList() override;

    std::vector<RecentHostCard*> cards() const;
    bool showsEmptyNotice() const;

    static QColor colourOf(RecentHostStatusColor colour);

private:
    void refresh();

    AppState& state_;
    CoalescedRefresh refresh_;
    // Declared after refresh_ and so destroyed before it: the connection is cut first, and no
    // state change can schedule a refresh on a dead object.
    boost::signals2::scoped_connection stateChanged_;
    QStackedLayout* stack_ = nullptr;
    QWidget* grid_ = nullptr;
    QGridLayout* gridLayout_ = nullptr;
    QWidget* notice_ = nullptr;
    // Lookup only; the cards belong to grid_ as its children.
    std::map<UUID, RecentHostCard*> cardsByID_;
    // Host ids in display order, which the map cannot give because it sorts by id.
    std::vector<UUID> order_;
};

}  // namespace kestrix
