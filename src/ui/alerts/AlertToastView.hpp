#pragma once

#include <QWidget>
#include <boost/signals2/connection.hpp>

#include "state/AppState.hpp"
#include "ui/widgets/CoalescedRefresh.hpp"

class QAbstractButton;
class QLabel;

namespace kestrix {

// The floating card that names the first host needing attention, or says there is none; its "✕" hides it.
class AlertToastView : public QWidget {
    Q_OBJECT

public:
    static constexpr int toastWidth = 320;

    AlertToastView(AppState& state, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QLabel* messageLabel() const { return message_; }
    QLabel* timeLabel() const { return time_; }
    QAbstractButton* closeButton() const { return close_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    AppState& state_;
    QLabel* title_ = nullptr;
    QLabel* message_ = nullptr;
    QLabel* time_ = nullptr;
    QAbstractButton* close_ = nullptr;
    CoalescedRefresh refresh_;
    boost::signals2::scoped_connection stateConnection_;
};

}  // namespace kestrix
