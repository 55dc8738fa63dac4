#pragma once

#include <functional>
#include <map>
#include <string>

#include <QAbstractButton>
#include <QFrame>
#include <boost/signals2/connection.hpp>
#include "ui/widgets/CoalescedRefresh.hpp"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kestrix {

class AppState;
struct AppNotificationItem;

// One entry of the drop-down: icon, message and time; a button only when it has an action.
class NotificationRow final : public QAbstractButton {
    Q_OBJECT

public:
    NotificationRow(QWidget* parent = nullptr);

    void display(const std::string& icon, const std::string& message, const std::string& time,
                 std::function<void()> action);
    QString messageText() const;
    QString timeText() const;
    QString iconText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* icon_ = nullptr;
    QLabel* message_ = nullptr;
    QLabel* time_ = nullptr;
    std::function<void()> action_;
};

// The panel under the title bar's bell: the current notifications, each leading to its screen, and a
// header that clears them or closes the panel. Clicks anywhere on the panel stay on it.
class NotificationDropDownView : public QFrame {
    Q_OBJECT

public:
    explicit NotificationDropDownView(AppState& state, QWidget* parent = nullptr);
    ~NotificationDropDownView() override;

    // Rebuilds the list now; changes of the state schedule it once per loop turn.
    void refresh();
    // Rows in list order.
    std::vector<NotificationRow*> rows() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void scheduleRefresh();
    void close();
    void open(const AppNotificationItem& item);

    AppState& state_;
    boost::signals2::scoped_connection stateChanged_;
    CoalescedRefresh refresher_{this, [this] { refresh(); }};
    QPushButton* clearAll_ = nullptr;
    QVBoxLayout* list_ = nullptr;
    NotificationRow* emptyRow_ = nullptr;
    std::map<std::string, NotificationRow*> rowsByID_;
};

}  // namespace kestrix
