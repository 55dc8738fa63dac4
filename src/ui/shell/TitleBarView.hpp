#pragma once

#include <QAbstractButton>
#include <QWidget>
#include <boost/signals2/connection.hpp>
#include "ui/widgets/CoalescedRefresh.hpp"

class QLabel;

namespace kestrix {

class KestrixFade;

class AppState;

// A title-bar button: raised fill and lighter label while active or pressed, outline only while active.
// The bell variant carries a red dot at its label's top-trailing corner.
class TitlebarButton final : public QAbstractButton {
    Q_OBJECT

public:
    explicit TitlebarButton(const QString& icon, QWidget* parent = nullptr);

    void setActive(bool active);
    bool isActive() const { return active_; }
    void setBadgeShown(bool shown);
    bool isBadgeShown() const { return badge_; }

    QColor labelColour() const;
    QColor fillColour() const;
    QColor outlineColour() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool active_ = false;
    bool badge_ = false;
    KestrixFade* lit_ = nullptr;
    KestrixFade* outlined_ = nullptr;
};

// The pill that opens the command palette: magnifier, placeholder and the key hint.
class TitleBarSearchPill final : public QAbstractButton {
    Q_OBJECT

public:
    TitleBarSearchPill(QString placeholder, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString placeholder_;
};

// The strip across the top of the window: search pill, product name and version, the recordings, macros
// and logs buttons, and the notification bell.
class TitleBarView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int barHeight = 38;

    explicit TitleBarView(AppState& state, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void scheduleRefresh();
    void refresh();

    AppState& state_;
    TitleBarSearchPill* search_;
    QLabel* version_;
    TitlebarButton* recordings_;
    TitlebarButton* macros_;
    TitlebarButton* logs_;
    TitlebarButton* bell_;
    CoalescedRefresh refresher_{this, [this] { refresh(); }};
    boost::signals2::scoped_connection changed_;
    boost::signals2::scoped_connection notificationsChanged_;
};

}  // namespace kestrix
