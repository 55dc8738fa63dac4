#include "state/AppState.hpp"
#include "state/AppStateDefaults.hpp"
#include "updates/AppDistributionPolicy.hpp"

#include <boost/system/error_code.hpp>

#include "state/Localization.hpp"

namespace kestrix {

void AppState::flashDashboardToast() {
    if (!preferences_.dashboardToastNotificationsEnabled) return;
    updateViewFlags([](AppStateViewFlags& flags) { flags.showToast = true; });
    if (!mainExecutor_) return;
    if (!dashboardToastTimer_) dashboardToastTimer_ = std::make_shared<boost::asio::steady_timer>(mainExecutor_);
    const auto generation = ++dashboardToastGeneration_;
    // Restarting cancels the earlier wait; the generation also covers a wait that completed but has not run yet.
    dashboardToastTimer_->expires_after(dashboardToastDuration);
    dashboardToastTimer_->async_wait(
        [weak = weak_from_this(), generation](const boost::system::error_code& error) {
            if (error) return;
            const auto state = weak.lock();
            if (!state || state->dashboardToastGeneration_ != generation) return;
            state->dismissDashboardToast();
        });
}

void AppState::dismissDashboardToast() {
    updateViewFlags([](AppStateViewFlags& flags) { flags.showToast = false; });
}

void AppState::closeAlertRulesEditor() {
    updateViewFlags([](AppStateViewFlags& flags) {
        flags.editingDashboardAlertRuleID.reset();
        flags.preferredDashboardAlertRuleHostID.reset();
        flags.isAlertRulesOpen = false;
    });
}

void AppState::closeReplay() {
    replayRecording_.reset();
    replayPayload_.reset();
    updateViewFlags([](AppStateViewFlags& flags) { flags.isReplayOpen = false; });
}

void AppState::closeNotificationDropDown() {
    if (notifications_.notifOpen()) notifications_.toggleNotifications();
}

std::string AppState::appVersionDisplayText() const {
    // Without an update flow the build's own version and distribution stand.
    if (!updateCheckFlow_) {
        const bool appStore = AppDistributionPolicy::current().channel == AppDistributionChannel::appStore;
        return Localization::appVersionDisplayText(bundleShortVersionText(), appStore, preferences_.betaUpdatesEnabled);
    }
    return Localization::appVersionDisplayText(updateCheckFlow_->currentAppVersion(),
                                               updateCheckFlow_->isAppStoreDistribution(),
                                               preferences_.betaUpdatesEnabled);
}

}  // namespace kestrix
