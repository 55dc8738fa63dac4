#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QAbstractButton>
#include <QWidget>
#include <boost/signals2/connection.hpp>

#include "model/SessionTab.hpp"
#include "platform/UUID.hpp"
#include "ui/widgets/CoalescedRefresh.hpp"

class QHBoxLayout;
class QLabel;
class QMenu;
class QScrollArea;

namespace kestrix {

class KestrixFade;

class AppState;

// The colour of a tab's state dot: red for the dashboard tab, else green, amber or red by state.
QColor tabStateColour(const SessionTab& tab);

// One tab of the strip: state dot and title, which select it, and the ✕ that closes it.
class TabChip final : public QWidget {
    Q_OBJECT

public:
    struct Actions {
        std::function<void()> onSelect;
        std::function<void()> onDuplicate;
        std::function<void()> onClose;
    };

    TabChip(Actions actions, QWidget* parent = nullptr);

    void display(const SessionTab& tab, const QString& title, bool active);
    const SessionTab& tab() const { return tab_; }
    bool isActive() const { return active_; }
    bool isHovering() const;
    QColor dotColour() const { return tabStateColour(tab_); }
    // Only the active connected tab's dot glows.
    bool dotGlows() const { return active_ && tab_.state == SessionTab::State::connected; }
    // The whole title; the chip shows it cut to `maximumDataTextWidth`.
    QString titleText() const;
    QString shownTitleText() const;
    QAbstractButton* selectButton() const { return select_; }
    QAbstractButton* closeButton() const { return close_; }
    // The localised menu texts, "&" escaped.
    void setMenuTexts(const QString& duplicate, const QString& close);
    // "Duplică tab" and a divider for a host tab, then "Închide".
    std::unique_ptr<QMenu> makeContextMenu();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    class Dot;

    Actions actions_;
    SessionTab tab_;
    bool active_ = false;
    KestrixFade* hover_ = nullptr;
    QAbstractButton* select_ = nullptr;
    QAbstractButton* close_ = nullptr;
    Dot* dot_ = nullptr;
    QLabel* title_ = nullptr;
    QString fullTitle_;
    QString duplicateText_;
    QString closeText_;
};

// The strip of open tabs, in list order, and the button that opens the New Console form. A strip wider
// than the bar scrolls sideways with the wheel, and a button at the right edge then lists every tab.
class TabBarView : public QWidget {
    Q_OBJECT

public:
    explicit TabBarView(AppState& state, QWidget* parent = nullptr);
    ~TabBarView() override;

    // Rebuilds the chips now; changes of the state schedule it once per loop turn.
    void refresh();
    // The chips in strip order.
    std::vector<TabChip*> chips() const;
    QAbstractButton* addButton() const { return add_; }
    // Shown only while the chips do not all fit.
    QAbstractButton* overflowButton() const { return overflow_; }
    // Every tab in strip order, the active one checked; choosing one selects it and scrolls it into view.
    std::unique_ptr<QMenu> makeOverflowMenu();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleRefresh();
    void layOutStrip();
    void showOverflowMenu();
    void selectAndReveal(const UUID& tabID);
    // Scrolls the strip so the tab's chip is wholly in view.
    void reveal(const UUID& tabID);

    AppState& state_;
    boost::signals2::scoped_connection stateChanged_;
    CoalescedRefresh refresher_{this, [this] { refresh(); }};
    QScrollArea* scroll_ = nullptr;
    QWidget* row_ = nullptr;
    QHBoxLayout* rowLayout_ = nullptr;
    QAbstractButton* add_ = nullptr;
    QAbstractButton* overflow_ = nullptr;
    QWidget* hairline_ = nullptr;
    std::map<UUID, TabChip*> chipsByID_;
    // The active tab the strip last scrolled into view; another one is revealed at the next refresh.
    std::optional<UUID> revealedTabID_;
};

}  // namespace kestrix
