/*
 * Walks through alert rules as a user would, with clicks and keys in a real main window connected
 * to a test SSH server. AlertWindow builds the application, the server and the window, trusts the
 * host key and offers helpers to find widgets, type, refresh and read toasts. Each test opens the
 * rule editor through AppState, works in the sheet, then checks both the saved rules and what the
 * window shows. Connecting, refreshing and closing sheets finish later than the call that starts
 * them, so the tests wait with runUntil before reading a result.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QTest>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/Application.hpp"
#include "app/AppWindowTestSupport.hpp"
#include "app/MainWindow.hpp"
#include "peers/SSHDPeer.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "state/AppState.hpp"
#include "ui/alerts/AlertRulesControls.hpp"
#include "ui/alerts/AlertRulesModal.hpp"
#include "ui/dashboard/DashboardScreen.hpp"
#include "ui/dashboard/DashboardToastCard.hpp"
#include "ui/shell/AppShellView.hpp"
#include "ui/shell/HostRowView.hpp"
#include "ui/shell/StandardShellParts.hpp"
#include "ui/terminal/HostKeyTrustBar.hpp"

namespace kestrix::app {
// Named: the app tests are compiled in unity batches.
namespace alert_rule_walks {

using Case = SSHConnectionState::Case;
using window_test::endSessions;
using window_test::localOptions;
using window_test::runUntil;
using window_test::saveScreenshot;
using window_test::settle;

// The window over a fresh HOME with "web", a host of the test server whose key the user trusted from its
// terminal tab.
class AlertWindow {
public:
    // Returns with the web host connected and idle, so a test can start on its own subject.
    // Failures throw because gtest's fatal assertions cannot be used in a constructor; the
    // messages carry the terminal transcript, which tells how far the connection got.
    AlertWindow() {
        window.setShellView(new AppShellView(state, standardShellParts(app.sharedMacroRuns())));
        window.resize(1280, 800);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) throw std::runtime_error("the window was not shown");
        web = state.openSSHConsole(peer.host(), peer.port(), peer.username(),
                                   SSHAuthMethod::privateKey(peer.clientPrivateKeyPath().string()), std::string("web"), true);
        if (!runUntil([&] { return state.activeTerminalSessionModel() != nullptr; })) throw std::runtime_error("no tab");
        const auto session = state.activeTerminalSessionModel();
        // Searched afresh at each call, since the bar appears only once the server has presented
        // its key. Null means that no bar is visible yet.
        const auto trustAction = [&]() -> QWidget* {
            for (auto* bar : window.findChildren<HostKeyTrustBar*>()) {
                if (bar->isVisible()) return bar->findChild<QWidget*>("hostKeyTrustBar.action");
            }
            return nullptr;
        };
        // Waits for three things together: the key awaits a decision, the session is idle, and the
        // button to click is on view. Clicking on the first alone could hit a missing widget.
        if (!runUntil([&] { return session->pendingHostKeyState() && !session->isBusy() && trustAction(); })) {
            throw std::runtime_error("no trust bar: " + session->transcriptText());
        }
        QTest::mouseClick(trustAction(), Qt::LeftButton);
        // The click merely starts the rest of the connection, so this waits until the session is
        // both connected and no longer busy.
        if (!runUntil([&] { return session->connectionState().stateCase() == Case::connected && !session->isBusy(); })) {
            throw std::runtime_error("not connected: " + session->transcriptText());
        }
    }
    // Runs before the members are destroyed, so the sessions end while the window, the application
    // and the server still exist.
    ~AlertWindow() { endSessions(state); }

    template <typename W = QWidget>
    W* find(const QString& name) const {
        // Several widgets can share an object name, and hidden ones stay in the tree, so the first
        // visible match wins. Null therefore means absent or hidden, which lets tests treat a
        // hidden message as no message.
        for (auto* widget : window.findChildren<W*>(name)) {
            if (widget->isVisible()) return widget;
        }
        return nullptr;
    }
    // Does not look at visibility: null means that the sheet has left the window's tree, which is
    // how the tests recognise that saving or cancelling has closed it.
    AlertRulesModal* sheet() const { return window.findChild<AlertRulesModal*>("alertRules"); }
    DashboardScreen* dashboard() const { return window.findChild<DashboardScreen*>(); }

    // Picks an option by its value rather than its text, so it works in any window language. The
    // fatal assertions leave only this helper, not the calling test.
    void choose(const QString& menuName, const std::string& value) {
        auto* menu = find<AlertMenuField>(menuName);
        ASSERT_NE(menu, nullptr) << menuName.toStdString();
        const auto& options = menu->options();
        const auto found = std::find_if(options.begin(), options.end(), [&](const MenuOption& o) { return o.value == value; });
        ASSERT_NE(found, options.end()) << value;
        // The position in options doubles as the position in the menu's actions, so the two lists
        // must run in parallel, with no separator or heading in between. Triggering the action
        // spares opening the popup.
        menu->menu()->actions().at(static_cast<int>(found - options.begin()))->trigger();
        settle();
    }
    void typeThreshold(const QString& text) {
        auto* field = find<QLineEdit>("alertRules.resources.threshold");
        ASSERT_NE(field, nullptr);
        // Selecting everything and pressing Backspace empties the field first; otherwise the keys
        // would add to the old threshold. Real key events make the field react as it does to a
        // user.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
        settle();
    }
    // Runs one pass from the dashboard's Refresh button to its end.
    bool refreshDashboard() {
        // Before the pass starts, the running flag is already false, so the flag alone would end
        // the wait too early. A changed refresh time proves that a pass has ended since the click.
        // The result is false if that does not happen in time.
        const auto before = state.dashboardLastRefreshAt();
        QTest::mouseClick(find<QAbstractButton>("dashboardRefresh"), Qt::LeftButton);
        const bool done = runUntil([&] { return !state.dashboardRefreshRunning() && state.dashboardLastRefreshAt() != before; });
        settle();
        return done;
    }
    // The host and message of every toast card on view, top to bottom.
    std::vector<std::string> shownToasts() const {
        std::vector<std::string> shown;
        auto* screen = dashboard();
        if (!screen) return shown;
        for (auto* card : screen->toastCards()) {
            if (!card->isVisible()) continue;
            // Host and message are joined as "web: Disk % la ...", so one prefix check covers
            // both.
            shown.push_back(card->findChild<QLabel*>("dashboardToastHost")->text().toStdString() + ": " +
                            card->findChild<QLabel*>("dashboardToastMessage")->text().toStdString());
        }
        return shown;
    }

    // The order matters: Qt's application object must exist before any widget, state refers into
    // app, and window is built on state. Destruction runs in reverse, so the window goes first and
    // qt last.
    window_test::TestApplication qt;
    test::SSHDPeer peer;
    Application app{localOptions()};
    AppState& state = app.state();
    MainWindow window{state};
    Host web;
};

// rfind from position 0 can match only at the start, so the rest of the text is not scanned. A
// prefix longer than the text gives npos and thus false.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// A disk rule saved in the editor fires in the same pass as another host's offline alert: the dashboard shows
// both toasts, the rule's once, and a toast the user closed stays closed while its alert lasts.
TEST(AlertRuleWalks, ARuleThatFiresShowsItsOwnToastOnce) {
    AlertWindow shown;
    auto& state = shown.state;
    // A second saved host where nothing answers.
    state.openSSHConsole("127.0.0.1", 1, "ops", SSHAuthMethod::privateKey(shown.peer.clientPrivateKeyPath().string()),
                         std::string("gone"), true);
    // Both hosts must be saved, or the dashboard pass would have no offline host to raise the
    // second alert.
    ASSERT_EQ(state.hosts().size(), 2u);

    state.openAlertRuleEditor(std::nullopt, std::nullopt);
    ASSERT_TRUE(runUntil([&] { return shown.sheet() != nullptr && shown.find("alertRules.resources.threshold"); }));
    QTest::mouseClick(shown.find<QAbstractButton>("alertRules.metric.disk"), Qt::LeftButton);
    settle();
    // A threshold of 1 percent is low enough for the disk of the test server to exceed it, so the
    // rule fires without any prepared load.
    shown.typeThreshold("1");
    QTest::mouseClick(shown.find<QAbstractButton>("alertRules.save"), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return shown.sheet() == nullptr; }));
    ASSERT_EQ(state.dashboardAlertRules().size(), 1u);
    // Alerts and toasts carry the ID of the rule behind them, which tells this rule's alert from
    // the offline one whatever their texts say.
    const auto ruleID = state.dashboardAlertRules().front().id;

    QTest::mouseClick(shown.find<QAbstractButton>("rail.dashboard"), Qt::LeftButton);
    // The refresh time has no value until a first pass has ended, so an idle dashboard that has
    // not refreshed yet does not satisfy the wait.
    ASSERT_TRUE(runUntil([&] {
        return shown.dashboard() && !state.dashboardRefreshRunning() && state.dashboardLastRefreshAt().has_value();
    }));
    settle();
    const auto fired = std::count_if(state.dashboardActiveAlerts().begin(), state.dashboardActiveAlerts().end(),
                                     [&](const DashboardAlertItem& alert) { return alert.sourceRuleID == ruleID; });
    // Collected for the failure message alone: it shows which alerts were raised if the rule fired
    // on no host or on several.
    std::string active;
    for (const auto& alert : state.dashboardActiveAlerts()) active += "\n  " + alert.hostName + ": " + alert.message;
    ASSERT_EQ(fired, 1) << "the rule fires on web; alerts:" << active;
    const auto toasts = shown.shownToasts();
    // Counted rather than merely found, since a duplicate toast is one of the failures meant here.
    // The prefix stops before the measured value, which differs between machines.
    const auto ruleToasts = std::count_if(toasts.begin(), toasts.end(), [](const std::string& t) { return startsWith(t, "web: Disk % la "); });
    EXPECT_EQ(ruleToasts, 1) << "toasts on view: " << ::testing::PrintToString(toasts);
    EXPECT_TRUE(std::any_of(toasts.begin(), toasts.end(), [](const std::string& t) { return startsWith(t, "gone: "); }))
        << ::testing::PrintToString(toasts);
    saveScreenshot(shown.window, "alertRuleWalk-ruleToast");

    // The next pass raises nothing again; the rule's toast, closed, stays closed.
    const auto ruleToastsNow = [&] {
        // Reads the cards again at each call, because every refresh or click may change what is on
        // view.
        const auto now = shown.shownToasts();
        return std::count_if(now.begin(), now.end(), [](const std::string& t) { return startsWith(t, "web: Disk % la "); });
    };
    ASSERT_TRUE(shown.refreshDashboard());
    EXPECT_EQ(ruleToastsNow(), 1) << ::testing::PrintToString(shown.shownToasts());
    // Closes the rule's card by rule ID and leaves the toast of the offline host alone.
    for (auto* card : shown.dashboard()->toastCards()) {
        if (card->isVisible() && card->alert().sourceRuleID == ruleID) {
            QTest::mouseClick(card->findChild<QAbstractButton*>("dashboardToastClose"), Qt::LeftButton);
        }
    }
    settle();
    // The disk is still above 1 percent, so this pass meets the same alert again; the count of 0
    // below shows that closing outlives a refresh.
    ASSERT_TRUE(shown.refreshDashboard());
    EXPECT_EQ(ruleToastsNow(), 0) << ::testing::PrintToString(shown.shownToasts());
}

// A rule saved for one host that the user then deletes says on the dashboard that its host is missing,
// never that it watches all servers, and its editor asks for a host.
TEST(AlertRuleWalks, ARuleOfADeletedHostSaysItsHostIsMissing) {
    AlertWindow shown;
    auto& state = shown.state;
    const auto db = state.openSSHConsole("127.0.0.1", 1, "ops",
                                         SSHAuthMethod::privateKey(shown.peer.clientPrivateKeyPath().string()), std::string("db"), true);

    state.openAlertRuleEditor(std::nullopt, std::nullopt);
    ASSERT_TRUE(runUntil([&] { return shown.sheet() != nullptr && shown.find("alertRules.resources.threshold"); }));
    // The option's value is the host's UUID. The threshold is left at the editor's default, which
    // is valid, so Save works without typing.
    shown.choose("alertRules.hostMenu", db.id.uuidString());
    QTest::mouseClick(shown.find<QAbstractButton>("alertRules.metric.disk"), Qt::LeftButton);
    settle();
    QTest::mouseClick(shown.find<QAbstractButton>("alertRules.save"), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return shown.sheet() == nullptr; }));
    ASSERT_EQ(state.dashboardAlertRules().size(), 1u);
    // A copy, so its ID and host stay usable for finding the row after the state's own list
    // changes.
    const auto rule = state.dashboardAlertRules().front();
    ASSERT_EQ(rule.hostID, db.id);

    QTest::mouseClick(shown.find<QAbstractButton>("rail.dashboard"), Qt::LeftButton);
    const auto showRule = [&] {
        if (auto* row = shown.find("dashboardRule." + QString::fromStdString(rule.id.uuidString()))) {
            shown.dashboard()->scrollArea()->ensureWidgetVisible(row);
        }
        settle();
    };
    // Finds the row again at each call, so no pointer is kept while the dashboard updates. It
    // returns an empty text while the row is missing, which simply keeps runUntil waiting.
    const auto ruleTitle = [&]() -> std::string {
        auto* row = shown.find("dashboardRule." + QString::fromStdString(rule.id.uuidString()));
        auto* title = row ? row->findChild<QLabel*>("dashboardRuleTitle") : nullptr;
        return title ? title->text().toStdString() : std::string();
    };
    ASSERT_TRUE(runUntil([&] { return ruleTitle() == "Disk % — db"; })) << ruleTitle();

    // The host goes from its row's menu in the sidebar.
    HostRowView* dbRow = nullptr;
    // The sidebar rows share the object name hostRow, so the host ID singles out db. Removing the
    // wrong row would leave the rule with a live host.
    for (auto* row : shown.window.findChildren<HostRowView*>("hostRow")) {
        if (row->isVisible() && row->values().host.id == db.id) dbRow = row;
    }
    ASSERT_NE(dbRow, nullptr);
    dbRow->makeContextMenu()->findChild<QAction*>("hostRowRemove")->trigger();
    // Down from two hosts to one: web stays, and the title can change only after db has gone from
    // the state.
    ASSERT_TRUE(runUntil([&] { return state.hosts().size() == 1; }));
    ASSERT_TRUE(runUntil([&] { return ruleTitle() == "Disk % — Server lipsa"; })) << ruleTitle();
    showRule();
    saveScreenshot(shown.window, "alertRuleWalk-missingHost");
    EXPECT_EQ(state.dashboardAlertRules().front().hostID, db.id) << "the rule keeps its host until the user picks another";

    // Its editor opens on the missing host, for the user to choose another.
    QTest::mouseClick(shown.find("dashboardRule." + QString::fromStdString(rule.id.uuidString()))
                          ->findChild<QAbstractButton*>("dashboardRuleEdit"),
                      Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return shown.sheet() != nullptr && shown.find<AlertMenuField>("alertRules.hostMenu"); }));
    // The menu must show the missing host as its choice, not fall back to the entry for all
    // servers, which Save would then store.
    EXPECT_EQ(shown.find<AlertMenuField>("alertRules.hostMenu")->shownTitle().toStdString(), "Server lipsa");

    // In English and German the row says so in their words.
    QTest::mouseClick(shown.find<QAbstractButton>("alertRules.cancel"), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return shown.sheet() == nullptr; }));
    const struct {
        AppLanguage language;
        std::string title;
    } translated[] = {{AppLanguage::english, "Disk % — Missing server"}, {AppLanguage::german, "Disk % — Fehlender Server"}};
    for (const auto& each : translated) {
        // The language changes while the dashboard is open, so the existing row has to take on the
        // new title without being reopened.
        state.setAppLanguage(each.language);
        ASSERT_TRUE(runUntil([&] { return ruleTitle() == each.title; })) << rawValue(each.language) << ": " << ruleTitle();
        showRule();
        saveScreenshot(shown.window, "alertRuleWalk-missingHost-" + std::string(rawValue(each.language)));
    }
}

// The editor refuses a threshold out of range or not a number with the reason under the field, in the
// window's language, and saves nothing until the value is right.
TEST(AlertRuleWalks, TheEditorRefusesBadThresholdsAtTheField) {
    AlertWindow shown;
    auto& state = shown.state;
    const struct {
        AppLanguage language;
        std::string percent;
        std::string seconds;
    } languages[] = {
        {AppLanguage::romanian, "Pragul trebuie să fie un număr întreg între 0 și 100.",
         "Pragul trebuie să fie un număr întreg de secunde între 1 și 86400."},
        {AppLanguage::german, "Die Schwelle muss eine ganze Zahl von 0 bis 100 sein.",
         "Die Schwelle muss eine ganze Zahl von Sekunden von 1 bis 86400 sein."},
    };
    for (const auto& each : languages) {
        const std::string code(rawValue(each.language));
        state.setAppLanguage(each.language);
        settle();
        state.openAlertRuleEditor(std::nullopt, std::nullopt);
        ASSERT_TRUE(runUntil([&] { return shown.sheet() != nullptr && shown.find("alertRules.resources.threshold"); }));
        auto* save = shown.find<QAbstractButton>("alertRules.save");
        // Both fields name their message by the same pattern, so the prefix picks the field. A
        // hidden label reads as empty text, the same as no complaint.
        const auto problem = [&](const QString& name) {
            auto* label = shown.find<QLabel>(name + ".thresholdProblem");
            return label ? label->text().toStdString() : std::string();
        };
        EXPECT_EQ(problem("alertRules.resources"), "") << code << ": the default threshold is fine";
        // One value below the range of 0 to 100, one above it and one that is no number; all three
        // must give the same message.
        for (const auto* typed : {"-1", "1000", "abc"}) {
            shown.typeThreshold(typed);
            EXPECT_EQ(problem("alertRules.resources"), each.percent) << code << " " << typed;
            EXPECT_FALSE(save->isEnabled()) << code << " " << typed;
            // Clicks although Save is disabled: the sheet must stay open and the rule list empty,
            // whatever the button's state says.
            QTest::mouseClick(save, Qt::LeftButton);
            settle();
            EXPECT_TRUE(shown.sheet()) << code << " " << typed << " closed the editor";
            EXPECT_TRUE(state.dashboardAlertRules().empty()) << code << " " << typed << " was saved";
        }
        saveScreenshot(*shown.sheet(), "alertRuleWalk-badThreshold-" + code);

        // The host state's freshness field says the same in seconds.
        QTest::mouseClick(shown.find<QAbstractButton>("alertRules.scope.hostState"), Qt::LeftButton);
        settle();
        // The freshness field belongs to this signal, so the signal must be chosen before the
        // field can be found.
        shown.choose("alertRules.hostState.signal", "last-update");
        auto* seconds = shown.find<QLineEdit>("alertRules.hostState.freshnessThreshold");
        ASSERT_NE(seconds, nullptr) << code;
        seconds->selectAll();
        QTest::keyClick(seconds, Qt::Key_Backspace);
        // Zero is the telling value here: it is allowed as a percentage but lies below the minimum
        // of 1 second.
        QTest::keyClicks(seconds, "0");
        settle();
        EXPECT_EQ(problem("alertRules.hostState"), each.seconds) << code;
        EXPECT_FALSE(save->isEnabled()) << code;
        saveScreenshot(*shown.sheet(), "alertRuleWalk-badFreshness-" + code);
        // Typed behind the 0 still in the field, giving 0120, a number within 1 to 86400, so the
        // message goes and Save is enabled again.
        QTest::keyClicks(seconds, "120");
        settle();
        EXPECT_EQ(problem("alertRules.hostState"), "") << code;
        EXPECT_TRUE(save->isEnabled()) << code;
        // Cancelling keeps the rule list empty, which the next language's checks and the final
        // count of one rule rely on.
        QTest::mouseClick(shown.find<QAbstractButton>("alertRules.cancel"), Qt::LeftButton);
        ASSERT_TRUE(runUntil([&] { return shown.sheet() == nullptr; }));
    }

    // A right value saves.
    state.openAlertRuleEditor(std::nullopt, std::nullopt);
    ASSERT_TRUE(runUntil([&] { return shown.sheet() != nullptr && shown.find("alertRules.resources.threshold"); }));
    shown.typeThreshold("90");
    // The helper skips hidden widgets, so null holds whether the message label is hidden or
    // absent.
    EXPECT_EQ(shown.find<QLabel>("alertRules.resources.thresholdProblem"), nullptr);
    QTest::mouseClick(shown.find<QAbstractButton>("alertRules.save"), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return shown.sheet() == nullptr; }));
    ASSERT_EQ(state.dashboardAlertRules().size(), 1u);
    // The threshold is kept as text, so it is compared with "90" and not with a number.
    EXPECT_EQ(state.dashboardAlertRules().front().thresholdValue, "90");
}

}  // namespace alert_rule_walks
}  // namespace kestrix::app
