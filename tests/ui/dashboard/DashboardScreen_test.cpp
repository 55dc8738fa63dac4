/*
 * Checks the dashboard screen through a real app state: tests publish telemetry, alerts, toasts,
 * rules or a language with the state's setters, let the Qt loop settle, then read texts, geometry
 * and colours back from the widgets. The figures come from small builders, so no host is
 * contacted. What a setter changes may reach the widgets some turns later, which is why a settle
 * stands between publishing and checking; `click` settles by itself. Card and row lists are
 * ordered by the screen, so a test fetches them again after a change that can reorder or replace
 * them.
 */
#include <gtest/gtest.h>

#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

#include <set>
#include <tuple>

#include "DashboardScreenTestSupport.hpp"
#include "monitoring/DashboardAlertEvaluation.hpp"
#include "monitoring/DashboardMonitor.hpp"
#include "monitoring/DashboardProbe.hpp"
#include "ui/dashboard/DashboardWidgets.hpp"
#include "ui/widgets/KestrixPill.hpp"

namespace kestrix {
namespace {

using test::DashboardState;
using test::ShownDashboard;
using Runner = test::DashboardRunner;
using Severity = DashboardAlertItem::Severity;

// The id comes from the host alone, so two alerts made for one host share it until the caller
// appends a suffix. Threshold and timestamp keep their defaults; a test that needs them sets them
// itself.
DashboardAlertItem toastAlert(const Host& host, Severity severity, std::string message) {
    DashboardAlertItem alert;
    alert.id = "toast-" + host.id.uuidString();
    alert.hostID = host.id;
    alert.hostName = host.name;
    alert.metric = "CPU";
    alert.message = std::move(message);
    alert.severity = severity;
    return alert;
}

TEST(DashboardScreen, EmptyCatalogueShowsTheNoHostsBlockZeroTilesAndEmptyLists) {
    DashboardState fixture({});
    ShownDashboard shown(fixture.state());
    // Each name completes "dashboardTileValue.", and the value is compared as text, so a missing
    // tile shows up as "<missing …>" instead of passing for zero.
    for (const auto* tile : {"healthy", "warning", "critical", "stale", "tunnels"}) EXPECT_EQ(shown.tile(tile), "0");
    // The blocks for the empty and the filled case both exist; the screen switches their
    // visibility. That is why these checks ask `isVisible()` and not whether the widget is found.
    EXPECT_TRUE(shown.find("dashboardNoHosts")->isVisible());
    EXPECT_FALSE(shown.find("dashboardHostCards")->isVisible());
    EXPECT_TRUE(shown.find("dashboardIncidentsEmpty")->isVisible());
    EXPECT_FALSE(shown.find("dashboardIncidents")->isVisible());
    EXPECT_EQ(shown.text("dashboardIncidentsEmptyText"),
              "Niciun incident activ. Ultima telemetrie validă este în concordanță cu starea curentă.");
    // With no saved rule the section carries the title of the automatic rules, and since no alert
    // is active either, it shows the empty text in place of rows.
    EXPECT_EQ(shown.text("dashboardRulesTitle"), "REGULI AUTO ACTIVE");
    EXPECT_EQ(shown.text("dashboardRulesEmptyText"), "Nicio regula auto activa in acest moment.");
    // Before the first refresh the header shows no age.
    EXPECT_FALSE(shown.find("dashboardUpdated")->isVisible());
    EXPECT_FALSE(shown.screen->toastCard()->isVisible());
    test::saveScreenshot(*shown.screen, "dashboard-empty");
}

TEST(DashboardScreen, NeverProbedHostsShowTheirPlaceholdersAndCountAsWarningOrCritical) {
    const auto web = test::shellHost("web");
    const auto desk = test::shellHost("desk", Host::Kind::rdp);
    DashboardState fixture({web, desk});
    ShownDashboard shown(fixture.state());
    // No telemetry is published in this test. The SSH host counts as the one warning because its
    // probe is pending, the RDP-only host as the one critical because it is offline, which leaves
    // zero healthy.
    EXPECT_EQ(shown.tile("warning"), "1");
    EXPECT_EQ(shown.tile("critical"), "1");
    EXPECT_EQ(shown.tile("healthy"), "0");
    // The RDP-only host is offline (rank 4) before the pending SSH host (rank 2).
    EXPECT_EQ(shown.cardNames(), (std::vector<std::string>{"desk", "web"}));
    const auto cards = shown.screen->hostCards();
    // The indexing below relies on this: a wrong count ends the test here instead of reading past
    // the end of the list.
    ASSERT_EQ(cards.size(), 2u);
    // Index 0 is desk. SSH and probe do not apply to an RDP-only host, so both pills read N/A and
    // not a failure.
    EXPECT_EQ(shown.labelsIn(cards[0], "dashboardHostPill"),
              (std::vector<std::string>{"SSH N/A", "Probe N/A", "Fara incidente"}));
    EXPECT_EQ(shown.labelsIn(cards[1], "dashboardHostPill"),
              (std::vector<std::string>{"SSH DOWN", "Probe PENDING", "Fara incidente"}));
    EXPECT_EQ(shown.text("dashboardHostLastOk", cards[1]), "last ok stale");
    EXPECT_EQ(shown.text("dashboardHostLatency", cards[1]), "probe —");
    EXPECT_EQ(shown.text("dashboardHostAddress", cards[1]), "ops@127.0.7.1:1");
    // Here it is presence that counts: the pending host's card has a notice widget, while the
    // RDP-only host's card has none at all, so the lookup gives null.
    EXPECT_TRUE(shown.find("dashboardHostNotice", cards[1]));
    EXPECT_FALSE(shown.find("dashboardHostNotice", cards[0]));
    // The outline does not simply follow the tile: desk counts as critical yet keeps the plain
    // border, while the pending host's card is outlined in amber.
    EXPECT_EQ(cards[0]->outline(), KestrixTheme::border);
    EXPECT_EQ(cards[1]->outline(), KestrixTheme::withAlpha(KestrixTheme::amber, 0.28));
    EXPECT_GE(cards[0]->height(), DashboardHostCard::minimumCardHeight);
}

TEST(DashboardScreen, CardButtonsAndMenuOpenTheHostOrANewRuleForIt) {
    const auto web = test::shellHost("web");
    const auto desk = test::shellHost("desk", Host::Kind::rdp);
    DashboardState fixture({web, desk});
    auto& state = fixture.state();
    ShownDashboard shown(state);
    // The offline desk sorts before the pending web, so web is at index 1 although it was saved
    // first.
    auto* webCard = shown.screen->hostCards()[1];
    auto* deskCard = shown.screen->hostCards()[0];
    EXPECT_TRUE(shown.find("dashboardHostAction.openTerminal", webCard));
    EXPECT_TRUE(shown.find("dashboardHostAction.openSFTP", webCard));
    EXPECT_FALSE(shown.find("dashboardHostAction.openRDP", webCard));
    EXPECT_TRUE(shown.find("dashboardHostAction.openRDP", deskCard));
    EXPECT_FALSE(shown.find("dashboardHostAction.openSFTP", deskCard));

    // The header's button opens the sheet for a new rule; the card's for a new rule of its host.
    shown.click("dashboardHostAction.newRuleForHost", webCard);
    // A new rule for a host is told apart by two ids: the preferred host is set and the edited
    // rule is empty. Editing an existing rule, tested further down, sets them the other way round.
    EXPECT_TRUE(state.viewFlags().isAlertRulesOpen);
    EXPECT_EQ(state.viewFlags().preferredDashboardAlertRuleHostID, web.id);
    EXPECT_FALSE(state.viewFlags().editingDashboardAlertRuleID);
    // The sheet is still open from the card's button. Opening it from the header must clear the
    // preferred host, or the new rule would still be tied to web.
    shown.click("dashboardAlertRules");
    EXPECT_TRUE(state.viewFlags().isAlertRulesOpen);
    EXPECT_FALSE(state.viewFlags().preferredDashboardAlertRuleHostID);
    state.closeAlertRulesEditor();

    // Made without a parent, so the test owns the menu and the unique_ptr deletes it.
    std::unique_ptr<QMenu> menu(webCard->makeContextMenu(nullptr));
    std::vector<std::string> items;
    for (auto* action : menu->actions()) items.push_back(action->text().toStdString());
    EXPECT_EQ(items, (std::vector<std::string>{"Deschide Terminal", "Deschide SFTP", "Regula noua pentru host"}));
    // `trigger()` runs the action without popping up the menu, so no nested menu loop starts. The
    // effects are read from the state directly, which needs no settle.
    menu->findChild<QAction*>("dashboardHostMenu.openSFTP")->trigger();
    EXPECT_EQ(state.route(), AppRoute::sftp);
    EXPECT_EQ(state.selectedHostID(), web.id);

    // The SFTP action moved the route away; going back gives the later steps the dashboard route
    // to start from.
    state.navigate(AppRoute::dashboard);
    std::unique_ptr<QMenu> deskMenu(deskCard->makeContextMenu(nullptr));
    // The list is shared by both menus; without clearing, web's three entries would precede desk's
    // two.
    items.clear();
    for (auto* action : deskMenu->actions()) items.push_back(action->text().toStdString());
    EXPECT_EQ(items, (std::vector<std::string>{"Deschide RDP", "Regula noua pentru host"}));

    shown.click("dashboardHostAction.openTerminal", webCard);
    EXPECT_EQ(state.route(), AppRoute::terminal);
    // Guards the `back()` below, which is undefined on an empty tab list. The tab just opened is
    // expected at the end.
    ASSERT_TRUE(state.activeTabID());
    EXPECT_EQ(state.tabs().back().hostID, web.id);
}

TEST(DashboardScreen, SavedRulesListTheirRowsAndEditOpensTheSheetOnTheRule) {
    const auto web = test::shellHost("web");
    const auto cpu = test::dashboardRule("CPU %", Severity::critical);
    const auto paused = test::dashboardRule("RAM %", Severity::warning, false);
    DashboardState fixture({web}, {cpu, paused});
    auto& state = fixture.state();
    ShownDashboard shown(state);
    // One saved rule is enough to switch the section from the automatic rules to the configured
    // ones. The rows follow the saved order: CPU first, then the paused RAM rule.
    EXPECT_EQ(shown.text("dashboardRulesTitle"), "REGULI CONFIGURATE");
    const auto rows = shown.screen->ruleRows();
    ASSERT_EQ(rows.size(), 2u);
    // `dashboardRule` sets no host, and a rule without one is labelled as applying to all servers.
    EXPECT_EQ(shown.text("dashboardRuleTitle", rows[0]), "CPU % — Toate serverele");
    EXPECT_EQ(shown.text("dashboardRuleStatus", rows[0]), "ACTIVA");
    EXPECT_EQ(shown.text("dashboardRuleStatus", rows[1]), "PAUZATA");
    // The toggle names what a click will do, not the present state: the active rule offers a
    // pause, and the paused one offers activation.
    EXPECT_EQ(shown.find<QAbstractButton>("dashboardRuleToggle", rows[0])->text(), "Pauza");
    EXPECT_EQ(shown.find<QAbstractButton>("dashboardRuleToggle", rows[1])->text(), "Activeaza");
    // No alert fires: no count is shown.
    EXPECT_FALSE(shown.find("dashboardRuleCount", rows[0]));
    // Every row but the last carries the line.
    EXPECT_TRUE(rows[0]->hasDivider());
    EXPECT_FALSE(rows[1]->hasDivider());

    // Editing fills the edited rule's id and leaves the preferred host empty, which is how the
    // sheet tells an edit from a new rule for a host.
    shown.click("dashboardRuleEdit", rows[1]);
    EXPECT_TRUE(state.viewFlags().isAlertRulesOpen);
    EXPECT_EQ(state.viewFlags().editingDashboardAlertRuleID, paused.id);
    EXPECT_FALSE(state.viewFlags().preferredDashboardAlertRuleHostID);
}

TEST(DashboardScreen, ToastShowsTheAlertInTheTopTrailingCornerAndCloseClearsIt) {
    const auto web = test::shellHost("web");
    DashboardState fixture({web});
    auto& state = fixture.state();
    ShownDashboard shown(state);
    auto* toast = shown.screen->toastCard();
    EXPECT_FALSE(toast->isVisible());

    // 400 letters without a space, so wrapping at word ends alone cannot fit it: the text has to
    // be broken inside the word and then cut.
    const std::string longMessage(400, 'x');
    state.setDashboardToastAlerts({toastAlert(web, Severity::offline, "Host offline: " + longMessage)});
    Runner::settle();
    ASSERT_TRUE(toast->isVisible());
    EXPECT_EQ(shown.text("dashboardToastHost", toast), "web");
    auto* message = shown.find<QLabel>("dashboardToastMessage", toast);
    ASSERT_TRUE(message);
    // Two lines at most, the second cut with an ellipsis.
    EXPECT_EQ(message->text().count('\n'), 1);
    EXPECT_TRUE(message->text().endsWith(QStringLiteral("…")));
    // The cut applies to the shown text alone; the tool tip must keep every character, so the
    // expected value is rebuilt from the full message.
    EXPECT_EQ(message->toolTip().toStdString(), "Host offline: " + longMessage) << "the whole message is in the tool tip";
    // An offline alert is outlined in the secondary text colour, not in red.
    EXPECT_EQ(toast->outline(), KestrixTheme::withAlpha(KestrixTheme::textSecondary, 0.30));
    // Under the tiles while they are on view, at the trailing edge.
    auto* tiles = shown.find("dashboardTiles");
    // The point (0, height) is the first row of pixels below the tiles. Mapped to the screen it
    // gives the y from which the stack spacing is added to reach the toast's top.
    EXPECT_EQ(toast->geometry().top(), tiles->mapTo(shown.screen.get(), QPoint(0, tiles->height())).y() + DashboardToastCard::stackSpacing);
    // `QRect::right()` is left + width - 1, so a toast at x 700 and 300 wide has right 999 and
    // ends at 1000. The added 1 makes it comparable with a width.
    EXPECT_EQ(toast->geometry().right() + 1, shown.screen->width() - DashboardToastCard::trailingOffset);
    EXPECT_EQ(toast->width(), DashboardToastCard::cardWidth);
    test::saveScreenshot(*shown.screen, "dashboard-toast");

    // Closing goes through the state: the alert leaves the toast list there, and the card hides as
    // a result.
    shown.click("dashboardToastClose", toast);
    EXPECT_TRUE(state.dashboardToastAlerts().empty());
    EXPECT_FALSE(toast->isVisible());

    // This alert has the same id as the one just closed, as both come from `toastAlert` for web.
    // Publishing it through the setter still shows it, now outlined in red for its critical
    // severity.
    state.setDashboardToastAlerts({toastAlert(web, Severity::critical, "CPU 97%")});
    Runner::settle();
    EXPECT_TRUE(toast->isVisible());
    EXPECT_EQ(toast->outline(), KestrixTheme::withAlpha(KestrixTheme::red, 0.30));
}

// Several toasts stack newest first, one under the other, up to the most the corner shows; closing one
// closes only it and brings up the next waiting one.
TEST(DashboardScreen, ToastsStackAndCloseOneByOne) {
    const auto web = test::shellHost("web");
    DashboardState fixture({web});
    auto& state = fixture.state();
    ShownDashboard shown(state);
    std::vector<DashboardAlertItem> alerts;
    for (const auto& [suffix, severity, message] :
         std::vector<std::tuple<std::string, Severity, std::string>>{{"critical", Severity::critical, "Hostul este în stare critică"},
                                                                    {"rule", Severity::warning, "CPU % la 93%"},
                                                                    {"offline", Severity::offline, "Sesiunea dashboard SSH este indisponibilă"},
                                                                    {"waiting", Severity::stale, "Telemetria nu s-a actualizat de peste 60s"}}) {
        auto alert = toastAlert(web, severity, message);
        // All four alerts belong to web and would share one id; the suffix makes them four
        // separate alerts, so that closing one can leave the others.
        alert.id += "-" + suffix;
        alerts.push_back(alert);
    }
    state.setDashboardToastAlerts(alerts);
    Runner::settle();
    // The screen may hold cards that are not on view, so the messages are taken from visible ones
    // only, from the top of the stack down.
    const auto visibleMessages = [&] {
        std::vector<std::string> messages;
        for (auto* card : shown.screen->toastCards()) {
            if (card->isVisible()) messages.push_back(shown.text("dashboardToastMessage", card));
        }
        return messages;
    };
    // Three of the four fit. The list's order is the stack's order, so the fourth, "waiting",
    // stays in the state without a card.
    ASSERT_EQ(visibleMessages(), (std::vector<std::string>{alerts[0].message, alerts[1].message, alerts[2].message}));
    const auto cards = shown.screen->toastCards();
    // The cards must share a left edge and each must start below the end of the one before.
    // `bottom()` is the last row inside a card, so "greater than" already excludes an overlap.
    for (std::size_t index = 1; index < cards.size(); ++index) {
        EXPECT_EQ(cards[index]->geometry().left(), cards[0]->geometry().left());
        EXPECT_GT(cards[index]->geometry().top(), cards[index - 1]->geometry().bottom()) << "cards " << index - 1 << " and " << index << " overlap";
    }
    test::saveScreenshot(*shown.screen, "dashboard-toastStack");

    // Closing the middle one tells removal by alert from removal at either end: of 0, 1, 2 and the
    // waiting 3, the corner must now show 0, 2, 3.
    shown.click("dashboardToastClose", shown.screen->toastCards()[1]);
    Runner::settle();
    EXPECT_EQ(visibleMessages(), (std::vector<std::string>{alerts[0].message, alerts[2].message, alerts[3].message}));
    EXPECT_EQ(state.dashboardToastAlerts().size(), 3u);
}

// The toasts' rectangles and the summary's, where they are on view.
std::vector<QRect> toastRectangles(ShownDashboard& shown) {
    std::vector<QRect> rectangles;
    for (auto* card : shown.screen->toastCards()) {
        if (card->isVisible()) rectangles.push_back(card->geometry());
    }
    if (shown.screen->toastSummary()->isVisible()) rectangles.push_back(shown.screen->toastSummary()->geometry());
    return rectangles;
}

// 300 alerts at once: the corner shows the newest few and one line counting the rest, and covers no tile, also
// when the window is narrow; scrolled past the tiles, the stack goes back up to the top.
TEST(DashboardScreen, ManyToastsShowTheNewestFewAndCountTheRestWithoutCoveringTheTiles) {
    const auto web = test::shellHost("web");
    DashboardState fixture({web});
    auto& state = fixture.state();
    ShownDashboard shown(state, {1280, 800});
    std::vector<DashboardAlertItem> alerts;
    for (int index = 0; index < 300; ++index) {
        auto alert = toastAlert(web, Severity::warning, "CPU % la " + std::to_string(index) + "%");
        // Unique ids again: without the index all 300 would be one and the same alert by id.
        alert.id += "-" + std::to_string(index);
        alerts.push_back(alert);
    }
    state.setDashboardToastAlerts(alerts);
    Runner::settle();
    std::vector<std::string> messages;
    for (auto* card : shown.screen->toastCards()) {
        if (card->isVisible()) messages.push_back(shown.text("dashboardToastMessage", card));
    }
    EXPECT_EQ(messages, (std::vector<std::string>{alerts[0].message, alerts[1].message, alerts[2].message}));
    ASSERT_TRUE(shown.screen->toastSummary()->isVisible());
    // 300 alerts less the three on cards leaves 297 for the summary line.
    EXPECT_EQ(shown.text("dashboardToastMoreText"), "+297 alerte noi în plus, în Incidente active");
    // The same screen is resized from wide to narrow, so the stack has to be placed anew after a
    // resize and not only when toasts arrive.
    for (const auto size : {QSize(1280, 800), QSize(760, 800)}) {
        shown.screen->resize(size);
        Runner::settle();
        const auto rectangles = toastRectangles(shown);
        // Three cards and the summary line. Asserting the count keeps the overlap checks from
        // passing on an empty list.
        ASSERT_EQ(rectangles.size(), 4u);
        for (auto* tile : shown.find("dashboardTiles")->findChildren<DashboardPanel*>()) {
            // Tiles lie deeper in the widget tree than the toasts, so their corners are mapped to
            // the screen before the rectangles can be compared.
            const QRect place(tile->mapTo(shown.screen.get(), QPoint(0, 0)), tile->size());
            for (const auto& rectangle : rectangles) {
                EXPECT_FALSE(rectangle.intersects(place)) << tile->objectName().toStdString() << " at width " << size.width();
            }
        }
        for (std::size_t index = 1; index < rectangles.size(); ++index) {
            EXPECT_GT(rectangles[index].top(), rectangles[index - 1].bottom());
        }
        // The last rectangle is the summary, the lowest of the stack; if it ends inside the
        // window, the cards above it do too.
        EXPECT_LE(rectangles.back().bottom(), shown.screen->height());
    }
    test::saveScreenshot(*shown.screen, "dashboard-manyToasts");

    // Closing one brings up the next and counts one fewer.
    shown.click("dashboardToastClose", shown.screen->toastCards()[0]);
    // 299 alerts remain and three of them are on cards again, so 296 are counted: the freed place
    // was filled at once.
    EXPECT_EQ(shown.text("dashboardToastMoreText"), "+296 alerte noi în plus, în Incidente active");
    // Two alerts fit on cards without a remainder, so the summary has nothing to count and must
    // hide instead of showing zero.
    state.setDashboardToastAlerts({alerts[0], alerts[1]});
    Runner::settle();
    EXPECT_FALSE(shown.screen->toastSummary()->isVisible());
}

// Toasts over a list of incidents: the rows keep clear of the stack, beside it in a wide window and under it
// in a narrow one, so that no toast covers a row's buttons; the stack stays on view under the tiles.
TEST(DashboardScreen, ToastsCoverNoIncidentRowButtons) {
    const auto web = test::shellHost("web");
    const auto db = test::shellHost("db-1");
    DashboardState fixture({web, db});
    auto& state = fixture.state();
    ShownDashboard shown(state, {1280, 800});
    std::vector<DashboardAlertItem> incidents;
    for (const auto& host : {web, db}) {
        for (const char* metric : {"CPU", "RAM", "Disk"}) {
            auto alert = toastAlert(host, Severity::warning, std::string(metric) + " 91% peste pragul de 75%");
            // Metric plus host keeps the six ids apart, two hosts with three metrics each.
            alert.id = std::string(metric) + "-" + host.id.uuidString();
            alert.metric = metric;
            alert.threshold = "> 75%";
            incidents.push_back(alert);
        }
    }
    state.setDashboardActiveAlerts(incidents);
    // The same six alerts serve as incidents and as toasts, so rows and toasts are on view
    // together and can collide. Three get a card and the summary counts the other three, which
    // makes the four rectangles below.
    state.setDashboardToastAlerts(incidents);
    Runner::settle();
    ASSERT_EQ(shown.screen->incidentRows().size(), incidents.size());
    for (const auto size : {QSize(1280, 800), QSize(760, 800)}) {
        shown.screen->resize(size);
        Runner::settle();
        const auto toasts = toastRectangles(shown);
        ASSERT_EQ(toasts.size(), 4u);
        const QRect tiles(shown.find("dashboardTiles")->mapTo(shown.screen.get(), QPoint(0, 0)),
                          shown.find("dashboardTiles")->size());
        for (const auto& toast : toasts) {
            EXPECT_FALSE(toast.intersects(tiles)) << "at width " << size.width();
            EXPECT_TRUE(shown.screen->rect().contains(toast)) << "at width " << size.width();
        }
        // The part of the screen the scroll area shows. Rows scrolled out of it still have
        // coordinates, and those could fall under a toast without anything being covered on
        // screen.
        const QRect view(shown.screen->scrollArea()->viewport()->mapTo(shown.screen.get(), QPoint(0, 0)),
                         shown.screen->scrollArea()->viewport()->size());
        // Counts the buttons really compared. Without it the test would also pass if each button
        // were hidden or scrolled away.
        int checked = 0;
        for (auto* row : shown.screen->incidentRows()) {
            for (auto* button : row->findChildren<QAbstractButton*>()) {
                const QRect place(button->mapTo(shown.screen.get(), QPoint(0, 0)), button->size());
                // Hidden buttons and those outside the view are skipped, as a toast cannot cover
                // them. A button partly in view is checked with its full rectangle.
                if (!button->isVisible() || !view.intersects(place)) continue;
                ++checked;
                for (const auto& toast : toasts) {
                    EXPECT_FALSE(toast.intersects(place))
                        << button->objectName().toStdString() << " of " << shown.text("dashboardIncidentHost", row)
                        << " at width " << size.width();
                }
            }
        }
        EXPECT_GE(checked, 4) << "at width " << size.width();
        test::saveScreenshot(*shown.screen, size.width() > 1000 ? "dashboard-toastsBesideIncidents"
                                                                : "dashboard-toastsAboveIncidents");
    }

    // Without toasts the rows take the whole width again.
    state.setDashboardToastAlerts({});
    Runner::settle();
    auto* list = shown.find("dashboardIncidents");
    // Mapping the point (width, 0) gives a widget's right edge in screen coordinates. List and
    // tiles must end at the same x, which shows that no room is still kept free for toasts.
    EXPECT_EQ(list->mapTo(shown.screen.get(), QPoint(list->width(), 0)).x(),
              shown.find("dashboardTiles")->mapTo(shown.screen.get(), QPoint(shown.find("dashboardTiles")->width(), 0)).x());
}

// A service chip too narrow for its name is cut at the tail with the whole name in its tool tip, which goes
// once the chip is wide enough.
TEST(DashboardScreen, ACutChipKeepsItsWholeTextInTheToolTip) {
    const QString name = QStringLiteral("⚙ Überwachungsdienst für Warteschlangen");
    DashboardChip chip(name, KestrixTheme::amber, KestrixTheme::surface, KestrixTheme::border);
    chip.show();
    // Far narrower than the name needs; the height stays at the hint so that only the width forces
    // the cut.
    chip.resize(90, chip.sizeHint().height());
    Runner::settle();
    EXPECT_NE(chip.text(), name);
    EXPECT_EQ(chip.toolTip(), name);
    // The width is measured in the chip's own font, so the test does not depend on the fonts of
    // the machine. The extra 40 leaves room for what the chip puts around its text.
    chip.resize(chip.fontMetrics().horizontalAdvance(name) + 40, chip.sizeHint().height());
    Runner::settle();
    EXPECT_EQ(chip.text(), name);
    EXPECT_TRUE(chip.toolTip().isEmpty());
}

// A new alert from a refresh pass shows on the dashboard's own toast; the window's toast layer stays down.
TEST(DashboardScreen, ANewAlertShowsItsOwnToastOnly) {
    const auto db = test::shellHost("db-1");
    DashboardState fixture({db});
    auto& state = fixture.state();
    ShownDashboard shown(state);
    auto* toast = shown.screen->toastCard();
    // The monitor is only used to deliver alerts by hand; the test starts no refresh pass, so what
    // is raised depends on the two calls below alone.
    const auto monitor = DashboardMonitor::make({});
    auto critical = toastAlert(db, Severity::critical, "postgres este oprit");
    // `toastAlert` leaves the timestamp at its default, so it is set here to make the alert as
    // recent as one from a real pass.
    critical.timestamp = Date::now();
    state.setDashboardActiveAlerts({critical});
    monitor->deliverDashboardAlerts(state, {critical});
    Runner::settle();
    ASSERT_TRUE(toast->isVisible());
    EXPECT_EQ(shown.text("dashboardToastHost", toast), "db-1");
    EXPECT_EQ(shown.text("dashboardToastMessage", toast), "postgres este oprit");
    // The window's toast layer is driven by this flag. It must stay down, or the same alert would
    // appear twice.
    EXPECT_FALSE(state.viewFlags().showToast);
    test::saveScreenshot(*shown.screen, "dashboard-newAlertToast");

    // The same alert in the next pass is not new: nothing is raised again.
    shown.click("dashboardToastClose", toast);
    // The very same alert, with the same id, goes through the same monitor. Its toast was closed
    // by the user, so a repeat must not bring it back.
    monitor->deliverDashboardAlerts(state, {critical});
    Runner::settle();
    EXPECT_FALSE(toast->isVisible());
    EXPECT_FALSE(state.viewFlags().showToast);
}

// Telemetry of a host that answered: connected, fresh and online whatever the percentages, so a
// test changes a health state by its alerts or by overwriting fields. The uptime of 93,600 s is
// 86,400 + 7,200, shown as "1d 2h". An age of 3 s reads "3s", and one of 600 s reads "10m".
DashboardHostTelemetry measured(std::int64_t cpu, std::int64_t ram, std::int64_t disk, double secondsAgo = 3) {
    DashboardHostTelemetry telemetry;
    telemetry.cpuPercent = cpu;
    telemetry.ramPercent = ram;
    telemetry.diskPercent = disk;
    telemetry.uptimeSeconds = 93'600;
    telemetry.latencyMilliseconds = 41;
    telemetry.lastUpdatedAt = Date::now().addingSeconds(-secondsAgo);
    // The last attempt is also the last success, so no failed try lies after the figures.
    telemetry.lastProbeAttemptAt = telemetry.lastUpdatedAt;
    telemetry.connectionStatus = DashboardConnectionStatus::connected;
    telemetry.probeStatus = DashboardProbeStatus::fresh;
    telemetry.reachability = DashboardReachabilityState::online;
    // Three services and one custom check give four chips, the most a card shows before it adds an
    // overflow chip.
    telemetry.services = {{"nginx", "nginx", DashboardServiceState::running},
                          {"redis", "redis", DashboardServiceState::running},
                          {"php-fpm", "php-fpm", DashboardServiceState::running}};
    telemetry.customChecks = {{"custom-check:queue", "queue depth", DashboardServiceState::running}};
    return telemetry;
}

DashboardAlertItem raised(const Host& host, Severity severity, std::string metric, std::string message,
                          std::string threshold) {
    DashboardAlertItem alert;
    // Built before `metric` is moved into the alert below; after the move the string would be
    // unspecified. With metric and host in the id, a host can carry several alerts as long as
    // their metrics differ.
    alert.id = metric + "-" + host.id.uuidString();
    alert.hostID = host.id;
    alert.hostName = host.name;
    alert.metric = std::move(metric);
    alert.message = std::move(message);
    alert.threshold = std::move(threshold);
    alert.severity = severity;
    alert.timestamp = Date::now();
    return alert;
}

// Every card lies inside the grid and no two overlap; every row's texts are shown.
void expectLaidOut(ShownDashboard& shown) {
    const auto cards = shown.screen->hostCards();
    auto* grid = shown.find("dashboardHostCards");
    for (std::size_t i = 0; i < cards.size(); ++i) {
        EXPECT_TRUE(cards[i]->isVisible());
        // Card geometry is relative to the grid, so it is compared with the grid's own `rect()`,
        // which starts at 0, 0.
        EXPECT_TRUE(grid->rect().contains(cards[i]->geometry())) << i;
        // Starting at i + 1 compares each pair once: 300 cards make 44,850 pairs.
        for (std::size_t j = i + 1; j < cards.size(); ++j) {
            EXPECT_FALSE(cards[i]->geometry().intersects(cards[j]->geometry())) << i << " " << j;
        }
    }
    for (auto* row : shown.screen->incidentRows()) {
        EXPECT_TRUE(shown.find("dashboardIncidentHost", row)->isVisible());
        EXPECT_GT(row->height(), 30);
    }
    for (auto* row : shown.screen->ruleRows()) {
        EXPECT_TRUE(shown.find("dashboardRuleTitle", row)->isVisible());
        EXPECT_GT(row->height(), 30);
    }
}

// Takes the common row type, so incident and rule rows both fit. A row without the label adds
// "<missing …>" and keeps its place, so the positions still match.
std::vector<std::string> rowTexts(ShownDashboard& shown, const std::vector<DashboardListRow*>& rows, const char* name) {
    std::vector<std::string> texts;
    for (auto* row : rows) texts.push_back(shown.text(name, row));
    return texts;
}

// A pass over 300 hosts in which one host's CPU moved, another host's probe failed and a third host's alert
// turned critical: the failed host's card and the critical row are built again, the CPU figure is set in
// place, and every other card and row keeps its widgets: the same objects, not rebuilt copies.
TEST(DashboardScreen, ARefreshBuildsAgainOnlyTheCardsAndRowsWhoseDataChanged) {
    std::vector<Host> hosts;
    // Numbering from 1000 gives each name four digits, so "web-1009" sorts before "web-1010" as
    // text as well as by number.
    for (int index = 0; index < 300; ++index) hosts.push_back(test::shellHost("web-" + std::to_string(1000 + index)));
    DashboardState fixture(hosts);
    auto& state = fixture.state();
    ShownDashboard shown(state, {1280, 900});
    const auto healthy = measured(20, 40, 50);
    std::map<UUID, DashboardHostTelemetry> table;
    std::vector<DashboardAlertItem> alerts;
    for (const auto& host : hosts) {
        // Each host gets the same figures and one warning, so the cards start out alike and a
        // later difference comes from the changes made below.
        table[host.id] = healthy;
        alerts.push_back(raised(host, Severity::warning, "RAM", "RAM 40% peste pragul de 30%", "> 30%"));
    }
    state.setDashboardTelemetryByHostID(table);
    state.setDashboardActiveAlerts(alerts);
    // Many cards are built a few per turn of the loop.
    Runner::settle();
    ASSERT_TRUE(shown.screen->isUpToDate());
    ASSERT_EQ(shown.screen->hostCards().size(), 300u);
    ASSERT_EQ(shown.screen->incidentRows().size(), 300u);

    // A `QPointer` turns null when its widget is destroyed. Watching a label inside a card tells
    // whether the contents were built again, while the outer pointer tells whether the card or row
    // itself survived.
    struct Shown {
        QPointer<QWidget> widget;
        QPointer<QLabel> label;
    };
    std::map<std::string, Shown> cards;
    for (auto* card : shown.screen->hostCards()) {
        // Keyed by host name and not by position, because the host that turns critical moves up in
        // the order.
        cards[card->snapshot().host.name] = {card, card->findChild<QLabel*>("dashboardHostName")};
    }
    std::map<std::string, Shown> rows;
    for (auto* row : shown.screen->incidentRows()) {
        rows[shown.text("dashboardIncidentHost", row)] = {row, row->findChild<QLabel*>("dashboardIncidentMessage")};
    }

    const auto moved = hosts[7].name, failed = hosts[8].name, worse = hosts[9].name;
    // A figure only: the card's structure stays the same, so the text can be set in the existing
    // label.
    table[hosts[7].id].cpuPercent = 33;
    table[hosts[8].id].probeStatus = DashboardProbeStatus::failed;
    // The failure adds a notice to the card, which is a change of structure and so needs its
    // contents built again.
    table[hosts[8].id].lastProbeError = "Connection refused";
    alerts[9] = raised(hosts[9], Severity::critical, "RAM", "RAM 40% peste pragul de 30%", "> 30%");
    // The id changes together with the severity, so the table of rows sees one alert gone and
    // another one come.
    alerts[9].id = alerts[9].id + "-critical";
    // A pass stamps every alert anew.
    for (auto& alert : alerts) alert.timestamp = Date::now();
    state.setDashboardTelemetryByHostID(table);
    state.setDashboardActiveAlerts(alerts);
    Runner::settle();
    ASSERT_TRUE(shown.screen->isUpToDate());

    int rebuiltCards = 0;
    for (auto* card : shown.screen->hostCards()) {
        const auto name = card->snapshot().host.name;
        const auto& before = cards.at(name);
        // Even a card whose contents were rebuilt is the same card object; only what lies inside
        // it is replaced.
        EXPECT_EQ(before.widget.data(), card) << name;
        const bool rebuilt = before.label.isNull();
        rebuiltCards += rebuilt;
        // web-1008 failed its probe and web-1009 has a critical alert. web-1007, whose CPU figure
        // moved, must not be among the rebuilt ones.
        EXPECT_EQ(rebuilt, name == failed || name == worse) << name;
    }
    EXPECT_EQ(rebuiltCards, 2);
    auto* movedCard = cards.at(moved).widget.data();
    EXPECT_EQ(shown.text("dashboardValue.CPU", movedCard), "33%");
    EXPECT_EQ(shown.text("dashboardHostNotice", cards.at(failed).widget.data()), "Probe eșuat: Connection refused");
    for (auto* row : shown.screen->incidentRows()) {
        const auto name = shown.text("dashboardIncidentHost", row);
        const auto& before = rows.at(name);
        EXPECT_EQ(before.label.isNull(), name == worse) << name;
        // The worsened row may be another object, since its alert has a new id, so identity is
        // asked of the other 299.
        if (name != worse) EXPECT_EQ(before.widget.data(), row) << name;
    }
    expectLaidOut(shown);

    // A preference no card shows keeps them all; a new language builds every card again in it.
    const QPointer<QLabel> kept = shown.screen->hostCards().back()->findChild<QLabel*>("dashboardHostName");
    state.updatePreferences([](AppPreferences& preferences) { preferences.maximumConcurrentConnections += 1; });
    Runner::settle();
    EXPECT_FALSE(kept.isNull());
    state.setAppLanguage(AppLanguage::german);
    Runner::settle();
    // The null pointer shows that the old label was destroyed, so the texts were not merely
    // replaced in place.
    EXPECT_TRUE(kept.isNull());
    for (auto* card : shown.screen->hostCards()) EXPECT_EQ(shown.text("dashboardHostUptime", card), "Laufzeit 1d 2h");
}

// The widgets painted, and the layout requests that reached widgets inside one of them.
struct PaintsAndLayouts : QObject {
    explicit PaintsAndLayouts(QWidget* inside) : inside(inside) { QCoreApplication::instance()->installEventFilter(this); }
    ~PaintsAndLayouts() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool eventFilter(QObject* object, QEvent* event) override {
        // Timers, layouts and other plain objects pass through here too; the cast below is valid
        // for widgets only.
        if (!object->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(object);
        if (event->type() == QEvent::Paint) painted.insert(widget);
        // `isAncestorOf` is false for the widget itself, so `inside` has to be compared
        // separately. Paints are recorded for the whole application, layout requests for this one
        // widget tree.
        if (event->type() == QEvent::LayoutRequest && (widget == inside || inside->isAncestorOf(widget))) ++layouts;
        // False lets the event go on to its receiver; true would swallow it and the screen would
        // neither paint nor lay out.
        return false;
    }
    QWidget* inside;
    std::set<QWidget*> painted;
    int layouts = 0;
};

// With toasts on view, a pass in which one card's CPU figure moves on paints that card only (and what lies
// under it) and lays out nothing in it; a card at the end of the grid that grows by a second row of service
// chips paints neither the cards above it nor the toasts.
TEST(DashboardScreen, APassPaintsAndLaysOutOnlyWhatChanged) {
    std::vector<Host> hosts;
    for (int index = 1; index <= 6; ++index) hosts.push_back(test::shellHost("web-" + std::to_string(index)));
    DashboardState fixture(hosts);
    auto& state = fixture.state();
    ShownDashboard shown(state, {1280, 900});
    auto figures = measured(20, 40, 50);
    // Ages that never move on ("stale"), and one row of service chips.
    figures.lastUpdatedAt = dashboardDistantPast;
    // Leaves nginx and redis, and the custom check goes too, so a card begins with two chips and
    // has room to grow.
    figures.services.resize(2);
    figures.customChecks.clear();
    std::map<UUID, DashboardHostTelemetry> table;
    for (const auto& host : hosts) table[host.id] = figures;
    state.setDashboardTelemetryByHostID(table);
    std::vector<DashboardAlertItem> toasts;
    // Four alerts on four hosts: three cards and a summary, so the toasts lie over the screen
    // while cards are updated.
    for (int index = 0; index < 4; ++index) {
        auto alert = toastAlert(hosts[static_cast<std::size_t>(index)], Severity::warning, "CPU 91%");
        toasts.push_back(alert);
    }
    state.setDashboardToastAlerts(toasts);
    Runner::settle();
    const auto cards = shown.screen->hostCards();
    ASSERT_EQ(cards.size(), 6u);
    // The steps below address cards by index and hosts by index, so the two orders must agree.
    ASSERT_EQ(cards[0]->snapshot().host.name, "web-1");
    ASSERT_TRUE(shown.screen->toastCard()->isVisible());
    const auto describe = [](QWidget* widget) {
        return std::string(widget->metaObject()->className()) + " " + widget->objectName().toStdString();
    };

    PaintsAndLayouts moving(cards[0]);
    table[hosts[0].id].cpuPercent = 33;
    state.setDashboardTelemetryByHostID(table);
    Runner::settle();
    EXPECT_EQ(shown.text("dashboardValue.CPU", cards[0]), "33%");
    EXPECT_EQ(moving.layouts, 0);
    for (auto* widget : moving.painted) {
        // Ancestors are allowed because a changed area of the card is painted over its parents'
        // background. A sibling card is neither ancestor nor descendant and fails the check.
        EXPECT_TRUE(widget == cards[0] || cards[0]->isAncestorOf(widget) || widget->isAncestorOf(cards[0]))
            << describe(widget);
    }

    // The first recorder keeps running until the end of the test, but its results have been read
    // already; this one starts empty for the second change.
    PaintsAndLayouts growing(cards[5]);
    const int height = cards[5]->height();
    // Two more services make four chips, which need a second row and so a taller card.
    table[hosts[5].id].services.push_back({"postgres", "postgres", DashboardServiceState::running});
    table[hosts[5].id].services.push_back({"cron", "cron", DashboardServiceState::running});
    state.setDashboardTelemetryByHostID(table);
    Runner::settle();
    // If the card did not grow, the paint checks below would prove nothing.
    ASSERT_GT(cards[5]->height(), height);
    for (auto* widget : growing.painted) {
        // The cards at the start of the grid and the first toast. The last card's neighbours are
        // not checked, as its growth may reach their row.
        for (QWidget* untouched : std::initializer_list<QWidget*>{cards[0], cards[1], cards[2], shown.screen->toastCard()}) {
            EXPECT_FALSE(widget == untouched || untouched->isAncestorOf(widget)) << describe(widget);
        }
    }
    expectLaidOut(shown);
}

// A host card's counted and composed texts are filled from the chosen language's table: the incident count,
// the footer's labels and a last update that never came.
TEST(DashboardScreen, HostCardTextsFollowTheLanguage) {
    auto api = test::shellHost("api");
    auto db = test::shellHost("db-main");
    DashboardState fixture({api, db});
    auto& state = fixture.state();
    // Only api gets telemetry. db-main stays without any, which is what makes its last update read
    // "stale" in the table below.
    state.setDashboardTelemetryByHostID({{api.id, measured(95, 40, 51)}});
    state.setDashboardActiveAlerts({raised(api, Severity::critical, "CPU", "CPU 95% peste pragul de 90%", "> 90%"),
                                    raised(api, Severity::warning, "RAM", "RAM 40% peste pragul de 30%", "> 30%")});
    const struct {
        AppLanguage language;
        std::string incidents;
        std::string stale;
        std::string uptime;
    } rows[] = {
        {AppLanguage::romanian, "2 incidente", "last ok stale", "uptime 1d 2h"},
        {AppLanguage::english, "2 incidents", "last ok stale", "uptime 1d 2h"},
        {AppLanguage::german, "2 Vorfälle", "zuletzt ok veraltet", "Laufzeit 1d 2h"},
    };
    for (const auto& row : rows) {
        state.setAppLanguage(row.language);
        // A new screen per language, built after the language is set, so the texts are those a
        // user finds on opening the dashboard in it.
        ShownDashboard shown(state, {1180, 1300});
        // api leads with its critical alert, and db-main, never probed, follows.
        const auto cards = shown.screen->hostCards();
        ASSERT_EQ(cards.size(), 2u);
        EXPECT_EQ(shown.text("dashboardHostName", cards[0]), "api");
        // The incident count is the last of the three pills, after SSH and probe.
        EXPECT_EQ(shown.labelsIn(cards[0], "dashboardHostPill").back(), row.incidents) << rawValue(row.language);
        EXPECT_EQ(shown.text("dashboardHostUptime", cards[0]), row.uptime) << rawValue(row.language);
        EXPECT_EQ(shown.text("dashboardHostLastOk", cards[1]), row.stale) << rawValue(row.language);
    }
}

// A rule's condition words on its row and on its incident are those of the window's language.
TEST(DashboardScreen, RuleConditionWordsFollowTheLanguage) {
    const auto api = test::shellHost("api");
    const auto cpu = test::dashboardRule("CPU %", Severity::critical);
    DashboardState fixture({api}, {cpu});
    auto& state = fixture.state();
    const auto telemetry = measured(95, 40, 51);
    state.setDashboardTelemetryByHostID({{api.id, telemetry}});
    // The CPU of 95 exceeds the rule's 90, so an alert comes back; an empty result would mean that
    // the rule did not fire, hence the assert before it is dereferenced.
    const auto fired = evaluateRule(cpu, api, telemetry, Date::now());
    ASSERT_TRUE(fired);
    // The alert is made once, before the first language is set. Its words still follow each
    // language below, so the row composes them when it is built and does not take them ready-made
    // from the alert.
    state.setDashboardActiveAlerts({*fired});
    const struct {
        AppLanguage language;
        std::string subtitle;
        std::string threshold;
    } rows[] = {
        {AppLanguage::romanian, "mai mare decât 90% → CRITICAL", "prag mai mare decât 90%"},
        {AppLanguage::english, "greater than 90% → CRITICAL", "threshold greater than 90%"},
        {AppLanguage::german, "größer als 90% → CRITICAL", "Schwelle größer als 90%"},
    };
    for (const auto& row : rows) {
        state.setAppLanguage(row.language);
        ShownDashboard shown(state, {1180, 1300});
        const auto rules = shown.screen->ruleRows();
        const auto incidents = shown.screen->incidentRows();
        ASSERT_EQ(rules.size(), 1u);
        ASSERT_EQ(incidents.size(), 1u);
        // Only the condition is under test; whatever follows the separator is left open, so the
        // comparison stops there.
        EXPECT_TRUE(shown.text("dashboardRuleSubtitle", rules[0]).starts_with(row.subtitle + " · "))
            << rawValue(row.language) << ": " << shown.text("dashboardRuleSubtitle", rules[0]);
        EXPECT_TRUE(shown.text("dashboardIncidentDetail", incidents[0]).starts_with(row.threshold + " · "))
            << rawValue(row.language) << ": " << shown.text("dashboardIncidentDetail", incidents[0]);
        if (row.language == AppLanguage::german) test::saveScreenshot(*shown.screen, "dashboard-ruleWords-de");
    }
}

// One screen through healthy, warning, critical and stale hosts, with telemetry and alerts published through
// the state as a refresh pass publishes them.
TEST(DashboardScreen, HealthStatesReachTilesCardsIncidentsAndRules) {
    auto api = test::shellHost("api");
    // The tag reaches the card in capitals, as "PROD".
    api.tag = "prod";
    auto db = test::shellHost("db-main");
    auto cache = test::shellHost("cache");
    DashboardState fixture({api, db, cache});
    auto& state = fixture.state();
    ShownDashboard shown(state, {1180, 1500});

    state.setDashboardTelemetryByHostID({{api.id, measured(12, 40, 51)}, {db.id, measured(31, 62, 70)},
                                         {cache.id, measured(5, 20, 33)}});
    // 75 seconds are shown as whole minutes, rounded down: "1m".
    state.setDashboardLastRefreshAt(Date::now().addingSeconds(-75));
    Runner::settle();
    EXPECT_EQ(shown.tile("healthy"), "3");
    EXPECT_EQ(shown.tile("warning"), "0");
    EXPECT_EQ(shown.text("dashboardUpdated"), "actualizat acum 1m");
    EXPECT_TRUE(shown.find("dashboardUpdated")->isVisible());
    // With equal health the cards go by name, so cache comes before db-main although it was saved
    // after it.
    EXPECT_EQ(shown.cardNames(), (std::vector<std::string>{"api", "cache", "db-main"}));
    auto* apiCard = shown.screen->hostCards()[0];
    EXPECT_EQ(shown.labelsIn(apiCard, "dashboardHostPill"), (std::vector<std::string>{"SSH OK", "Probe FRESH", "Fara incidente"}));
    EXPECT_EQ(shown.text("dashboardHostEnvironment", apiCard), "PROD");
    EXPECT_EQ(shown.text("dashboardValue.Disk", apiCard), "51%");
    EXPECT_EQ(shown.text("dashboardHostUptime", apiCard), "uptime 1d 2h");
    EXPECT_EQ(shown.text("dashboardHostLatency", apiCard), "probe 41ms");
    EXPECT_EQ(shown.text("dashboardHostLastOk", apiCard), "last ok 3s");
    EXPECT_FALSE(shown.find("dashboardHostNotice", apiCard));
    // Four chips, one hidden behind "+1".
    EXPECT_EQ(apiCard->findChildren<DashboardChip*>("dashboardServiceChip").size(), 3u + 0u + 1u);
    // All four entries have a chip, so no overflow chip is built. A fifth entry, added to the
    // database host below, is what brings one up.
    EXPECT_EQ(apiCard->findChild<DashboardChip*>("dashboardServiceOverflow"), nullptr);
    EXPECT_EQ(apiCard->outline(), KestrixTheme::border);
    // An invalid colour stands for no gradient: a healthy card is filled flat.
    EXPECT_FALSE(apiCard->gradientStart().isValid());
    EXPECT_TRUE(shown.find("dashboardIncidentsEmpty")->isVisible());
    expectLaidOut(shown);
    test::saveScreenshot(*shown.screen, "dashboard-healthy");

    // A warning on the database: its card moves first, amber, and an incident and an AUTO rule appear.
    auto dbTelemetry = measured(82, 62, 70);
    // Three services, the custom check and mysql make five entries; four are shown and the
    // overflow chip reads "+1".
    dbTelemetry.services.push_back({"mysql", "mysql", DashboardServiceState::degraded});
    state.setDashboardTelemetryByHostID({{api.id, measured(12, 40, 51)}, {db.id, dbTelemetry},
                                         {cache.id, measured(5, 20, 33)}});
    state.setDashboardActiveAlerts({raised(db, Severity::warning, "CPU", "CPU 82% peste pragul de 75%", "> 75%")});
    Runner::settle();
    EXPECT_EQ(shown.tile("healthy"), "2");
    EXPECT_EQ(shown.tile("warning"), "1");
    EXPECT_EQ(shown.cardNames().front(), "db-main");
    auto* dbCard = shown.screen->hostCards()[0];
    EXPECT_EQ(dbCard->outline(), KestrixTheme::withAlpha(KestrixTheme::amber, 0.28));
    EXPECT_EQ(dbCard->gradientStart(), KestrixTheme::withAlpha(KestrixTheme::amber, 0.08));
    EXPECT_EQ(dbCard->findChild<DashboardChip*>("dashboardServiceOverflow")->fullText(), "+1");
    EXPECT_EQ(shown.labelsIn(dbCard, "dashboardHostPill").back(), "1 incidente");
    auto incidents = shown.screen->incidentRows();
    ASSERT_EQ(incidents.size(), 1u);
    EXPECT_FALSE(incidents[0]->hasDivider());
    EXPECT_EQ(shown.text("dashboardIncidentSeverity", incidents[0]), "WARN");
    // The row joins two sources: the threshold comes from the alert, the age of the last good
    // probe from the host's telemetry.
    EXPECT_EQ(shown.text("dashboardIncidentDetail", incidents[0]), "prag > 75% · ultimul ok 3s");
    EXPECT_EQ(shown.find<QAbstractButton>("dashboardIncidentOpen", incidents[0])->text(), "Terminal");
    // No rule is saved in this test, so the row is derived from the active alerts: one CPU warning
    // on one host.
    EXPECT_EQ(rowTexts(shown, shown.screen->ruleRows(), "dashboardRuleTitle"),
              (std::vector<std::string>{"CPU High — 1 host"}));
    EXPECT_EQ(rowTexts(shown, shown.screen->ruleRows(), "dashboardRuleStatus"), (std::vector<std::string>{"AUTO"}));
    expectLaidOut(shown);
    test::saveScreenshot(*shown.screen, "dashboard-warning");

    // A critical disk and a stopped service on the cache host: it leads, red, with two incidents.
    auto cacheTelemetry = measured(5, 20, 96);
    // Index 1 is redis, as `measured` lists nginx, redis and php-fpm in that order.
    cacheTelemetry.services[1].state = DashboardServiceState::stopped;
    state.setDashboardTelemetryByHostID({{api.id, measured(12, 40, 51)}, {db.id, dbTelemetry}, {cache.id, cacheTelemetry}});
    state.setDashboardActiveAlerts({raised(cache, Severity::critical, "Disk", "Disk 96% peste pragul de 90%", "> 90%"),
                                    raised(cache, Severity::critical, "redis", "Serviciul redis este oprit", "stopped"),
                                    raised(db, Severity::warning, "CPU", "CPU 82% peste pragul de 75%", "> 75%")});
    Runner::settle();
    EXPECT_EQ(shown.tile("critical"), "1");
    EXPECT_EQ(shown.tile("warning"), "1");
    EXPECT_EQ(shown.tile("healthy"), "1");
    // Health goes before name: critical cache, warning db-main, healthy api.
    EXPECT_EQ(shown.cardNames(), (std::vector<std::string>{"cache", "db-main", "api"}));
    auto* cacheCard = shown.screen->hostCards()[0];
    EXPECT_EQ(cacheCard->outline(), KestrixTheme::withAlpha(KestrixTheme::red, 0.35));
    // The stopped service moves to the front of the chips, so a fault is not lost behind the
    // overflow chip.
    EXPECT_EQ(cacheCard->findChildren<DashboardChip*>("dashboardServiceChip").front()->fullText(),
              QString::fromStdString(dashboardServiceIcon("redis") + " redis"));
    EXPECT_EQ(cacheCard->findChild<DashboardResourceBar*>("dashboardBar.Disk")->colour(), KestrixTheme::red);
    // Fetched again: the rows taken in the previous stage belong to the earlier list of alerts.
    incidents = shown.screen->incidentRows();
    ASSERT_EQ(incidents.size(), 3u);
    EXPECT_EQ(rowTexts(shown, incidents, "dashboardIncidentSeverity"), (std::vector<std::string>{"CRIT", "CRIT", "WARN"}));
    EXPECT_TRUE(incidents[0]->hasDivider());
    EXPECT_TRUE(incidents[1]->hasDivider());
    EXPECT_FALSE(incidents[2]->hasDivider());
    // Three alerts give three automatic rules: the disk, the CPU, and the stopped redis under the
    // health of services.
    EXPECT_EQ(rowTexts(shown, shown.screen->ruleRows(), "dashboardRuleTitle"),
              (std::vector<std::string>{"Disk Critical — 1 host", "CPU High — 1 host", "Sănătate servicii — 1 host"}));
    expectLaidOut(shown);
    test::saveScreenshot(*shown.screen, "dashboard-critical");

    // The cache host stops answering: its probe goes stale and its alert with it.
    auto staleTelemetry = measured(5, 20, 96, 600);
    staleTelemetry.probeStatus = DashboardProbeStatus::stale;
    staleTelemetry.reachability = DashboardReachabilityState::stale;
    staleTelemetry.connectionStatus = DashboardConnectionStatus::failed;
    staleTelemetry.lastProbeError = "Connection timed out";
    // db-main gets its calm figures back and its warning is gone from the alerts, which makes two
    // healthy hosts beside the stale one.
    state.setDashboardTelemetryByHostID({{api.id, measured(12, 40, 51)}, {db.id, measured(31, 62, 70)}, {cache.id, staleTelemetry}});
    state.setDashboardActiveAlerts({raised(cache, Severity::stale, "last update", "Telemetrie veche de 10m", "120s")});
    Runner::settle();
    EXPECT_EQ(shown.tile("stale"), "1");
    EXPECT_EQ(shown.tile("healthy"), "2");
    cacheCard = shown.screen->hostCards()[0];
    EXPECT_EQ(shown.text("dashboardHostName", cacheCard), "cache");
    // Stale is drawn without red or amber: a plain border and a neutral gradient between two
    // surface colours, although the disk figure would be critical if it were fresh.
    EXPECT_EQ(cacheCard->outline(), KestrixTheme::border);
    EXPECT_EQ(cacheCard->gradientStart(), KestrixTheme::surface);
    EXPECT_EQ(cacheCard->fill(), KestrixTheme::surfaceRaised);
    EXPECT_EQ(shown.labelsIn(cacheCard, "dashboardHostPill"),
              (std::vector<std::string>{"SSH FAILED", "Probe STALE", "1 incidente"}));
    EXPECT_EQ(shown.text("dashboardHostLastOk", cacheCard), "last ok 10m");
    auto* notice = cacheCard->findChild<DashboardLinesLabel*>("dashboardHostNotice");
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->palette().color(QPalette::WindowText), KestrixTheme::textSecondary);
    // Its last figures stay, drawn grey: a 96% disk from ten minutes ago says nothing about now.
    for (const char* resource : {"CPU", "RAM", "Disk"}) {
        SCOPED_TRACE(resource);
        auto* bar = cacheCard->findChild<DashboardResourceBar*>(QStringLiteral("dashboardBar.") + resource);
        auto* value = shown.find<QLabel>(QStringLiteral("dashboardValue.") + resource, cacheCard);
        ASSERT_TRUE(bar && value);
        EXPECT_EQ(bar->colour(), KestrixTheme::textSecondary);
        EXPECT_EQ(value->palette().color(QPalette::WindowText), KestrixTheme::textSecondary);
    }
    EXPECT_EQ(shown.text("dashboardValue.Disk", cacheCard), "96%");
    // With cache first, index 1 is a freshly probed host; its bar shows that the grey is limited
    // to the stale card.
    EXPECT_EQ(shown.screen->hostCards()[1]->findChild<DashboardResourceBar*>("dashboardBar.Disk")->colour(),
              KestrixTheme::greenLight)
        << "a fresh host keeps its level colours";
    EXPECT_EQ(rowTexts(shown, shown.screen->ruleRows(), "dashboardRuleTitle"),
              (std::vector<std::string>{"Reachability Lost — 1 host"}));
    expectLaidOut(shown);
    test::saveScreenshot(*shown.screen, "dashboard-stale");

    // Cards keep their widgets across refreshes: rows are keyed by host.
    const QPointer<DashboardHostCard> kept = shown.screen->hostCards()[1];
    state.setDashboardActiveAlerts({});
    Runner::settle();
    // The pointer would be null had clearing the alerts destroyed the card.
    EXPECT_TRUE(kept);
}

// What the refresh pass makes of three hosts: one whose probe got no free connection, one without
// credentials, and one whose server stopped answering ten minutes ago. Each says what it is: the first two wait
// and say why, without an alert; the stopped one counts among the critical hosts and its stale probe counts in
// the stale tile.
TEST(DashboardScreen, AWaitingProbeAHostWithoutCredentialsAndAStoppedServerTellTheTruth) {
    const auto queued = test::shellHost("queued");
    const auto imported = test::shellHost("imported");
    const auto stopped = test::shellHost("stopped");
    DashboardState fixture({queued, imported, stopped});
    auto& state = fixture.state();
    ShownDashboard shown(state, {1180, 1100});
    // One instant for all three hosts and for the evaluation, so their ages do not drift apart
    // while the table is built.
    const auto now = Date::now();
    const std::map<UUID, DashboardHostTelemetry> telemetry{
        {queued.id, dashboardProbeWaitingForConnection(state, queued, measured(12, 40, 51), now, DashboardConnectionWait{10, 10})},
        {imported.id, dashboardProbeWithoutCredentials(state, imported, std::nullopt, now)},
        {stopped.id, updateDashboardConnectionState(state, stopped, measured(5, 20, 33, 600), now, "Connection refused")}};
    state.setDashboardTelemetryByHostID(telemetry);
    // The alerts are worked out from this telemetry and not written by hand, so the "Fara
    // incidente" pills below show that neither waiting host raises one.
    state.setDashboardActiveAlerts(evaluateDashboardAlerts(state.hosts(), {}, telemetry, now));
    Runner::settle();
    // Looks the card up by name on each call, as the order depends on health. It gives null for an
    // unknown name, so the three are asserted before the other lambda dereferences them.
    const auto card = [&](const std::string& name) -> DashboardHostCard* {
        for (auto* each : shown.screen->hostCards()) {
            if (shown.text("dashboardHostName", each) == name) return each;
        }
        return nullptr;
    };
    ASSERT_TRUE(card("queued") && card("imported") && card("stopped"));
    EXPECT_EQ(shown.labelsIn(card("queued"), "dashboardHostPill"), (std::vector<std::string>{"SSH WAITING", "Probe WAITING", "Fara incidente"}));
    const auto notice = [&](const std::string& name) {
        const auto* label = card(name)->findChild<DashboardLinesLabel*>("dashboardHostNotice");
        // `fullText()` is the notice before any cut to the card's width, so the comparison does
        // not depend on the layout.
        return label ? label->fullText().toStdString() : std::string("<no notice>");
    };
    EXPECT_EQ(notice("queued"), state.localizedFormat("dashboard.hostNotice.waitingForConnection", {std::int64_t{10}, std::int64_t{10}}));
    EXPECT_EQ(shown.text("dashboardValue.Disk", card("queued")), "51%");
    EXPECT_EQ(shown.labelsIn(card("imported"), "dashboardHostPill"), (std::vector<std::string>{"SSH NO LOGIN", "Probe PENDING", "Fara incidente"}));
    EXPECT_EQ(notice("imported"), state.localizedText("dashboard.hostNotice.noCredentials"));
    for (auto* each : {card("queued"), card("imported")}) {
        const auto* notice = each->findChild<DashboardLinesLabel*>("dashboardHostNotice");
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->palette().color(QPalette::WindowText), KestrixTheme::amber);
    }

    EXPECT_EQ(shown.labelsIn(card("stopped"), "dashboardHostPill").at(1), "Probe STALE");
    // The tiles count states, not hosts: the stopped one is in both stale and critical, so 1 + 1 +
    // 2 makes four for three hosts.
    EXPECT_EQ(shown.tile("stale"), "1");
    EXPECT_EQ(shown.tile("critical"), "1");
    EXPECT_EQ(shown.tile("warning"), "2");
    EXPECT_EQ(shown.cardNames().front(), "stopped");
    expectLaidOut(shown);
    test::saveScreenshot(*shown.screen, "dashboard-waiting-nocredentials-stopped");
}

// A host whose login the server refused says so on its card in the window's language, with what to do, in red
// beside a healthy host, and raises no alert.
TEST(DashboardScreen, ARefusedLoginSaysSoOnItsCardInEachLanguage) {
    const auto refused = test::shellHost("refused");
    const auto calm = test::shellHost("calm");
    DashboardState fixture({refused, calm});
    auto& state = fixture.state();
    const auto now = Date::now();
    const std::map<UUID, DashboardHostTelemetry> telemetry{
        {refused.id, dashboardProbeLoginRefused(state, refused, measured(12, 40, 51), now,
                                                "Autentificarea cu parolă a fost respinsă. Metode disponibile: password")},
        {calm.id, measured(10, 20, 30)}};
    state.setDashboardTelemetryByHostID(telemetry);
    // Evaluated on the same table the screen gets. A refused login needs action by the user, and
    // the card says so; it is not an incident.
    EXPECT_TRUE(evaluateDashboardAlerts(state.hosts(), {}, telemetry, now).empty());
    const struct {
        AppLanguage language;
        std::string pill;
        std::string notice;
    } rows[] = {
        {AppLanguage::romanian, "SSH RESPINS", "Autentificare respinsă: datele salvate nu se mai încearcă. Schimbă parola sau cheia ori deschide Terminal."},
        {AppLanguage::english, "SSH REFUSED", "Login refused: the saved credentials are not tried again. Change the password or key, or open Terminal."},
        {AppLanguage::german, "SSH ABGELEHNT", "Anmeldung abgelehnt: kein neuer Versuch mit diesen Daten. Passwort oder Schlüssel ändern oder Terminal öffnen."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(rawValue(row.language));
        state.setAppLanguage(row.language);
        ShownDashboard shown(state, {1180, 900});
        DashboardHostCard* card = nullptr;
        for (auto* each : shown.screen->hostCards()) {
            if (shown.text("dashboardHostName", each) == "refused") card = each;
        }
        // The loop leaves null when no card bears the name, so this stops the test before the card
        // is used.
        ASSERT_TRUE(card);
        const auto pills = shown.labelsIn(card, "dashboardHostPill");
        ASSERT_FALSE(pills.empty());
        EXPECT_EQ(pills.front(), row.pill);
        const auto* notice = card->findChild<DashboardLinesLabel*>("dashboardHostNotice");
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->fullText().toStdString(), row.notice);
        // `text()` is what is drawn and `fullText()` the whole notice; an ellipsis in the first
        // would mean the advice on what to do is cut off.
        EXPECT_FALSE(notice->text().contains(QChar(0x2026))) << "the notice is cut: " << notice->text().toStdString();
        // Amber, as for the notices of hosts that wait for a connection or lack credentials.
        EXPECT_EQ(notice->palette().color(QPalette::WindowText), KestrixTheme::amber);
        EXPECT_EQ(shown.text("dashboardValue.Disk", card), "51%") << "the last figures stay";
        expectLaidOut(shown);
        test::saveScreenshot(*shown.screen, "dashboard-loginRefused-" + std::string(rawValue(row.language)));
    }
}

TEST(DashboardScreen, IncidentRowsOpenTheirHostByItsPreferredRoute) {
    const auto web = test::shellHost("web");
    const auto desk = test::shellHost("desk", Host::Kind::rdp);
    DashboardState fixture({web, desk});
    auto& state = fixture.state();
    ShownDashboard shown(state);
    state.setDashboardActiveAlerts({raised(desk, Severity::offline, "reachability", "Desk offline", "offline"),
                                    raised(web, Severity::warning, "CPU", "CPU 80%", "> 75%")});
    Runner::settle();
    const auto rows = shown.screen->incidentRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rowTexts(shown, rows, "dashboardIncidentHost"), (std::vector<std::string>{"desk", "web"}));
    // The button is labelled with the route it opens: RDP for the host that offers nothing else,
    // Terminal for the SSH host.
    EXPECT_EQ(shown.find<QAbstractButton>("dashboardIncidentOpen", rows[0])->text(), "RDP");
    EXPECT_EQ(shown.find<QAbstractButton>("dashboardIncidentOpen", rows[1])->text(), "Terminal");
    // An offline incident is toned down to the secondary text colour, as its toast is, while the
    // warning row's stripe is amber.
    EXPECT_EQ(shown.find<KestrixPill>("dashboardIncidentSeverity", rows[0])->palette().color(QPalette::WindowText),
              KestrixTheme::textSecondary);
    // The stripe is looked up by type alone: a null name matches any object name.
    EXPECT_EQ(shown.find<DashboardStripe>(QString(), rows[1])->colour(), KestrixTheme::amber);

    shown.click("dashboardIncidentOpen", rows[0]);
    EXPECT_EQ(state.route(), AppRoute::rdp);
    // Keeps `back()` off an empty list; the tab just opened is the last one.
    ASSERT_FALSE(state.tabs().empty());
    EXPECT_EQ(state.tabs().back().hostID, desk.id);
}

TEST(DashboardScreen, RuleButtonsPauseAndDeleteThroughTheState) {
    const auto web = test::shellHost("web");
    const auto cpu = test::dashboardRule("CPU %", Severity::critical);
    const auto ram = test::dashboardRule("RAM %", Severity::warning);
    DashboardState fixture({web}, {cpu, ram});
    auto& state = fixture.state();
    ShownDashboard shown(state);
    // The alert of the CPU rule carries the rule's id.
    auto fired = raised(web, Severity::critical, "CPU", "CPU 97%", "> 90%");
    // The rule's id followed by the host's id: this is how a row finds the alerts that belong to
    // it. `raised` would have put the metric there, and the count would not appear.
    fired.id = cpu.id.uuidString() + "-" + web.id.uuidString();
    state.setDashboardActiveAlerts({fired});
    Runner::settle();
    auto rows = shown.screen->ruleRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(shown.text("dashboardRuleCount", rows[0]), "1");
    EXPECT_FALSE(shown.find("dashboardRuleCount", rows[1]));

    shown.click("dashboardRuleToggle", rows[0]);
    Runner::settle();
    ASSERT_TRUE(state.dashboardAlertRule(cpu.id));
    EXPECT_FALSE(state.dashboardAlertRule(cpu.id)->isEnabled);
    // Fetched again after the toggle, since the change may have replaced the row widgets.
    rows = shown.screen->ruleRows();
    EXPECT_EQ(shown.text("dashboardRuleStatus", rows[0]), "PAUZATA");
    EXPECT_EQ(shown.find<QAbstractButton>("dashboardRuleToggle", rows[0])->text(), "Activeaza");
    // A paused rule shows no count even while its alert is still listed.
    EXPECT_FALSE(shown.find("dashboardRuleCount", rows[0]));
    expectLaidOut(shown);
    test::saveScreenshot(*shown.screen, "dashboard-rules");

    // Index 1 is the RAM rule, so the CPU rule, paused above, must be the one left.
    shown.click("dashboardRuleDelete", rows[1]);
    Runner::settle();
    ASSERT_EQ(state.dashboardAlertRules().size(), 1u);
    EXPECT_EQ(state.dashboardAlertRules()[0].id, cpu.id);
    // Saved for the next start.
    const auto stored = state.preferencesDefaults().data("app.preferences.dashboard.alertRules");
    ASSERT_TRUE(stored);
    EXPECT_EQ(nlohmann::json::parse(stored->begin(), stored->end()).size(), 1u);
    EXPECT_EQ(shown.screen->ruleRows().size(), 1u);

    // Deleting the last saved rule brings the AUTO rows back.
    shown.click("dashboardRuleDelete", shown.screen->ruleRows()[0]);
    Runner::settle();
    EXPECT_TRUE(state.dashboardAlertRules().empty());
    EXPECT_EQ(shown.text("dashboardRulesTitle"), "REGULI AUTO ACTIVE");
    // web is the only host, so the row speaks of all servers, where one affected host out of three
    // gave "1 host" in the health test.
    EXPECT_EQ(rowTexts(shown, shown.screen->ruleRows(), "dashboardRuleTitle"),
              (std::vector<std::string>{"CPU High — Toate serverele"}));
}

}  // namespace
}  // namespace kestrix
