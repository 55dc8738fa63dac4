#include <gtest/gtest.h>

#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

#include "DashboardScreenTestSupport.hpp"
#include "ui/widgets/KestrixPill.hpp"

namespace kestrix {
namespace {

using test::DashboardState;
using test::ShownDashboard;
using Runner = test::ShellBarsState;
using Severity = DashboardAlertItem::Severity;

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
    for (const auto* tile : {"healthy", "warning", "critical", "stale", "tunnels"}) EXPECT_EQ(shown.tile(tile), "0");
    EXPECT_TRUE(shown.find("dashboardNoHosts")->isVisible());
    EXPECT_FALSE(shown.find("dashboardHostCards")->isVisible());
    EXPECT_TRUE(shown.find("dashboardIncidentsEmpty")->isVisible());
    EXPECT_FALSE(shown.find("dashboardIncidents")->isVisible());
    EXPECT_EQ(shown.text("dashboardIncidentsEmptyText"),
              "Niciun incident activ. Ultima telemetrie validă este în concordanță cu starea curentă.");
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
    EXPECT_EQ(shown.tile("warning"), "1");
    EXPECT_EQ(shown.tile("critical"), "1");
    EXPECT_EQ(shown.tile("healthy"), "0");
    // The RDP-only host is offline (rank 4) before the pending SSH host (rank 2).
    EXPECT_EQ(shown.cardNames(), (std::vector<std::string>{"desk", "web"}));
    const auto cards = shown.screen->hostCards();
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(shown.labelsIn(cards[0], "dashboardHostPill"),
              (std::vector<std::string>{"SSH N/A", "Probe N/A", "Fara incidente"}));
    EXPECT_EQ(shown.labelsIn(cards[1], "dashboardHostPill"),
              (std::vector<std::string>{"SSH DOWN", "Probe PENDING", "Fara incidente"}));
    EXPECT_EQ(shown.text("dashboardHostLastOk", cards[1]), "last ok stale");
    EXPECT_EQ(shown.text("dashboardHostLatency", cards[1]), "probe —");
    EXPECT_EQ(shown.text("dashboardHostAddress", cards[1]), "ops@127.0.7.1:1");
    EXPECT_TRUE(shown.find("dashboardHostNotice", cards[1]));
    EXPECT_FALSE(shown.find("dashboardHostNotice", cards[0]));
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
    auto* webCard = shown.screen->hostCards()[1];
    auto* deskCard = shown.screen->hostCards()[0];
    EXPECT_TRUE(shown.find("dashboardHostAction.openTerminal", webCard));
    EXPECT_TRUE(shown.find("dashboardHostAction.openSFTP", webCard));
    EXPECT_FALSE(shown.find("dashboardHostAction.openRDP", webCard));
    EXPECT_TRUE(shown.find("dashboardHostAction.openRDP", deskCard));
    EXPECT_FALSE(shown.find("dashboardHostAction.openSFTP", deskCard));

    // The header's button opens the sheet for a new rule; the card's for a new rule of its host.
    shown.click("dashboardHostAction.newRuleForHost", webCard);
    EXPECT_TRUE(state.viewFlags().isAlertRulesOpen);
    EXPECT_EQ(state.viewFlags().preferredDashboardAlertRuleHostID, web.id);
    EXPECT_FALSE(state.viewFlags().editingDashboardAlertRuleID);
    shown.click("dashboardAlertRules");
    EXPECT_TRUE(state.viewFlags().isAlertRulesOpen);
    EXPECT_FALSE(state.viewFlags().preferredDashboardAlertRuleHostID);
    state.closeAlertRulesEditor();

    std::unique_ptr<QMenu> menu(webCard->makeContextMenu(nullptr));
    std::vector<std::string> items;
    for (auto* action : menu->actions()) items.push_back(action->text().toStdString());
    EXPECT_EQ(items, (std::vector<std::string>{"Deschide Terminal", "Deschide SFTP", "Regula noua pentru host"}));
    menu->findChild<QAction*>("dashboardHostMenu.openSFTP")->trigger();
    EXPECT_EQ(state.route(), AppRoute::sftp);
    EXPECT_EQ(state.selectedHostID(), web.id);

    state.navigate(AppRoute::dashboard);
    std::unique_ptr<QMenu> deskMenu(deskCard->makeContextMenu(nullptr));
    items.clear();
    for (auto* action : deskMenu->actions()) items.push_back(action->text().toStdString());
    EXPECT_EQ(items, (std::vector<std::string>{"Deschide RDP", "Regula noua pentru host"}));

    shown.click("dashboardHostAction.openTerminal", webCard);
    EXPECT_EQ(state.route(), AppRoute::terminal);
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
    EXPECT_EQ(shown.text("dashboardRulesTitle"), "REGULI CONFIGURATE");
    const auto rows = shown.screen->ruleRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(shown.text("dashboardRuleTitle", rows[0]), "CPU % — Toate serverele");
    EXPECT_EQ(shown.text("dashboardRuleStatus", rows[0]), "ACTIVA");
    EXPECT_EQ(shown.text("dashboardRuleStatus", rows[1]), "PAUZATA");
    EXPECT_EQ(shown.find<QAbstractButton>("dashboardRuleToggle", rows[0])->text(), "Pauza");
    EXPECT_EQ(shown.find<QAbstractButton>("dashboardRuleToggle", rows[1])->text(), "Activeaza");
    // No alert fires: no count is shown.
    EXPECT_FALSE(shown.find("dashboardRuleCount", rows[0]));
    // Every row but the last carries the line.
    EXPECT_TRUE(rows[0]->hasDivider());
    EXPECT_FALSE(rows[1]->hasDivider());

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

    const std::string longMessage(400, 'x');
    state.setDashboardToastAlert(toastAlert(web, Severity::offline, "Host offline: " + longMessage));
    Runner::settle();
    ASSERT_TRUE(toast->isVisible());
    EXPECT_EQ(shown.text("dashboardToastHost", toast), "web");
    auto* message = shown.find<QLabel>("dashboardToastMessage", toast);
    ASSERT_TRUE(message);
    // Two lines at most, the second cut with an ellipsis.
    EXPECT_EQ(message->text().count('\n'), 1);
    EXPECT_TRUE(message->text().endsWith(QStringLiteral("…")));
    // An offline alert is outlined in the secondary text colour, not in red.
    EXPECT_EQ(toast->outline(), KestrixTheme::withAlpha(KestrixTheme::textSecondary, 0.30));
    EXPECT_EQ(toast->geometry().top(), DashboardToastCard::topOffset);
    EXPECT_EQ(toast->geometry().right() + 1, shown.screen->width() - DashboardToastCard::trailingOffset);
    EXPECT_EQ(toast->width(), DashboardToastCard::cardWidth);
    test::saveScreenshot(*shown.screen, "dashboard-toast");

    shown.click("dashboardToastClose", toast);
    EXPECT_FALSE(state.dashboardToastAlert());
    EXPECT_FALSE(toast->isVisible());

    state.setDashboardToastAlert(toastAlert(web, Severity::critical, "CPU 97%"));
    Runner::settle();
    EXPECT_TRUE(toast->isVisible());
    EXPECT_EQ(toast->outline(), KestrixTheme::withAlpha(KestrixTheme::red, 0.30));
}

}  // namespace
}  // namespace kestrix
