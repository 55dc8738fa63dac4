/*
 * Tests the tab bar's chips, their menus, the add button and the scrolling strip against an
 * `AppState` that the tests change directly or through simulated clicks. Data runs both ways: a
 * click or menu action must change the state, and a change in the state must reach the chips once
 * `settle()` has run. `chipIDs` and `tabIDs` are compared to show that the two agree in members
 * and order. Geometry is read after settling too, because positions and scroll ranges depend on
 * finished layouts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <QAction>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include "ShellBarsTestState.hpp"
#include "ui/shell/TabBarView.hpp"
#include "ui/support/UITestSupport.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {
namespace {

using Case = SSHConnectionState::Case;

// A separator has no text of its own, so it is written as "—"; comparing the list then checks its
// place in the menu as well.
std::vector<QString> menuTexts(TabChip& chip) {
    std::vector<QString> texts;
    const auto menu = chip.makeContextMenu();
    for (auto* action : menu->actions()) texts.push_back(action->isSeparator() ? QString("—") : action->text());
    return texts;
}

// Null when no chip shows the tab, which is how a test proves that a closed tab's chip has gone.
TabChip* chipOf(const TabBarView& bar, const UUID& tabID) {
    for (auto* chip : bar.chips()) {
        if (chip->tab().id == tabID) return chip;
    }
    return nullptr;
}

std::vector<UUID> chipIDs(const TabBarView& bar) {
    std::vector<UUID> ids;
    for (auto* chip : bar.chips()) ids.push_back(chip->tab().id);
    return ids;
}

// The counterpart of `chipIDs`: equal lists mean one chip for each tab, in the state's order.
std::vector<UUID> tabIDs(const AppState& state) {
    std::vector<UUID> ids;
    for (const auto& tab : state.tabs()) ids.push_back(tab.id);
    return ids;
}

// `tabStateColour` needs nothing but the tab, so no bar is built. The same `connected` state gives
// green on a terminal and red on a dashboard, while `connecting` is amber on both the terminal and
// sftp routes tested.
TEST(TabBarView, TheStateDotColourFollowsRouteThenState) {
    struct Row {
        const char* name;
        AppRoute route;
        SessionTab::State state;
        QColor colour;
    };
    const std::vector<Row> rows = {
        {"connected terminal", AppRoute::terminal, SessionTab::State::connected, KestrixTheme::green},
        {"connecting terminal", AppRoute::terminal, SessionTab::State::connecting, KestrixTheme::amber},
        {"disconnected terminal", AppRoute::terminal, SessionTab::State::disconnected, KestrixTheme::red},
        {"connected dashboard", AppRoute::dashboard, SessionTab::State::connected, KestrixTheme::red},
        {"connecting sftp", AppRoute::sftp, SessionTab::State::connecting, KestrixTheme::amber},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SessionTab tab;
        tab.route = row.route;
        tab.state = row.state;
        EXPECT_EQ(tabStateColour(tab), row.colour);
    }
}

TEST(TabBarView, TheChipsStartAtTheRowPaddingAndTheAddButtonFollowsAndOpensTheNewConsole) {
    // The state always keeps a tab: the home tab of a fresh state.
    test::ShellBarsState fixture({}, test::withoutNetwork);
    ASSERT_EQ(fixture.state->tabs().size(), 1u);
    TabBarView bar(*fixture.state);
    bar.resize(500, 36);
    bar.show();
    test::ShellBarsState::settle();
    // Runs the row's layout now, so the positions read below are final.
    bar.findChild<QWidget*>("tabBar.row")->layout()->activate();

    ASSERT_EQ(bar.chips().size(), 1u);
    // `QRect::right()` is x + width - 1, hence the + 1 in the button's expected place. A chip 100
    // wide at x 12 has its right edge at 111, which puts the button at 111 + 1 + 2 + 4 = 118.
    const auto chip = bar.chips().front()->geometry();
    EXPECT_EQ(chip.x(), 12);
    // 2 between the chip and the add button's own 4 of leading padding.
    EXPECT_EQ(bar.addButton()->mapTo(&bar, QPoint(0, 0)).x(), chip.right() + 1 + 2 + 4);
    EXPECT_EQ(bar.height(), 36);
    // Checked before the click, so the change to true can be put down to the click.
    EXPECT_FALSE(fixture.state->viewFlags().isNewConsoleOpen);
    QTest::mouseClick(bar.addButton(), Qt::LeftButton);
    EXPECT_TRUE(fixture.state->viewFlags().isNewConsoleOpen);
}

TEST(TabBarView, ChipsFollowTheTabsSelectCloseAndDuplicateThem) {
    const auto web = test::shellHost("<b>x</b> R&D");
    test::ShellBarsState fixture({web}, test::withoutNetwork);
    auto& state = *fixture.state;
    TabBarView bar(state);
    bar.resize(900, 36);
    bar.show();

    state.openHost(web, AppRoute::terminal, false);
    // A copy and not a reference: the calls below add tabs, which may move the elements of the
    // list.
    const auto hostTab = state.tabs().back();
    state.navigate(AppRoute::dashboard);
    const auto dashboardTab = *std::find_if(state.tabs().begin(), state.tabs().end(),
                                            [](const SessionTab& tab) { return tab.route == AppRoute::dashboard; });
    test::ShellBarsState::settle();
    ASSERT_EQ(chipIDs(bar), tabIDs(state));

    // These pointers are kept across the changes below; the last check compares one with a new
    // lookup to show that the chip was not rebuilt.
    auto* hostChip = chipOf(bar, hostTab.id);
    auto* dashboardChip = chipOf(bar, dashboardTab.id);
    ASSERT_TRUE(hostChip && dashboardChip);
    // The host's name shows as typed.
    const auto* title = hostChip->findChild<QLabel*>("tabBar.chip.title");
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    EXPECT_EQ(hostChip->titleText(), "<b>x</b> R&D");
    // The dashboard tab is active; its dot is red even though a route tab counts as connected.
    EXPECT_TRUE(dashboardChip->isActive());
    EXPECT_FALSE(hostChip->isActive());
    EXPECT_EQ(dashboardChip->dotColour(), KestrixTheme::red);
    // An inactive title is muted; the same label is read again after the click, when it must have
    // the primary colour and a heavier font.
    EXPECT_EQ(title->palette().color(QPalette::WindowText), KestrixTheme::textMuted);

    // The menus: a host tab can be duplicated, a route tab only closed.
    EXPECT_EQ(menuTexts(*hostChip), (std::vector<QString>{"Duplică tab", "—", "Închide"}));
    EXPECT_EQ(menuTexts(*dashboardChip), (std::vector<QString>{"Închide"}));

    // A click on the title selects the host tab.
    QTest::mouseClick(hostChip->selectButton(), Qt::LeftButton);
    // The state must change within the click itself. The chips are read after settling, since they
    // follow the state.
    EXPECT_EQ(state.activeTabID(), hostTab.id);
    test::ShellBarsState::settle();
    EXPECT_TRUE(hostChip->isActive());
    EXPECT_FALSE(dashboardChip->isActive());
    EXPECT_EQ(title->palette().color(QPalette::WindowText), KestrixTheme::textPrimary);
    EXPECT_EQ(title->font().weight(), QFont::DemiBold);
    test::saveScreenshot(bar, "shell-tabbar-route-and-host");

    // "Duplică tab" appends a copy and makes it active.
    const auto menu = hostChip->makeContextMenu();
    // The first action is "Duplică tab", as the menu check above has established.
    menu->actions().front()->trigger();
    test::ShellBarsState::settle();
    ASSERT_EQ(chipIDs(bar), tabIDs(state));
    const auto copy = bar.chips().back();
    // The copy has an id of its own but the same host, so looking up `hostTab.id` still finds the
    // original chip.
    EXPECT_NE(copy->tab().id, hostTab.id);
    EXPECT_EQ(copy->tab().hostID, web.id);
    EXPECT_TRUE(copy->isActive());

    // The ✕ closes its tab and the chip goes at once; the other chips stay the same widgets.
    QTest::mouseClick(dashboardChip->closeButton(), Qt::LeftButton);
    test::ShellBarsState::settle();
    EXPECT_EQ(chipIDs(bar), tabIDs(state));
    // Looks for the saved tab id and leaves `dashboardChip` alone, since that widget may have been
    // deleted by now.
    EXPECT_EQ(chipOf(bar, dashboardTab.id), nullptr);
    EXPECT_EQ(chipOf(bar, hostTab.id), hostChip);
}

// Covers the case where the state's active tab id is empty: the highlight must leave the chip that
// had it, with no other chip taking it over.
TEST(TabBarView, NoChipIsActiveWhenTheActiveTabIsNotListed) {
    test::ShellBarsState fixture({}, test::withoutNetwork);
    TabBarView bar(*fixture.state);
    bar.show();
    test::ShellBarsState::settle();
    // The chip has to start out active and with an effect, otherwise the checks for their absence
    // below would prove nothing.
    ASSERT_TRUE(bar.chips().front()->isActive());
    ASSERT_NE(bar.chips().front()->graphicsEffect(), nullptr);

    // The terminal route without a host or a terminal tab leaves no tab active.
    fixture.state->navigate(AppRoute::terminal);
    test::ShellBarsState::settle();
    ASSERT_FALSE(fixture.state->activeTabID());
    // Makes sure that the loop below has at least one chip to look at.
    ASSERT_FALSE(bar.chips().empty());
    for (auto* chip : bar.chips()) {
        EXPECT_FALSE(chip->isActive());
        EXPECT_FALSE(chip->dotGlows());
        // The effect must be taken off the chip altogether, so an effect left in place but
        // switched off would fail.
        EXPECT_EQ(chip->graphicsEffect(), nullptr);
    }
}

// Four long titles in a bar 500 wide force a choice between shortening the text and scrolling; the
// strip must scroll.
TEST(TabBarView, LongTitlesAreNeverCutAndTheStripScrolls) {
    std::vector<Host> hosts;
    for (int index = 0; index < 4; ++index) {
        hosts.push_back(test::shellHost("a-very-long-host-name-that-keeps-going-" + std::to_string(index)));
    }
    test::ShellBarsState fixture(hosts, test::withoutNetwork);
    for (const auto& host : hosts) fixture.state->openHost(host, AppRoute::terminal, false);
    TabBarView bar(*fixture.state);
    bar.resize(500, 36);
    bar.show();
    test::ShellBarsState::settle();

    for (auto* chip : bar.chips()) {
        const auto* title = chip->findChild<QLabel*>("tabBar.chip.title");
        // A label at least as wide as its measured text has room for all of it.
        EXPECT_GE(title->width(), title->fontMetrics().horizontalAdvance(title->text())) << title->text().toStdString();
    }
    const auto* scroll = bar.findChild<QScrollArea*>("tabBar.scroll");
    // A maximum above 0 means that the content is wider than the viewport. The strip can scroll
    // although its scroll bar stays hidden.
    EXPECT_GT(scroll->horizontalScrollBar()->maximum(), 0);
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
}

TEST(TabBarView, EveryTabStaysReachableWhenTheStripOverflows) {
    std::vector<Host> hosts;
    // The "&" is there for the overflow menu, where Qt reads a single one as the mark of a
    // shortcut letter.
    for (int index = 0; index < 10; ++index) hosts.push_back(test::shellHost("web-&-" + std::to_string(index)));
    test::ShellBarsState fixture(hosts, test::withoutNetwork);
    auto& state = *fixture.state;
    TabBarView bar(state);
    bar.resize(600, 36);
    bar.show();
    test::ShellBarsState::settle();
    // Two tabs fit: no overflow button.
    state.openHost(hosts[0], AppRoute::terminal, false);
    test::ShellBarsState::settle();
    EXPECT_FALSE(bar.overflowButton()->isVisible());

    // Starts at 1 because host 0 is open already. With the home tab at index 0, host n sits at tab
    // index n + 1, which is why index 1 below stands for "web-&-0".
    for (std::size_t index = 1; index < hosts.size(); ++index) state.openHost(hosts[index], AppRoute::terminal, false);
    test::ShellBarsState::settle();
    ASSERT_EQ(chipIDs(bar), tabIDs(state));
    ASSERT_TRUE(bar.overflowButton()->isVisible());
    auto* scroll = bar.findChild<QScrollArea*>("tabBar.scroll");
    // The button sits at the right edge, beside the strip and not over a chip.
    EXPECT_EQ(bar.overflowButton()->geometry().right(), bar.width() - 1 - 12);
    // Both edges are inclusive pixel columns, so strictly less means no overlap. In a bar 600 wide
    // the button's last column is 600 - 1 - 12 = 587.
    EXPECT_LT(scroll->geometry().right(), bar.overflowButton()->geometry().left());
    test::saveScreenshot(bar, "shell-tabbar-overflow");

    // The wheel scrolls the strip sideways, both ways.
    auto* strip = scroll->horizontalScrollBar();
    ASSERT_GT(strip->maximum(), 0);
    // Sends a purely vertical wheel event, as an ordinary mouse does; 120 is one notch in Qt's
    // units. The strip itself has to turn it into sideways movement.
    const auto wheel = [&](int angle) {
        const QPointF at(50, 18);
        QWheelEvent event(at, scroll->viewport()->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(scroll->viewport(), &event);
    };
    wheel(-120);
    EXPECT_GT(strip->value(), 0);
    // Far more notches than the strip needs, so this also shows that scrolling stops at the end.
    for (int turn = 0; turn < 100; ++turn) wheel(-120);
    EXPECT_EQ(strip->value(), strip->maximum());

    // The menu lists every tab in strip order, titles as typed, the active one in bold.
    const auto menu = bar.makeOverflowMenu();
    std::vector<QString> titles;
    std::vector<bool> checked;
    for (auto* action : menu->actions()) {
        titles.push_back(action->text());
        // Bold marks the active tab in this menu, so `checked` collects the boldness of each
        // entry.
        checked.push_back(action->font().bold());
        EXPECT_FALSE(action->icon().isNull());
    }
    std::vector<QString> expectedTitles;
    // A literal "&" has to be doubled in a menu text: "web-&-0" is stored as "web-&&-0".
    // `iconText()` gives the text without the doubling, which the next check but one relies on.
    for (auto* chip : bar.chips()) expectedTitles.push_back(chip->titleText().replace('&', "&&"));
    EXPECT_EQ(titles, expectedTitles);
    EXPECT_EQ(menu->actions()[1]->iconText(), QStringLiteral("web-&-0"));
    // The sizes must match before the loop uses one index for both lists.
    ASSERT_EQ(checked.size(), state.tabs().size());
    ASSERT_TRUE(state.activeTabID());
    for (std::size_t index = 0; index < checked.size(); ++index) {
        EXPECT_EQ(checked[index], state.tabs()[index].id == *state.activeTabID()) << index;
    }

    // Choosing the first tab, scrolled out of sight, selects it and brings it into view.
    auto* first = chipOf(bar, state.tabs()[1].id);
    // A negative x lies left of the viewport. Without this starting point, finding the chip in
    // view later would not show that anything had scrolled.
    ASSERT_LT(first->mapTo(scroll->viewport(), QPoint(0, 0)).x(), 0);
    // `popup` returns at once, where `exec` would block the test until the menu closed.
    menu->popup(bar.mapToGlobal(QPoint(0, 36)));
    test::ShellBarsState::settle();
    test::saveScreenshot(*menu, "shell-tabbar-overflow-menu");
    menu->actions()[1]->trigger();
    test::ShellBarsState::settle();
    EXPECT_EQ(state.activeTabID(), state.tabs()[1].id);
    EXPECT_TRUE(first->isActive());
    // Measured relative to the viewport: from 0 up to its width means that the whole chip can be
    // seen, not just an edge of it.
    const auto shown = first->mapTo(scroll->viewport(), QPoint(0, 0)).x();
    EXPECT_GE(shown, 0);
    EXPECT_LE(shown + first->width(), scroll->viewport()->width());
    test::saveScreenshot(bar, "shell-tabbar-overflow-revealed");

    // Wide enough again: the button goes and the strip takes the whole width.
    bar.resize(4000, 36);
    test::ShellBarsState::settle();
    EXPECT_FALSE(bar.overflowButton()->isVisible());
    // The strip must take back the room that the button and its margin had used.
    EXPECT_EQ(scroll->width(), bar.width());
}

// A tab made active anywhere (opened, chosen by the state, left by a closed neighbour) is scrolled into view
// in the strip, whichever way the strip was scrolled before.
TEST(TabBarView, TheActiveTabIsScrolledIntoViewHoweverItBecameActive) {
    std::vector<Host> hosts;
    for (int index = 0; index < 12; ++index) hosts.push_back(test::shellHost("db-replica-" + std::to_string(index)));
    test::ShellBarsState fixture(hosts, test::withoutNetwork);
    auto& state = *fixture.state;
    TabBarView bar(state);
    bar.resize(600, 36);
    bar.show();
    test::ShellBarsState::settle();
    auto* scroll = bar.findChild<QScrollArea*>("tabBar.scroll");
    auto* strip = scroll->horizontalScrollBar();
    // True if the tab's chip exists, is active and lies fully inside the viewport. With a viewport
    // 500 wide, a chip 80 wide passes at x 420 (420 + 80 = 500) and fails at 421.
    const auto whollyShown = [&](const UUID& id) {
        const auto* chip = chipOf(bar, id);
        if (chip == nullptr || !chip->isActive()) return false;
        const auto left = chip->mapTo(scroll->viewport(), QPoint(0, 0)).x();
        return left >= 0 && left + chip->width() <= scroll->viewport()->width();
    };

    // Each newly opened tab is active and shown, the strip following it to the right.
    for (const auto& host : hosts) {
        // Settles after each opening, so every new tab has to be revealed in its turn and not just
        // the last one.
        state.openHost(host, AppRoute::terminal, false);
        test::ShellBarsState::settle();
        ASSERT_TRUE(state.activeTabID());
        EXPECT_TRUE(whollyShown(*state.activeTabID())) << host.name;
    }
    ASSERT_TRUE(bar.overflowButton()->isVisible());
    EXPECT_GT(strip->value(), 0);
    test::saveScreenshot(bar, "shell-tabbar-new-tab-revealed");

    // Inside this test the name hides the `Case` alias at the top of the file.
    struct Case {
        const char* name;
        int scrollTo;  // -1: the far left, 1: the far right
        // Makes the change and returns the id of the tab that should then be active.
        std::function<UUID()> activate;
    };
    // Reads the list at the time of the call, so an index computed from `size()` stays right after
    // a tab has been closed. With 12 hosts behind the home tab the last index is 12.
    const auto tabAt = [&](std::size_t index) { return state.tabs()[index].id; };
    const std::vector<Case> cases = {
        {"the first host tab, strip at the right", 1, [&] { state.selectTab(tabAt(1)); return tabAt(1); }},
        {"the last tab, strip at the left", -1, [&] { state.selectTab(tabAt(state.tabs().size() - 1)); return tabAt(state.tabs().size() - 1); }},
        {"a middle tab, strip at the left", -1, [&] { state.selectTab(tabAt(7)); return tabAt(7); }},
        {"the neighbour of a closed active tab", -1, [&] {
             // Selecting the last tab scrolls the strip to the right and so undoes the position
             // set by the loop. The strip is therefore moved back to the left after settling, and
             // the tab closed from there.
             const auto closing = tabAt(state.tabs().size() - 1);
             state.selectTab(closing);
             test::ShellBarsState::settle();
             strip->setValue(strip->minimum());
             state.closeTab(closing);
             // If no tab were active this would return a default id, which does not equal an empty
             // optional, so the check in the loop would fail.
             return state.activeTabID().value_or(UUID());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from the side away from the target, or from one end for a middle tab, so that the
        // reveal has to move the strip.
        strip->setValue(c.scrollTo < 0 ? strip->minimum() : strip->maximum());
        const auto id = c.activate();
        test::ShellBarsState::settle();
        // Confirms which tab is active first; a failure in the next line is then about scrolling
        // and not about selection.
        ASSERT_EQ(state.activeTabID(), id);
        EXPECT_TRUE(whollyShown(id));
    }
    test::saveScreenshot(bar, "shell-tabbar-active-revealed");
}

}  // namespace
}  // namespace kestrix
