/*
 * Tests the notification panel with real mouse clicks on a shown widget, over a backdrop that
 * notices clicks the panel lets through. Hosts with a warning supply the notifications, and the
 * panel turns each into a row. A click travels from a row or button through the panel into the
 * shared state, where the tests read whether the panel is open, which route is shown and which tab
 * is active. After a change to the list the tests let events settle and fetch the rows again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include "ShellBarsTestState.hpp"
#include "ui/shell/NotificationDropDownView.hpp"
#include "ui/support/UITestSupport.hpp"

namespace kestrix {
namespace {

// Makes a host that yields one notification: three such hosts give three rows in the tests below,
// in the order they were passed.
Host alerting(const std::string& name, const std::string& alert) {
    auto host = test::shellHost(name);
    host.health = Host::Health::warn;
    host.alertText = alert;
    return host;
}

// The panel as the shell shows it: over a backdrop that counts the clicks reaching it.
class Backdrop final : public QWidget {
public:
    // A press that a child widget ignores goes on to its parent, so any count above zero means a
    // click fell through the panel.
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

// Holds the state, the backdrop and the panel in that order. Destruction runs backwards, so the
// backdrop takes its child panel down while the state the panel refers to still exists.
struct OpenDropDown {
    explicit OpenDropDown(const std::vector<Host>& hosts) : fixture(hosts, test::withoutNetwork) {
        // A toggle, so this single call opens the panel from its closed start; a second one would
        // close it again.
        fixture.state->notificationCenter().toggleNotifications();
        view = new NotificationDropDownView(*fixture.state, &backdrop);
        new QVBoxLayout(&backdrop);
        backdrop.layout()->setContentsMargins(20, 20, 20, 20);
        backdrop.layout()->addWidget(view);
        // The 20 pixel margins leave the panel 330 - 20 - 20 = 290 pixels of width. The generous
        // height gives many wrapped rows space to grow.
        backdrop.resize(330, 900);
        backdrop.show();
        test::ShellBarsState::settle();
    }
    // Asks the notification center, not the widget, so it tells the state's view of the panel even
    // if the widget has not caught up.
    bool isOpen() const { return fixture.state->notificationCenter().notifOpen(); }
    QPushButton* clearAll() const { return view->findChild<QPushButton*>("notifications.clearAll"); }

    test::ShellBarsState fixture;
    Backdrop backdrop;
    NotificationDropDownView* view = nullptr;
};

TEST(NotificationDropDownView, WithoutNotificationsOneInertRowAndClearAllDisabledInEveryLanguage) {
    OpenDropDown open({});
    const auto* title = open.view->findChild<QWidget*>("notifications.header")->findChild<QLabel*>();
    EXPECT_EQ(title->text(), "Notificări");
    EXPECT_FALSE(open.clearAll()->isEnabled());
    auto rows = open.view->rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->iconText(), "ℹ️");
    EXPECT_EQ(rows[0]->messageText(), "Nu există notificări recente.");
    EXPECT_EQ(rows[0]->timeText(), "acum");
    EXPECT_FALSE(rows[0]->isEnabled());
    test::saveScreenshot(*open.view, "shell-notifications-empty");

    const auto route = open.fixture.state->route();
    // Qt does not deliver mouse clicks to a disabled widget, so the placeholder row neither closes
    // the panel nor changes the route.
    QTest::mouseClick(rows[0], Qt::LeftButton);
    EXPECT_TRUE(open.isOpen());
    EXPECT_EQ(open.fixture.state->route(), route);

    // English: the header and the empty row follow the language.
    open.fixture.state->setAppLanguage(AppLanguage::english);
    // A second panel is built after the language switch, so this covers the texts chosen at
    // construction, not the update of a panel already open.
    NotificationDropDownView english(*open.fixture.state);
    EXPECT_EQ(english.findChild<QWidget*>("notifications.header")->findChild<QLabel*>()->text(), "Notifications");
    EXPECT_EQ(english.findChild<QPushButton*>("notifications.clearAll")->text(), "Clear all");
    ASSERT_EQ(english.rows().size(), 1u);
    EXPECT_EQ(english.rows()[0]->messageText(), "No recent notifications.");
    EXPECT_EQ(english.rows()[0]->timeText(), "now");
}

TEST(NotificationDropDownView, ClearAllEmptiesTheListAndLeavesThePanelOpen) {
    OpenDropDown open({alerting("<b>x</b>", "disk 91%"), alerting("R&D", "load high"), alerting("db", "swap")});
    auto rows = open.view->rows();
    ASSERT_EQ(rows.size(), 3u);
    const auto items = open.fixture.state->notificationCenter().notificationItems();
    ASSERT_EQ(items.size(), 3u);
    // Rows and items are compared by index, which fixes the order as well as the contents.
    for (std::size_t index = 0; index < rows.size(); ++index) {
        EXPECT_EQ(rows[index]->messageText().toStdString(), items[index].message);
        EXPECT_EQ(rows[index]->iconText().toStdString(), items[index].icon);
        EXPECT_TRUE(rows[index]->isEnabled());
    }
    // The host's name reaches the message with its tags intact, not interpreted or stripped.
    EXPECT_NE(rows[0]->messageText().indexOf("<b>x</b>"), -1);
    test::saveScreenshot(*open.view, "shell-notifications-items");

    ASSERT_TRUE(open.clearAll()->isEnabled());
    QTest::mouseClick(open.clearAll(), Qt::LeftButton);
    test::ShellBarsState::settle();
    EXPECT_TRUE(open.isOpen());
    // The rows are fetched again because clearing replaced the three entries with a single
    // placeholder; the old pointers must not be used.
    rows = open.view->rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->messageText(), "Nu există notificări recente.");
    EXPECT_FALSE(open.clearAll()->isEnabled());
}

TEST(NotificationDropDownView, AnEntryClosesThePanelAndOpensItsRouteWithItsHost) {
    const auto web = alerting("web", "disk 91%");
    const auto db = alerting("db", "swap");
    OpenDropDown open({web, db});
    const auto items = open.fixture.state->notificationCenter().notificationItems();
    ASSERT_EQ(items.size(), 2u);
    // Confirms that index 1 is the second host before clicking it. Using the second row also rules
    // out a panel that opens the first host whatever is clicked.
    ASSERT_EQ(items[1].hostID, db.id);
    ASSERT_EQ(items[1].route, AppRoute::terminal);

    QTest::mouseClick(open.view->rows()[1], Qt::LeftButton);
    EXPECT_FALSE(open.isOpen());
    EXPECT_EQ(open.fixture.state->route(), AppRoute::terminal);
    const auto& state = *open.fixture.state;
    // The lambda below dereferences this optional, so an empty one has to end the test here.
    ASSERT_TRUE(state.activeTabID());
    const auto active = std::find_if(state.tabs().begin(), state.tabs().end(),
                                     [&](const SessionTab& tab) { return tab.id == *state.activeTabID(); });
    ASSERT_NE(active, state.tabs().end());
    EXPECT_EQ(active->hostID, db.id);
}

TEST(NotificationDropDownView, ClicksOnThePanelOutsideItsControlsStayOnIt) {
    OpenDropDown open({alerting("web", "disk 91%")});
    auto* header = open.view->findChild<QWidget*>("notifications.header");
    // The header's flexible space, between the title and "Clear all".
    const QPoint gap(header->width() / 2, header->height() / 2);
    // A null child means the point lies on the header itself, so the click cannot land on the
    // title or a button.
    ASSERT_EQ(header->childAt(gap), nullptr);
    QTest::mouseClick(header, Qt::LeftButton, {}, gap);
    // The lowest pixel row near the left edge, still inside the panel, checks that its border area
    // holds clicks too.
    QTest::mouseClick(open.view, Qt::LeftButton, {}, QPoint(1, open.view->height() - 1));
    EXPECT_EQ(open.backdrop.presses, 0);
    EXPECT_TRUE(open.isOpen());

    // The ✕ closes it.
    QTest::mouseClick(open.view->findChild<QPushButton*>("notifications.close"), Qt::LeftButton);
    EXPECT_FALSE(open.isOpen());
}

TEST(NotificationDropDownView, ManyEntriesMakeItTallerWithoutScrolling) {
    std::vector<Host> hosts;
    for (int index = 0; index < 8; ++index) {
        hosts.push_back(alerting("host-" + std::to_string(index),
                                 "a long warning that needs more than one line of the panel to show in full"));
    }
    OpenDropDown open(hosts);
    // The panel is meant to grow with its content, so finding a scroll area would mean the entries
    // were squeezed into a fixed height.
    EXPECT_EQ(open.view->findChild<QScrollArea*>(), nullptr);
    const auto rows = open.view->rows();
    ASSERT_EQ(rows.size(), 8u);
    for (auto* row : rows) {
        EXPECT_TRUE(open.view->rect().contains(row->geometry())) << row->messageText().toStdString();
        // The text wraps, so the height needed depends on the width given. A row shorter than this
        // would cut off its last lines.
        EXPECT_GE(row->height(), row->heightForWidth(row->width()));
    }
    test::saveScreenshot(*open.view, "shell-notifications-many");
}

}  // namespace
}  // namespace kestrix
