/*
 * Seeds an app state with saved hosts and alert rules, shows a dashboard screen over it and drives
 * the Qt loop until the screen has caught up. The state keeps to its fixture while the screen
 * works on a reference to it, so a test declares `DashboardState` before `ShownDashboard` and the
 * screen goes first at scope end. Widgets are then read and clicked by object name.
 */
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <nlohmann/json.hpp>

#include "model/JSONCoding.hpp"
#include "platform/PreferencesStore.hpp"
#include "ui/dashboard/DashboardHostCard.hpp"
#include "ui/dashboard/DashboardScreen.hpp"
#include "ui/dashboard/DashboardToastCard.hpp"
#include "ui/shell/ShellBarsTestState.hpp"
#include "ui/support/UITestSupport.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix::test {

// The id is random, so a test keeps the returned rule to compare ids later. The first metric
// string stays "cpu" whatever the title: a "RAM %" rule differs in title, not in that key.
inline DashboardAlertRule dashboardRule(std::string title, DashboardAlertItem::Severity severity, bool enabled = true) {
    DashboardAlertRule rule;
    rule.id = UUID::random();
    rule.metric = {"cpu", std::move(title), DashboardRuleMetricKind::resource};
    rule.condition = DashboardRuleCondition::greaterThan;
    rule.thresholdValue = "90";
    rule.severity = severity;
    rule.isEnabled = enabled;
    rule.createdAt = Date{1000};
    return rule;
}

// A state over saved hosts and alert rules, as a previous run left them, with the Qt loop as main thread.
struct DashboardState {
    DashboardState(const std::vector<Host>& hosts, const std::vector<DashboardAlertRule>& rules = {},
                   const std::function<void(AppStateDependencies&)>& adjust = {})
        : fixture(hosts, [&](AppStateDependencies& dependencies) {
              // The network is cut first and `adjust` runs last, so a test's own changes win over
              // both defaults set here.
              withoutNetwork(dependencies);
              const auto json = arrayToJSON(rules, DateCoding::secondsSinceReferenceDate).dump();
              dependencies.preferencesDefaults->setValue("app.preferences.dashboard.alertRules",
                                                         std::vector<std::uint8_t>(json.begin(), json.end()));
              if (adjust) adjust(dependencies);
          }) {}

    AppState& state() { return *fixture.state; }

    ShellBarsState fixture;
};

// Runs the Qt loop as ShellBarsState does; settle() then also waits for the turns that shown dashboards take
// to build their cards and rows, and for the turn in which the scroll area takes their new height.
struct DashboardRunner : ShellBarsState {
    using ShellBarsState::ShellBarsState;

    // Static, not virtual: calling it through `ShellBarsState` would skip the wait for the
    // dashboards.
    static void settle() {
        ShellBarsState::settle();
        ShellBarsState::runUntil([] {
            for (auto* window : QApplication::topLevelWidgets()) {
                auto screens = window->findChildren<DashboardScreen*>();
                // `findChildren` leaves out the window itself, and `ShownDashboard` shows its
                // screen as a top-level window.
                if (auto* itself = qobject_cast<DashboardScreen*>(window)) screens.push_back(itself);
                for (auto* screen : screens) {
                    if (!screen->isUpToDate()) return false;
                }
            }
            return true;
        });
        ShellBarsState::settle();
    }
};

// The screen on its own window, animations off.
struct ShownDashboard {
    explicit ShownDashboard(AppState& state, QSize size = {1100, 900}) {
        KestrixTheme::setAnimationsEnabled(false);
        screen = std::make_unique<DashboardScreen>(state);
        screen->resize(size);
        screen->show();
        DashboardRunner::settle();
    }

    // Searches all descendants, hidden ones too, and gives null when none matches; a null `in`
    // means the whole screen.
    template <typename W = QWidget>
    W* find(const QString& name, QWidget* in = nullptr) const {
        return (in ? in : static_cast<QWidget*>(screen.get()))->findChild<W*>(name);
    }

    // A missing label yields "<missing name>", so a failed comparison names the widget instead of
    // crashing.
    std::string text(const QString& name, QWidget* in = nullptr) const {
        auto* label = find<QLabel>(name, in);
        return label ? label->text().toStdString() : std::string("<missing ") + name.toStdString() + ">";
    }

    // A missing button ends this helper only; the calling test runs on. The loop has settled on
    // return.
    void click(const QString& name, QWidget* in = nullptr) {
        auto* button = find<QAbstractButton>(name, in);
        ASSERT_TRUE(button) << name.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        DashboardRunner::settle();
    }

    std::string tile(const char* name) const { return text(QStringLiteral("dashboardTileValue.") + name); }

    std::vector<std::string> cardNames() const {
        std::vector<std::string> names;
        for (auto* card : screen->hostCards()) names.push_back(text("dashboardHostName", card));
        return names;
    }

    // Keeps the order in which Qt lists the children; empty when nothing matches.
    std::vector<std::string> labelsIn(QWidget* in, const QString& name) const {
        std::vector<std::string> texts;
        for (auto* label : in->findChildren<QLabel*>(name)) texts.push_back(label->text().toStdString());
        return texts;
    }

    std::unique_ptr<DashboardScreen> screen;
};

}  // namespace kestrix::test
