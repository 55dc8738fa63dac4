#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/signals2/signal.hpp>

#include "model/LogRow.hpp"
#include "platform/Date.hpp"
#include "updates/AppDistributionPolicy.hpp"
#include "updates/AppUpdateAPIClient.hpp"
#include "updates/AppUpdateInstalling.hpp"
#include "updates/AppUpdateRecords.hpp"
#include "updates/TrustedUpdateURL.hpp"
#include "updates/URLOpener.hpp"

namespace kestrix {

// The application state's side of updates: one check at a time against the update server, the
// published check status, the feed address handed to the installer, and the user's install request.
// Runs on the main-thread executor; tasks and callbacks hold the flow weakly.
class UpdateCheckFlow : public std::enable_shared_from_this<UpdateCheckFlow> {
public:
    enum class Property { appUpdateStatus, lastUpdateCheckAt, appUpdateInstallerCanCheckForUpdates };

    struct Configuration {
        boost::asio::any_io_executor mainExecutor;
        std::shared_ptr<AppUpdateChecking> appUpdateClient;
        // None for the App Store distribution or when no installer is available.
        std::shared_ptr<AppUpdateInstalling> appUpdateInstaller;
        // The build's update server; empty when it has none, and then nothing is ever asked.
        std::string appUpdateBaseURL = builtUpdateEndpoints().serverBaseURL;
        // Base of the appcast feeds, ending in "/": "<base>stable/appcast.xml", "<base>beta/appcast.xml".
        std::string updateFeedBaseURL = builtUpdateEndpoints().feedBaseURL;
        AppDistributionPolicy distributionPolicy;
        std::string trustedUpdateDomain = builtUpdateEndpoints().trustedDomain;
        std::function<std::string()> currentAppVersionProvider;
        std::function<std::optional<std::string>()> currentAppBuildProvider;
        // The settings the application state keeps.
        std::function<bool()> betaUpdatesEnabled;
        std::function<bool()> autoUpdateEnabled;
        std::function<void()> savePreferences;
        std::function<void(AppLogEvent)> appendLog;
        std::shared_ptr<URLOpener> urlOpener;
        std::function<Date()> now = [] { return Date::now(); };
    };

    static std::shared_ptr<UpdateCheckFlow> make(Configuration configuration);

    boost::signals2::signal<void(Property)> changed;

    const AppUpdateCheckStatus& appUpdateStatus() const { return appUpdateStatus_; }
    const std::optional<Date>& lastUpdateCheckAt() const { return lastUpdateCheckAt_; }
    bool appUpdateInstallerCanCheckForUpdates() const { return appUpdateInstallerCanCheckForUpdates_; }
    std::int64_t appUpdateCheckGeneration() const { return appUpdateCheckGeneration_; }
    const std::shared_ptr<AppUpdateInstalling>& appUpdateInstaller() const { return configuration_.appUpdateInstaller; }

    // Set by every finished check; restored from the stored date when the preferences are loaded.
    void setLastUpdateCheckAt(std::optional<Date> date);
    // A change of the update channel: the old status no longer says anything.
    void resetStatusForChannelChange();

    // Whether there is an update server to ask.
    bool isConfigured() const { return !configuration_.appUpdateBaseURL.empty(); }
    // Starts a check on the main thread unless one is running or the build is not distributed directly;
    // without an update server the status says so at once and nothing is asked.
    void checkForAppUpdates();
    // The check task itself; a check superseded by a newer one publishes nothing.
    static boost::asio::awaitable<void> runAppUpdateCheck(std::weak_ptr<UpdateCheckFlow> flow, AppUpdateChannel channel,
                                                          std::int64_t generation);

    // Installs through the installer, or falls back to the trusted download page.
    void installAppUpdate();
    // Opens the available release's download address when it is trusted; logs it as blocked otherwise.
    void openAppUpdateDownload();
    void handleInstallerCanCheckChange(bool canCheck);
    // Registers the can-check callback, applies the settings and starts the updater once.
    void startUpdaterIfAvailable();
    // Feed of the current channel, automatic checks and downloads per the setting, can-check refreshed.
    void applyUpdateInstallerSettings();
    // The appcast address of a channel, or none when the base is not a usable address.
    std::optional<std::string> defaultUpdateFeedURL(bool beta) const;

    bool isTrustedUpdateDownloadURL(std::string_view address) const {
        return isTrustedUpdateURL(address, configuration_.trustedUpdateDomain);
    }

    // The running build's version text, empty without a provider.
    std::string currentAppVersion() const {
        return configuration_.currentAppVersionProvider ? configuration_.currentAppVersionProvider() : std::string();
    }
    // The running build number, trimmed; none when the build has none.
    std::optional<std::string> currentAppBuild() const;
    // An installer exists and the available release carries a non-blank installer signature.
    bool canInstallAvailableUpdate() const;
    bool isAppStoreDistribution() const {
        return configuration_.distributionPolicy.channel == AppDistributionChannel::appStore;
    }

private:
    explicit UpdateCheckFlow(Configuration configuration);

    bool isDirect() const { return configuration_.distributionPolicy.channel == AppDistributionChannel::direct; }
    void setStatus(AppUpdateCheckStatus status);
    AppUpdateCheckStatus statusFor(const AppUpdateLatestResponse& response, AppUpdateChannel requested, Date checkedAt) const;
    void finishCheck(const AppUpdateLatestResponse& response, AppUpdateChannel channel, Date checkedAt);
    void failCheck(const std::string& message, AppUpdateFailure failure, AppUpdateChannel channel, Date checkedAt);
    void log(LogRow::Level level, std::string message, std::optional<std::string> details);

    Configuration configuration_;
    AppUpdateCheckStatus appUpdateStatus_;
    std::optional<Date> lastUpdateCheckAt_;
    bool appUpdateInstallerCanCheckForUpdates_ = false;
    std::int64_t appUpdateCheckGeneration_ = 0;
};

}  // namespace kestrix
