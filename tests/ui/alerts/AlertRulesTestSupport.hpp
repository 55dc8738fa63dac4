/*
 * Provides the app state and the window that tests of the alert rules sheet work with.
 * AlertRulesFixture puts the rules into the preferences as JSON bytes while the state's
 * dependencies are being set up, and ShownAlertRulesSheet opens the sheet over a state and finds
 * its widgets by object name. The sheet is given the state by reference, so the fixture should be
 * declared before the sheet and outlive it.
 */
#pragma once

#include <string>
#include <vector>

#include <QAbstractButton>
#include <QLabel>
#include <QScrollArea>
#include <QTest>
#include <nlohmann/json.hpp>

#include "model/JSONCoding.hpp"
#include "platform/PreferencesStore.hpp"
#include "ui/alerts/AlertRulesModal.hpp"
#include "ui/shell/ShellBarsTestState.hpp"
#include "ui/support/UITestSupport.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix::test {

// Each call makes a new random id, so keep the returned host if it has to be matched later. An RDP
// host lists RDP as its one supported kind.
inline Host alertHost(std::string name, std::string address, Host::Kind kind = Host::Kind::ssh) {
    Host host;
    host.id = UUID::random();
    host.name = std::move(name);
    host.address = std::move(address);
    host.user = "ops";
    host.port = 22;
    host.kind = kind;
    if (kind == Host::Kind::rdp) host.supportedKinds = std::vector<Host::Kind>{Host::Kind::rdp};
    return host;
}

// A state over saved hosts and alert rules, with the Qt loop as main thread.
struct AlertRulesFixture {
    AlertRulesFixture(const std::vector<Host>& hosts, const std::vector<DashboardAlertRule>& rules,
                      const std::function<void(AppStateDependencies&)>& adjust = {})
        : fixture(hosts, [&](AppStateDependencies& dependencies) {
              const auto json = arrayToJSON(rules, DateCoding::secondsSinceReferenceDate).dump();
              dependencies.preferencesDefaults->setValue("app.preferences.dashboard.alertRules",
                                                         std::vector<std::uint8_t>(json.begin(), json.end()));
              // Runs last, so a test can replace what was set above, the stored rules included.
              if (adjust) adjust(dependencies);
          }) {}

    AppState& state() { return *fixture.state; }

    ShellBarsState fixture;
};

// The sheet shown on its own window, animations off.
struct ShownAlertRulesSheet {
    explicit ShownAlertRulesSheet(AppState& state) {
        // This switch belongs to the theme and not to the sheet, and nothing here turns it back
        // on.
        KestrixTheme::setAnimationsEnabled(false);
        sheet = std::make_unique<AlertRulesModal>(state);
        sheet->show();
        ShellBarsState::settle();
    }
    ShownAlertRulesSheet(AppState& state, AlertRulesEnvironment environment) {
        KestrixTheme::setAnimationsEnabled(false);
        sheet = std::make_unique<AlertRulesModal>(state, std::move(environment));
        sheet->show();
        ShellBarsState::settle();
    }

    // Matches both name and class. A miss fails the test but does not end it, and the caller gets
    // null.
    template <typename W = QAbstractButton>
    W* find(const QString& name) const {
        auto* widget = sheet->findChild<W*>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }
    // A missing label reads as empty text, on top of the failure that find() records.
    QString labelText(const QString& name) const {
        auto* label = find<QLabel>(name);
        return label ? label->text() : QString();
    }
    void click(const QString& name) const {
        if (auto* button = find(name)) {
            button->click();
            ShellBarsState::settle();
        }
    }
    // Scrolls the sheet's content so the widget is in view, then saves a picture of the sheet.
    void screenshot(const std::string& state, QWidget* into = nullptr) const {
        // Settles first so that the layout is final before scrolling, and again below so that the
        // scrolled content is what gets saved.
        ShellBarsState::settle();
        if (into) sheet->scrollArea()->ensureWidgetVisible(into, 0, 40);
        ShellBarsState::settle();
        saveScreenshot(*sheet, "alertRules-" + state);
    }

    std::unique_ptr<AlertRulesModal> sheet;
};

}  // namespace kestrix::test
