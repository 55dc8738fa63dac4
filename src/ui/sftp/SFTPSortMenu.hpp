#pragma once

#include <QAbstractButton>

#include <boost/signals2/connection.hpp>

#include "ui/widgets/CoalescedRefresh.hpp"

class QMenu;

namespace kestrix {

class AppState;
class SFTPSessionViewModel;

// "Sort" and the current mode's title on a capsule; a click opens the menu of the six modes, the current one
// marked with a checkmark icon. Choosing one sets the session's sort mode.
class SFTPSortMenu : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int capsuleHeight = 30;
    static constexpr int horizontalPadding = 10;
    static constexpr int spacing = 6;

    SFTPSortMenu(AppState& state, SFTPSessionViewModel& session, QWidget* parent = nullptr);

    QMenu* menu() const { return menu_; }
    QString currentTitle() const { return currentTitle_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    AppState& state_;
    SFTPSessionViewModel& session_;
    QMenu* menu_;
    QString caption_;
    QString currentTitle_;
    CoalescedRefresh refresher_;
    boost::signals2::scoped_connection stateConnection_;
    boost::signals2::scoped_connection sessionConnection_;
};

}  // namespace kestrix
