#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "AppStateTestSupport.hpp"
#include "platform/PreferencesStore.hpp"
#include "state/AppState.hpp"

namespace kestrix {
namespace {

std::shared_ptr<AppState> stateOn(boost::asio::io_context& io) {
    AppStateDependencies dependencies;
    dependencies.preferencesDefaults = std::make_shared<InMemoryPreferencesStore>();
    dependencies.mainExecutor = io.get_executor();
    return AppState::make(std::move(dependencies), false);
}

void runReady(boost::asio::io_context& io) {
    io.restart();
    io.poll();
}

struct ToastCase {
    std::string name;
    bool notificationsEnabled;
    std::function<void(AppState&)> flash;
    bool shownAfterFlash;
    bool shownAfterExpiredWaits;
};

TEST(AppStateShellView, TheToastHidesOnlyAfterTheLastFlashesDelay) {
    using std::chrono::hours;
    using std::chrono::milliseconds;
    const std::vector<ToastCase> cases = {
        {"one flash hides when its delay passes", true,
         [](AppState& s) {
             s.dashboardToastDuration = milliseconds(0);
             s.flashDashboardToast();
         },
         true, false},
        {"a second flash restarts the delay", true,
         [](AppState& s) {
             s.dashboardToastDuration = milliseconds(0);
             s.flashDashboardToast();
             s.dashboardToastDuration = hours(1);
             s.flashDashboardToast();
         },
         true, true},
        {"a flash after an expired one hides again", true,
         [](AppState& s) {
             s.dashboardToastDuration = hours(1);
             s.flashDashboardToast();
             s.dashboardToastDuration = milliseconds(0);
             s.flashDashboardToast();
         },
         true, false},
        {"toast notifications off", false,
         [](AppState& s) {
             s.dashboardToastDuration = milliseconds(0);
             s.flashDashboardToast();
         },
         false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boost::asio::io_context io;
        const auto state = stateOn(io);
        state->setDashboardToastNotificationsEnabled(c.notificationsEnabled);
        c.flash(*state);
        EXPECT_EQ(state->viewFlags().showToast, c.shownAfterFlash);
        runReady(io);
        EXPECT_EQ(state->viewFlags().showToast, c.shownAfterExpiredWaits);
    }
}

TEST(AppStateShellView, ClosingTheModalFormsClearsOnlyTheirOwnFlags) {
    boost::asio::io_context io;
    const auto state = stateOn(io);
    const auto ruleID = UUID::random();
    state->updateViewFlags([&](AppStateViewFlags& flags) {
        flags.isNewConsoleOpen = true;
        flags.isAlertRulesOpen = true;
        flags.editingDashboardAlertRuleID = ruleID;
        flags.preferredDashboardAlertRuleHostID = ruleID;
        flags.isReplayOpen = true;
    });

    state->closeAlertRulesEditor();
    EXPECT_FALSE(state->viewFlags().isAlertRulesOpen);
    EXPECT_FALSE(state->viewFlags().editingDashboardAlertRuleID);
    EXPECT_FALSE(state->viewFlags().preferredDashboardAlertRuleHostID);
    EXPECT_TRUE(state->viewFlags().isReplayOpen);

    state->closeReplay();
    EXPECT_FALSE(state->viewFlags().isReplayOpen);
    EXPECT_TRUE(state->viewFlags().isNewConsoleOpen);
}

TEST(AppStateShellView, ClosingTheDropDownNeverOpensIt) {
    boost::asio::io_context io;
    const auto state = stateOn(io);
    state->closeNotificationDropDown();
    EXPECT_FALSE(state->notificationCenter().notifOpen());
    state->notificationCenter().toggleNotifications();
    ASSERT_TRUE(state->notificationCenter().notifOpen());
    state->closeNotificationDropDown();
    EXPECT_FALSE(state->notificationCenter().notifOpen());
}

TEST(AppStateShellView, VersionTextFollowsTheBuildAndTheBetaChannel) {
    struct Case {
        std::string name;
        std::string version;
        bool beta;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"release trims a trailing zero", "2.3.0", false, "2.3"},
        {"beta channel", " 2.4.1\n", true, "Beta 2.4.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boost::asio::io_context io;
        AppStateDependencies dependencies;
        dependencies.preferencesDefaults = std::make_shared<InMemoryPreferencesStore>();
        dependencies.mainExecutor = io.get_executor();
        dependencies.updates.appUpdateClient = std::make_shared<test::CountingUpdateClient>();
        dependencies.updates.currentAppVersionProvider = [version = c.version] { return version; };
        const auto state = AppState::make(std::move(dependencies), false);
        state->updatePreferences([&](AppPreferences& preferences) { preferences.betaUpdatesEnabled = c.beta; });
        EXPECT_EQ(state->appVersionDisplayText(), c.expected);
    }
}

}  // namespace
}  // namespace kestrix
